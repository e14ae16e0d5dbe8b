// Runs the real program in an 80 x 25 pseudo-terminal and measures what the screen
// costs: the bytes of the first frame and of one menu move (Down and Up in turn, and
// Down again and again as users move) next to the least those frames need, the CPU time and wakeups while the menu waits for a key, how long a
// lone Esc takes to end the menu, and how long the program takes to show its first
// frame. Prints one table; asserts nothing and exits 0 whatever it measured, writing
// "n/a" and the reason for anything it could not measure.
//
//   frame_bench [PROGRAM [DEMO_DIR]]
//
// PROGRAM defaults to `velomar` beside this executable, DEMO_DIR to the demo/ folder
// of the source tree this file was built from. Every run gets a scratch copy of
// DEMO_DIR as its current directory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lower_bound.h"
#include "menu_frames.h"
#include "pty_run.h"

namespace {

using namespace ptyrun;

constexpr int kRuns = 7;               // whole-program runs per timing
constexpr int kMoves = 30;             // menu moves, Down and Up in turn
constexpr int kDowns = 7;              // then Down after Down, from the first item to the last
constexpr int kQuietMs = 200;          // no output this long: the frame is out
constexpr int kFrameTimeoutMs = 5000;  // the longest wait for any frame
constexpr int kIdleSeconds = 5;
constexpr char kDown[] = "\x1b[B";
constexpr char kUp[] = "\x1b[A";
constexpr char kEsc[] = "\x1b";

// The first full frame: the background and the boxed menu with its last item.
bool MenuShown(const Session& s) {
  return s.out().find("Main Menu") != std::string::npos && s.out().find("Exit") != std::string::npos;
}

struct Row {
  std::string name;
  std::string value;
  std::string bound;
  std::string ratio;
  std::string how;
};

// ---------------------------------------------------------------- the measurements

struct StartRuns {
  std::vector<double> frameMs;     // start to the last byte of the first frame
  std::vector<double> frameBytes;  // bytes written until then
  std::vector<double> escMs;       // Esc to the first byte of the farewell screen
  std::vector<double> farewellBytes;  // bytes written from Esc to the end
  std::vector<std::string> failures;
};

// kRuns whole runs: start, first frame, a lone Esc, the farewell screen, the end.
StartRuns RunStarts(const std::string& program, const fs::path& demo, std::optional<std::string> escDelay) {
  StartRuns runs;
  for (int i = 0; i < kRuns; ++i) {
    Scratch scratch(demo, "frame-bench");
    if (!scratch.error().empty()) {
      runs.failures.push_back(scratch.error());
      continue;
    }
    Session s({program}, scratch.path(), escDelay);
    if (!s.ok()) {
      runs.failures.push_back(s.error());
      continue;
    }
    std::string why;
    auto last = s.WaitFrame([&] { return MenuShown(s); }, kQuietMs, kFrameTimeoutMs, &why);
    if (!last) {
      runs.failures.push_back(why + "; the remaining runs were skipped");
      break;  // every further run would wait out the same timeout
    }
    std::size_t frameEnd = 0;
    for (const Arrival& a : s.arrivals())
      if (a.at <= *last) frameEnd = a.endOffset;
    runs.frameMs.push_back(MsSince(s.start(), *last));
    runs.frameBytes.push_back(static_cast<double>(frameEnd));

    std::size_t before = s.out().size();
    Clock::time_point sent = Clock::now();
    if (!s.Send(kEsc)) {
      runs.failures.push_back("cannot write Esc");
      s.Stop();
      continue;
    }
    auto first = s.WaitFirstByte(before, 2000);
    s.WaitClosed(2000);
    s.Stop(1000);
    if (s.killed()) runs.failures.push_back("the program did not end after Esc and was killed");
    if (!first) {
      runs.failures.push_back("no reaction to Esc within 2 s");
    } else if (s.out().find("Thank you for using VELOMAR!", before) == std::string::npos) {
      runs.failures.push_back("what followed Esc was not the farewell screen");
    } else {
      runs.escMs.push_back(MsSince(sent, *first));
      if (!s.killed()) runs.farewellBytes.push_back(static_cast<double>(s.out().size() - before));
    }
  }
  return runs;
}

struct MenuRun {
  std::vector<double> down, up;  // bytes per move, Down and Up in turn
  std::vector<double> downs;     // bytes per move, Down after Down
  int silentMoves = 0;
  std::string moveError;
  // The idle wait.
  bool idleOk = false;
  std::string idleError;
  double idleCpuMs = 0, idleRunMs = -1;
  long idleVoluntary = 0, idleInvoluntary = 0;
  std::size_t idleBytes = 0;
};

MenuRun RunMenu(const std::string& program, const fs::path& demo) {
  MenuRun m;
  Scratch scratch(demo, "frame-bench");
  if (!scratch.error().empty()) {
    m.moveError = m.idleError = scratch.error();
    return m;
  }
  Session s({program}, scratch.path(), std::nullopt);
  if (!s.ok()) {
    m.moveError = m.idleError = s.error();
    return m;
  }
  std::string why;
  if (!s.WaitFrame([&] { return MenuShown(s); }, kQuietMs, kFrameTimeoutMs, &why)) {
    m.moveError = m.idleError = why;
    return m;
  }
  // A move: the bytes the key brings, in `into`; false when the run cannot go on.
  auto move = [&](const char* key, std::vector<double>& into) {
    std::size_t before = s.out().size();
    if (!s.Send(key)) {
      m.moveError = "cannot write the key";
      return false;
    }
    if (!s.WaitFirstByte(before, 1000)) {
      ++m.silentMoves;  // the move wrote nothing at all
      into.push_back(0);
      return true;
    }
    if (!s.WaitFrame([] { return true; }, kQuietMs, kFrameTimeoutMs, &why)) {
      m.moveError = why;
      return false;
    }
    into.push_back(static_cast<double>(s.out().size() - before));
    return true;
  };
  bool going = true;
  for (int i = 0; i < kMoves && going; ++i) going = i % 2 == 0 ? move(kDown, m.down) : move(kUp, m.up);
  for (int i = 0; i < kDowns && going; ++i) going = move(kDown, m.downs);
  if (s.closed()) {
    m.idleError = "the program ended during the moves";
    return m;
  }

  // The menu waits for a key: nothing should happen at all.
  MeasureIdle(s, kIdleSeconds, m);
  s.Send(kEsc);
  s.WaitClosed(2000);
  s.Stop(1000);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  StartWatchdog("frame_bench", 300);

  const BenchArgs args = ParseBenchArgs(argc, argv);
  const std::string& program = args.program;
  const fs::path& demo = args.demo;
  const std::string& command = args.command;
  const std::string& setupError = args.setupError;

  HeadlessFrames headless = DrawHeadless("frame-bench");
  std::optional<size_t> firstBound, downBound, upBound, repeatBound;
  if (headless.error.empty()) {
    firstBound = lowerbound::LowerBound(nullptr, headless.frames[0]);
    downBound = lowerbound::LowerBound(&headless.frames[0], headless.frames[1]);
    upBound = lowerbound::LowerBound(&headless.frames[1], headless.frames[2]);
    repeatBound = lowerbound::LowerBound(&headless.frames[3], headless.frames[4]);
  }

  StartRuns plain, short10;
  MenuRun menu;
  if (setupError.empty()) {
    plain = RunStarts(program, demo, std::nullopt);
    short10 = RunStarts(program, demo, std::string("10"));
    menu = RunMenu(program, demo);
  }
  KillAll();

  auto failed = [&](const std::string& why) { return "n/a (" + (setupError.empty() ? why : setupError) + ")"; };
  auto firstFailure = [](const StartRuns& r) { return r.failures.empty() ? std::string("no run") : r.failures.front(); };

  std::vector<Row> rows;
  // 1. First frame bytes.
  {
    Row r{"first frame bytes", "", "", "", "7 starts, median"};
    if (plain.frameBytes.empty()) {
      r.value = failed(firstFailure(plain));
    } else {
      double bytes = Median(plain.frameBytes);
      auto [lo, hi] = std::minmax_element(plain.frameBytes.begin(), plain.frameBytes.end());
      r.value = Fmt("%.0f", bytes) + (*lo != *hi ? Fmt(" (%.0f", *lo) + Fmt("-%.0f)", *hi) : "");
      if (firstBound) r.ratio = Fmt("%.3f", bytes / static_cast<double>(*firstBound));
    }
    r.bound = firstBound ? "bound " + std::to_string(*firstBound) + "; target <= " +
                               Fmt("%.0f", 1.05 * static_cast<double>(*firstBound))
                         : "n/a (" + headless.error + ")";
    rows.push_back(r);
  }
  // 2. Menu move bytes.
  {
    Row r{"menu move bytes", "", "", "", "30 moves Down/Up, median"};
    std::vector<double> all = menu.down;
    all.insert(all.end(), menu.up.begin(), menu.up.end());
    if (all.empty()) {
      r.value = failed(menu.moveError.empty() ? "no move measured" : menu.moveError);
    } else {
      double bytes = Median(all);
      auto [lo, hi] = std::minmax_element(all.begin(), all.end());
      r.value = Fmt("%.0f", bytes) + Fmt(" (down %.0f", Median(menu.down)) + Fmt(", up %.0f", Median(menu.up)) +
                Fmt("; min %.0f", *lo) + Fmt(", max %.0f", *hi) + Fmt(", first move %.0f)", menu.down.front());
      if (menu.silentMoves > 0) r.value += ", " + std::to_string(menu.silentMoves) + " moves wrote nothing";
      if (!menu.moveError.empty()) r.value += ", stopped: " + menu.moveError;
      if (downBound) r.ratio = Fmt("%.2f", bytes / static_cast<double>(std::max<size_t>(*downBound, 1)));
    }
    if (downBound) {
      r.bound = "bound " + std::to_string(*downBound);
      if (upBound && *upBound != *downBound) r.bound += " (up " + std::to_string(*upBound) + ")";
      r.bound += "; target <= 100";
    } else {
      r.bound = "n/a (" + headless.error + "); target <= 100";
    }
    rows.push_back(r);
  }
  // 2b. Down after Down.
  {
    Row r{"menu move bytes, Down repeated", "", "", "", "7 Downs from the first item: median of the 6 after a Down"};
    if (menu.downs.size() < 2) {
      r.value = failed(menu.moveError.empty() ? "no move measured" : menu.moveError);
    } else {
      std::vector<double> repeated(menu.downs.begin() + 1, menu.downs.end());
      r.value = Fmt("%.0f (each:", Median(repeated));
      for (double b : menu.downs) r.value += Fmt(" %.0f", b);
      r.value += ")";
      // The second Down, from the second item to the third, is the headless move.
      if (repeatBound) r.ratio = Fmt("%.2f", menu.downs[1] / static_cast<double>(std::max<size_t>(*repeatBound, 1)));
    }
    r.bound = (repeatBound ? "bound " + std::to_string(*repeatBound) + " (2nd)" : "n/a (" + headless.error + ")") +
              "; target <= 100";
    rows.push_back(r);
  }
  // 3. Idle.
  {
    Row cpu{"idle CPU, 5 s at the menu", "", "target 0", "", "/proc/PID/stat utime+stime"};
    Row wake{"idle wakeups, 5 s at the menu", "", "target 0", "", "/proc/PID/status voluntary_ctxt_switches"};
    if (!menu.idleOk) {
      cpu.value = wake.value = failed(menu.idleError);
    } else {
      cpu.value = Fmt("%.0f ms", menu.idleCpuMs);
      if (menu.idleRunMs >= 0) cpu.value += Fmt(" (on CPU %.3f ms)", menu.idleRunMs);
      wake.value = std::to_string(menu.idleVoluntary) + " (" + std::to_string(menu.idleInvoluntary) +
                   " involuntary, " + std::to_string(menu.idleBytes) + " bytes written)";
    }
    rows.push_back(cpu);
    rows.push_back(wake);
  }
  // 4. Esc reaction.
  for (const auto* runs : {&plain, &short10}) {
    Row r{runs == &plain ? "Esc to farewell, ESCDELAY unset" : "Esc to farewell, ESCDELAY=10", "", "target <= 50 ms",
          "", "7 starts, median (min-max)"};
    if (runs->escMs.empty()) {
      r.value = failed(firstFailure(*runs));
    } else {
      auto [lo, hi] = std::minmax_element(runs->escMs.begin(), runs->escMs.end());
      r.value = Fmt("%.1f ms", Median(runs->escMs)) + Fmt(" (%.1f", *lo) + Fmt("-%.1f)", *hi);
      if (runs->escMs.size() < kRuns) r.value += ", " + std::to_string(runs->escMs.size()) + " of 7 runs";
    }
    rows.push_back(r);
  }
  // 4b. The farewell screen.
  {
    Row r{"farewell screen bytes", "", "-", "", "Esc to the end, 7 starts, median"};
    if (plain.farewellBytes.empty()) {
      r.value = failed(firstFailure(plain));
    } else {
      r.value = Fmt("%.0f", Median(plain.farewellBytes));
    }
    rows.push_back(r);
  }
  // 5. Start to first frame.
  {
    Row r{"start to first frame", "", "-", "", "7 starts, median (min-max)"};
    if (plain.frameMs.empty()) {
      r.value = failed(firstFailure(plain));
    } else {
      auto [lo, hi] = std::minmax_element(plain.frameMs.begin(), plain.frameMs.end());
      r.value = Fmt("%.1f ms", Median(plain.frameMs)) + Fmt(" (%.1f", *lo) + Fmt("-%.1f)", *hi);
    }
    rows.push_back(r);
  }

  std::printf("VELOMAR frame benchmark, %s, %u cores, load %s\n", Today().c_str(),
              std::thread::hardware_concurrency(), LoadAverage().c_str());
  std::printf("command: %s\n\n", command.c_str());
  std::printf(
      "Rows (the program runs in an 80x25 pseudo-terminal, LANG=C.UTF-8, TERM=xterm-256color,\n"
      "in a scratch copy of the demo directory; a frame is out when the output has been quiet\n"
      "for %d ms):\n"
      "  first frame bytes     everything written from the start until the background and the\n"
      "                        boxed menu are out (the 4-byte cursor query included), against\n"
      "                        LowerBound (bench/lower_bound.h) of the same frame drawn\n"
      "                        headless\n"
      "  menu move bytes       what one Down or Up writes, Down and Up in turn, against\n"
      "                        LowerBound(before, after) of the headless frames around one\n"
      "                        move; then 7 Downs from the first item to the last (the first\n"
      "                        of them after an Up), each listed, the 2nd against its bound\n"
      "  idle CPU / wakeups    user+sys time and voluntary context switches of the program\n"
      "                        while the menu waits %d s for a key\n"
      "  Esc to farewell       a lone ESC written at the menu to the first byte of the\n"
      "                        farewell screen\n"
      "  farewell screen bytes everything written from that Esc until the program ended\n"
      "  start to first frame  fork to the last byte of the first frame (the cursor query\n"
      "                        answered at once)\n\n",
      kQuietMs, kIdleSeconds);

  std::vector<std::vector<std::string>> cells;
  for (const Row& r : rows) cells.push_back({r.name, r.value, r.bound, r.ratio, r.how});
  PrintTable({"measure", "measured", "bound / target", "ratio", "how"}, cells);

  std::vector<std::string> notes;
  for (const std::string& f : plain.failures) notes.push_back("run (ESCDELAY unset): " + f);
  for (const std::string& f : short10.failures) notes.push_back("run (ESCDELAY=10): " + f);
  if (!notes.empty()) {
    std::puts("\nRuns that did not complete:");
    for (const std::string& n : notes) std::printf("  %s\n", n.c_str());
  }
  return 0;
}
