// The renderer alone on the program's two first screens: the setup dialogue of a first
// start (no velomar.cfg) and the menu. Both are drawn on the headless adapter; only
// Renderer::Render is timed. Prints a table; asserts nothing.
//
//   render_bench [-n RUNS]
//
// Per screen and colour mode (UTF-8 glyphs, erase filling with the background):
//  - cold first frame: each of RUNS forked children makes a renderer and renders the
//    screen once, as a start does: its code, its heap and its stack are touched for
//    the first time in that process (the parent never renders before it forks, and
//    the screens are drawn in another child), so the page faults a start pays are in
//    the figure; the minor faults are counted. The renderer is made inside the time;
//  - warm first frame: a fresh renderer in this process, RUNS times;
//  - repaint: the same renderer made to forget the terminal (Invalidate) and render
//    the screen again, RUNS times.
// Medians and minima in microseconds, and the frame's bytes.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "menu_frames.h"
#include "terminal/renderer.h"

namespace {

using namespace velomar;
using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The first frame of a first start: the program run in an empty directory up to its
// first wait for a key, the setup dialogue.
bool DrawSetupDialogue(VideoMemory& frame) {
  namespace fs = std::filesystem;
  std::string dir = (fs::temp_directory_path() / "render-bench-disk-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return false;
  bool drawn = false;
  try {
    Pc pc;
    HeadlessAdapter adapter{pc};
    Console console{pc, adapter};
    Disk disk{dir};
    Program program{console, disk, adapter, pc};
    console.SetFailureHandler([&program](int code) { Raise(program, code); });
    adapter.onWait = [&] {
      if (!drawn) frame = pc.video;
      drawn = true;
    };
    RunProgram(program);
  } catch (const std::exception&) {
    // The script holds no key: the run ends at the dialogue's first wait.
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return drawn;
}

// Runs make(result) in a forked child and brings `result` back through a pipe: what
// the child touched stays out of this process's heap. False when the child failed.
template <class T, class Make>
bool FromChild(T& result, Make make) {
  static_assert(std::is_trivially_copyable_v<T>);
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    T made{};
    const bool ok = make(made) && write(fds[1], &made, sizeof made) == static_cast<ssize_t>(sizeof made);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(&result);
  for (ssize_t n; got < sizeof result && (n = read(fds[0], bytes + got, sizeof result - got)) > 0;) {
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == sizeof result && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The two screens, drawn in a child so that this process's heap holds none of the
// memory the drawing freed: a cold render then takes fresh pages, as at a start.
struct Screens {
  VideoMemory setup;
  VideoMemory menu;
};

bool DrawScreens(Screens& screens) {
  return FromChild(screens, [](Screens& s) {
    if (!DrawSetupDialogue(s.setup)) {
      std::fprintf(stderr, "render_bench: the setup dialogue was not drawn\n");
      return false;
    }
    const ptyrun::HeadlessFrames menu = ptyrun::DrawHeadless("render-bench");
    if (!menu.error.empty()) {
      std::fprintf(stderr, "render_bench: %s\n", menu.error.c_str());
      return false;
    }
    s.menu = menu.frames[0];
    return true;
  });
}

struct Sample {
  double us = 0;
  long faults = 0;
  size_t bytes = 0;
};

long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// One render of `frame` by a fresh renderer in a child process.
bool ColdSample(const VideoMemory& frame, const RenderOptions& options, Sample& s) {
  return FromChild(s, [&](Sample& c) {
    const long faults = MinorFaults();
    const auto start = Clock::now();
    Renderer renderer{options};
    std::string out;
    renderer.Render(frame, out);
    c.us = Micros(Clock::now() - start);
    c.faults = MinorFaults() - faults;
    c.bytes = out.size();
    return true;
  });
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

struct Mode {
  const char* name;
  ColourMode colours;
};

struct Case {
  const char* screen;
  const VideoMemory* frame;
  Mode mode;
  std::vector<double> cold, coldFaults, warm, repaint;
  size_t bytes = 0;
};

// Cold first frames, in children of a process that has not rendered yet.
void MeasureCold(Case& c, int runs) {
  RenderOptions options;
  options.colours = c.mode.colours;
  for (int k = 0; k < runs; ++k) {
    Sample s;
    if (!ColdSample(*c.frame, options, s)) {
      std::fprintf(stderr, "render_bench: a child failed\n");
      std::exit(1);
    }
    c.cold.push_back(s.us);
    c.coldFaults.push_back(static_cast<double>(s.faults));
    c.bytes = s.bytes;
  }
}

void MeasureWarm(Case& c, int runs) {
  RenderOptions options;
  options.colours = c.mode.colours;
  std::string out;
  for (int k = 0; k < runs; ++k) {
    Renderer renderer{options};
    out.clear();
    const auto start = Clock::now();
    renderer.Render(*c.frame, out);
    c.warm.push_back(Micros(Clock::now() - start));
  }
  Renderer renderer{options};
  renderer.Render(*c.frame, out);
  for (int k = 0; k < runs; ++k) {
    renderer.Invalidate();
    out.clear();
    const auto start = Clock::now();
    renderer.Render(*c.frame, out);
    c.repaint.push_back(Micros(Clock::now() - start));
  }
}

void Print(const Case& c) {
  std::printf("%-16s %-8s %6zu %8.1f %7.1f %7.0f %8.1f %7.1f %8.1f %7.1f\n", c.screen, c.mode.name, c.bytes,
              Median(c.cold), Min(c.cold), Median(c.coldFaults), Median(c.warm), Min(c.warm), Median(c.repaint),
              Min(c.repaint));
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 200;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: render_bench [-n RUNS]\n");
      return 2;
    }
  }
  Screens screens;
  if (!DrawScreens(screens)) return 1;
  const VideoMemory& setup = screens.setup;
  const VideoMemory& menu = screens.menu;
  const Mode modes[] = {{"256", ColourMode::Colour256}, {"16", ColourMode::Colour16}};
  std::vector<Case> cases;
  for (const Mode& mode : modes) {
    cases.push_back({"setup dialogue", &setup, mode, {}, {}, {}, {}});
    cases.push_back({"menu", &menu, mode, {}, {}, {}, {}});
  }
  for (Case& c : cases) MeasureCold(c, runs);
  for (Case& c : cases) MeasureWarm(c, runs);
  std::printf("Renderer::Render, %d runs each; times in microseconds (median, min)\n", runs);
  std::printf("%-16s %-8s %6s %8s %7s %7s %8s %7s %8s %7s\n", "screen", "colours", "bytes", "cold", "min",
              "faults", "warm", "min", "repaint", "min");
  for (const Case& c : cases) Print(c);
  return 0;
}
