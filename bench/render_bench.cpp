// Measures what the terminal renderer costs in CPU on the program's own frames, drawn
// headless: a renderer made and the first frame planned, the first frame again after
// Invalidate, one menu move, and a Render of an unchanged video memory. Prints the
// median of 15 rounds (each the mean of many renders) with the range; asserts nothing.
//
//   render_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "menu_frames.h"
#include "terminal/renderer.h"
#include "pty_run.h"

namespace {

using Clock = std::chrono::steady_clock;

// The mean time of one call of f, in microseconds, over n calls.
template <class F>
double MeanUs(int n, F f) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n;
}

}  // namespace

int main() {
  using velomar::Renderer;
  const ptyrun::HeadlessFrames headless = ptyrun::DrawHeadless("render-bench");
  if (!headless.error.empty()) {
    std::printf("n/a (%s)\n", headless.error.c_str());
    return 0;
  }
  const auto& frames = headless.frames;
  constexpr int kRounds = 15;
  std::vector<double> fresh, repaint, move, unchanged;
  std::string out;
  size_t firstBytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    fresh.push_back(MeanUs(200, [&] {
      Renderer r;
      out.clear();
      r.Render(frames[0], out);
      firstBytes = out.size();
    }));
    Renderer r;
    r.Render(frames[0], out);
    repaint.push_back(MeanUs(200, [&] {
      r.Invalidate();
      out.clear();
      r.Render(frames[0], out);
    }));
    move.push_back(MeanUs(1000, [&] {
      out.clear();
      r.Render(frames[1], out);
      out.clear();
      r.Render(frames[2], out);
    }) / 2);
    unchanged.push_back(MeanUs(100000, [&] {
      out.clear();
      r.Render(frames[2], out);
    }));
  }
  auto row = [](const char* name, std::vector<double> v) {
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return std::vector<std::string>{name, ptyrun::Fmt("%.3f us", ptyrun::Median(v)),
                                    ptyrun::Fmt("%.3f", *lo) + ptyrun::Fmt("-%.3f", *hi)};
  };
  std::printf("VELOMAR render benchmark, %s, %u cores, load %s\n", ptyrun::Today().c_str(),
              std::thread::hardware_concurrency(), ptyrun::LoadAverage().c_str());
  std::printf("the program's first frame (%zu bytes) and one menu move, drawn headless\n\n", firstBytes);
  ptyrun::PrintTable({"measure", "median", "range"},
                     {row("renderer made, first frame", fresh), row("first frame after Invalidate", repaint),
                      row("one menu move", move), row("unchanged video memory", unchanged)});
  return 0;
}
