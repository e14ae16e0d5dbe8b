// Runs our program, `dialog --menu` and `whiptail --menu` with the same eight menu
// items, one after the other in the same kind of 80 x 25 pseudo-terminal (LANG=C.UTF-8,
// TERM=xterm-256color, ESCDELAY unset), and prints their figures side by side: the
// bytes of the first frame and of one highlight move next to the least those frames
// need, CPU time and wakeups while the menu waits, the reaction to a lone Esc and the
// peak resident memory. Without the peers it measures our program alone. Time to the
// first frame is first_frame_bench's: its C harness adds far less to what it times.
// Asserts nothing and exits 0 whatever it measured, writing "n/a" and the reason for
// anything it could not measure.
//
//   peers_bench [PROGRAM [DEMO_DIR]]
//
// PROGRAM defaults to `velomar` beside this executable, DEMO_DIR to the demo/ folder
// of the source tree this file was built from; dialog and whiptail are looked up on
// PATH. `bench/run-peers` installs them first when they are missing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "menu_frames.h"
#include "pc/cp437.h"
#include "lower_bound.h"
#include "terminal/renderer.h"
#include "terminal/terminal_adapter.h"
#include "pty_run.h"
#include "frame_estimate.h"

namespace {

using namespace ptyrun;
using Screen = termmodel::Terminal;

constexpr int kRuns = 7;               // whole-program runs per timing
constexpr int kMoves = 30;             // highlight moves
constexpr int kQuietMs = 200;          // no output this long: the frame is out
constexpr int kFrameTimeoutMs = 5000;  // the longest wait for any frame
constexpr int kEscTimeoutMs = 3000;    // the longest wait for the reaction to Esc
constexpr int kIdleSeconds = 5;
constexpr char kEsc[] = "\x1b";

// ---------------------------------------------------------------- the programs compared

struct Contender {
  std::string name;               // as the table heads it
  std::vector<std::string> argv;  // a full path first
  bool ours = false;
  std::string missing;  // why it cannot run; empty when it can
};

// The peers show the same eight items (and no tags, as ours shows none) in a box of
// about our menu's size, titled as ours is.
std::vector<std::string> PeerArgs(const std::string& path, bool isDialog) {
  std::vector<std::string> argv = {path,        isDialog ? "--no-tags" : "--notags", "--title", "Main Menu",
                                   "--menu",    "",                                   "16",      "40",
                                   "8"};
  int tag = 1;
  for (const std::string& item : velomar::MenuTexts()) {
    argv.push_back(std::to_string(tag++));
    argv.push_back(item);
  }
  return argv;
}

std::string Quoted(const std::vector<std::string>& argv) {
  std::string text;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    std::string a = i == 0 ? fs::path(argv[i]).filename().string() : argv[i];
    bool plain = !a.empty() && a.find_first_of(" \"'$\\") == std::string::npos;
    if (i > 0) text += ' ';
    if (plain) {
      text += a;
    } else {
      text += '"';
      text += a;
      text += '"';
    }
  }
  return text;
}

// The first line a command prints, or empty.
std::string FirstLine(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "";
  char buffer[512];
  std::string line;
  if (std::fgets(buffer, sizeof buffer, pipe)) line = buffer;
  ::pclose(pipe);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// ---------------------------------------------------------------- the screen the program shows

// The screen model, kept up to date with a session's output.
struct Tracker {
  Screen screen;
  std::size_t fed = 0;
  void Sync(const Session& s) {
    if (s.out().size() > fed) {
      screen.Feed(std::string_view(s.out()).substr(fed));
      fed = s.out().size();
    }
  }
};

bool ShowsMenu(const Screen& screen) {
  for (const std::string& item : velomar::MenuTexts())
    if (!screen.Shows(item)) return false;
  return true;
}

// What a terminal sends for the arrow keys: application mode when the program has
// asked for it (DECCKM), as an xterm does.
std::string ArrowKey(const Screen& screen, bool down) {
  if (screen.applicationCursorKeys()) return down ? "\x1bOB" : "\x1bOA";
  return down ? "\x1b[B" : "\x1b[A";
}

// ---------------------------------------------------------------- whole runs

struct StartRuns {
  std::vector<double> frameBytes;  // bytes written until the first frame was out
  std::vector<double> escMs;       // Esc to the first byte of the reaction
  std::vector<std::string> failures;
  bool stopped = false;  // a run timed out: the rest were skipped
};

// One whole run: start, first frame, a lone Esc, the reaction, the end.
void RunStart(const Contender& who, const fs::path& demo, StartRuns& runs) {
  if (runs.stopped) return;
  Scratch scratch(demo, "peers-bench");
  if (!scratch.error().empty()) {
    runs.failures.push_back(scratch.error());
    return;
  }
  Session s(who.argv, scratch.path(), std::nullopt);
  if (!s.ok()) {
    runs.failures.push_back(s.error());
    return;
  }
  Tracker t;
  std::string why;
  auto ready = [&] {
    t.Sync(s);
    return ShowsMenu(t.screen);
  };
  auto last = s.WaitFrame(ready, kQuietMs, kFrameTimeoutMs, &why);
  if (!last) {
    runs.failures.push_back(why + "; the remaining runs were skipped");
    runs.stopped = true;  // every further run would wait out the same timeout
    return;
  }
  runs.frameBytes.push_back(static_cast<double>(s.OffsetAt(*last)));

  std::size_t before = s.out().size();
  Clock::time_point sent = Clock::now();
  if (!s.Send(kEsc)) {
    runs.failures.push_back("cannot write Esc");
    return;
  }
  auto first = s.WaitFirstByte(before, kEscTimeoutMs);
  bool ended = s.WaitClosed(kEscTimeoutMs);
  s.Stop(1000);
  if (!first) {
    runs.failures.push_back("no reaction to Esc within " + std::to_string(kEscTimeoutMs) + " ms");
  } else if (who.ours && s.out().find("Thank you for using VELOMAR!", before) == std::string::npos) {
    runs.failures.push_back("what followed Esc was not the farewell screen");
  } else {
    runs.escMs.push_back(MsSince(sent, *first));
  }
  if (!ended || s.killed()) runs.failures.push_back("the program did not end after Esc and was killed");
}

struct MenuRun {
  std::vector<double> down, up;      // bytes per move
  std::vector<double> estDown, estUp;  // the model's estimate for each move
  int silentMoves = 0;
  std::string moveError;
  Screen first;                     // the model's screen at the first frame
  std::optional<Screen> afterMoves;  // and after the last move
  // The idle wait.
  bool idleOk = false;
  std::string idleError;
  double idleCpuMs = 0, idleRunMs = -1;
  long idleVoluntary = 0, idleInvoluntary = 0;
  std::size_t idleBytes = 0;
  // Memory.
  long hwmKb = -1;
  long maxRssKb = -1;
  bool ok = false;  // the first frame came
};

// One run at the menu: 30 moves, a 5 s wait for a key, the peak memory, Esc.
MenuRun RunMenu(const Contender& who, const fs::path& demo) {
  MenuRun m;
  Scratch scratch(demo, "peers-bench");
  if (!scratch.error().empty()) {
    m.moveError = m.idleError = scratch.error();
    return m;
  }
  Session s(who.argv, scratch.path(), std::nullopt);
  if (!s.ok()) {
    m.moveError = m.idleError = s.error();
    return m;
  }
  Tracker t;
  std::string why;
  if (!s.WaitFrame(
          [&] {
            t.Sync(s);
            return ShowsMenu(t.screen);
          },
          kQuietMs, kFrameTimeoutMs, &why)) {
    m.moveError = m.idleError = why;
    return m;
  }
  t.Sync(s);
  m.ok = true;
  m.first = t.screen;
  for (int i = 0; i < kMoves; ++i) {
    bool down = i % 2 == 0;
    Screen before = t.screen;
    std::size_t offset = s.out().size();
    if (!s.Send(ArrowKey(t.screen, down))) {
      m.moveError = "cannot write the key";
      break;
    }
    if (!s.WaitFirstByte(offset, 1000)) {
      ++m.silentMoves;  // the move wrote nothing at all
      (down ? m.down : m.up).push_back(0);
      continue;
    }
    if (!s.WaitFrame([] { return true; }, kQuietMs, kFrameTimeoutMs, &why)) {
      m.moveError = why;
      break;
    }
    t.Sync(s);
    (down ? m.down : m.up).push_back(static_cast<double>(s.out().size() - offset));
    (down ? m.estDown : m.estUp)
        .push_back(static_cast<double>(termmodel::EstimateBytes(&before, t.screen).total()));
  }
  m.afterMoves = t.screen;
  if (s.closed()) {
    m.idleError = "the program ended during the moves";
    return m;
  }

  // The menu waits for a key: nothing should happen at all.
  ProcFigures b = MeasureIdle(s, kIdleSeconds, m);
  m.hwmKb = b.hwmKb;  // just before the end
  s.Send(kEsc);
  s.WaitClosed(kEscTimeoutMs);
  s.Stop(1000);
  if (auto usage = s.usage()) m.maxRssKb = usage->ru_maxrss;
  return m;
}

// ---------------------------------------------------------------- checks of the model

// How many cells of the model's screen show the glyph of the headless frame.
int MatchingCells(const Screen& screen, const velomar::VideoMemory& frame) {
  int same = 0;
  for (int r = 0; r < termmodel::kRows; ++r)
    for (int c = 0; c < termmodel::kCols; ++c) {
      char32_t want = velomar::Cp437ToUnicode(frame.At(0, r, c).ch);
      char32_t got = screen.At(r, c).ch;
      if (want == got || (want == 0 && got == U' ')) ++same;
    }
  return same;
}

// ---------------------------------------------------------------- the table's cells

std::string Range(const std::vector<double>& v, const char* unit) {
  if (v.empty()) return "";
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  std::string u = unit;
  return Fmt("%.1f", Median(v)) + u + Fmt(" (%.1f", *lo) + Fmt("-%.1f)", *hi);
}

std::string Bytes(const std::vector<double>& v) {
  if (v.empty()) return "";
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return Fmt("%.0f", Median(v)) + (*lo != *hi ? Fmt(" (%.0f", *lo) + Fmt("-%.0f)", *hi) : "");
}

std::string MiB(long kb) { return kb < 0 ? "" : Fmt("%.1f MiB", static_cast<double>(kb) / 1024.0); }

// How the program renders in the sessions' terminal (its glyphs and colours), so that
// its frames are bounded as it draws them.
velomar::RenderOptions ProgramRenderOptions() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "NO_COLOR", "COLORTERM"}) ::unsetenv(name);
  ::setenv("LANG", "C.UTF-8", 1);
  ::setenv("TERM", "xterm-256color", 1);
  return velomar::TerminalOptionsFromEnvironment().render;
}

}  // namespace

int main(int argc, char** argv) {
  StartWatchdog("peers_bench", 600);

  const BenchArgs args = ParseBenchArgs(argc, argv);
  const std::string& program = args.program;
  const fs::path& demo = args.demo;
  const std::string& command = args.command;
  const std::string& setupError = args.setupError;

  std::vector<Contender> all;
  all.push_back(Contender{"velomar", {program}, true, setupError});
  for (const char* peer : {"dialog", "whiptail"}) {
    Contender c{peer, {}, false, ""};
    if (auto path = FindOnPath(peer)) {
      c.argv = PeerArgs(*path, std::string(peer) == "dialog");
    } else {
      c.missing = std::string(peer) + " is not installed";
    }
    if (c.missing.empty() && !setupError.empty()) c.missing = setupError;  // the demo directory
    all.push_back(c);
  }
  std::string versions;
  for (const Contender& c : all) {
    if (c.ours || !c.missing.empty()) continue;
    std::string v = FirstLine("'" + c.argv[0] + "' --version 2>&1 </dev/null");
    versions += (versions.empty() ? "" : ", ") + c.name + " " + (v.empty() ? "(version unknown)" : v);
  }

  HeadlessFrames headless = DrawHeadless("peers-bench");
  const velomar::RenderOptions options = ProgramRenderOptions();
  std::optional<size_t> firstBound, downBound, upBound;
  if (headless.error.empty()) {
    firstBound = lowerbound::LowerBound(nullptr, headless.frames[0], options);
    downBound = lowerbound::LowerBound(&headless.frames[0], headless.frames[1], options);
    upBound = lowerbound::LowerBound(&headless.frames[1], headless.frames[2], options);
  }

  // The starts, interleaved so that a change in the machine's load touches all alike.
  std::vector<StartRuns> starts(all.size());
  for (int i = 0; i < kRuns; ++i)
    for (std::size_t k = 0; k < all.size(); ++k)
      if (all[k].missing.empty()) RunStart(all[k], demo, starts[k]);
  std::vector<MenuRun> menus(all.size());
  for (std::size_t k = 0; k < all.size(); ++k)
    if (all[k].missing.empty()) menus[k] = RunMenu(all[k], demo);
  KillAll();

  // ------------------------------------------------------------ the table
  auto na = [](const std::string& why) { return "n/a (" + why + ")"; };
  auto firstFailure = [](const StartRuns& r) { return r.failures.empty() ? std::string("no run") : r.failures.front(); };
  std::vector<std::optional<termmodel::Estimate>> firstEstimate(all.size());
  for (std::size_t k = 0; k < all.size(); ++k)
    if (menus[k].ok) firstEstimate[k] = termmodel::EstimateBytes(nullptr, menus[k].first);

  std::vector<std::vector<std::string>> rows;
  auto row = [&](const std::string& name, const std::string& how, auto cell) {
    std::vector<std::string> r{name};
    for (std::size_t k = 0; k < all.size(); ++k) r.push_back(all[k].missing.empty() ? cell(k) : na(all[k].missing));
    r.push_back(how);
    rows.push_back(r);
  };
  std::vector<std::optional<double>> frameBytes(all.size()), moveBytes(all.size()), escMs(all.size()),
      hwm(all.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (!starts[k].frameBytes.empty()) frameBytes[k] = Median(starts[k].frameBytes);
    if (!starts[k].escMs.empty()) escMs[k] = Median(starts[k].escMs);
    std::vector<double> moves = menus[k].down;
    moves.insert(moves.end(), menus[k].up.begin(), menus[k].up.end());
    if (!moves.empty()) moveBytes[k] = Median(moves);
    if (menus[k].hwmKb > 0) hwm[k] = static_cast<double>(menus[k].hwmKb);
    else if (menus[k].maxRssKb > 0) hwm[k] = static_cast<double>(menus[k].maxRssKb);
  }
  // The bound each frame figure is held against: ours exact, the peers' estimated.
  auto frameBound = [&](std::size_t k) -> std::optional<double> {
    if (all[k].ours) return firstBound ? std::optional<double>(static_cast<double>(*firstBound)) : std::nullopt;
    return firstEstimate[k] ? std::optional<double>(static_cast<double>(firstEstimate[k]->total())) : std::nullopt;
  };
  auto moveBound = [&](std::size_t k) -> std::optional<double> {
    if (all[k].ours) return downBound ? std::optional<double>(static_cast<double>(*downBound)) : std::nullopt;
    std::vector<double> est = menus[k].estDown;
    est.insert(est.end(), menus[k].estUp.begin(), menus[k].estUp.end());
    return est.empty() ? std::nullopt : std::optional<double>(Median(est));
  };

  row("first frame bytes", "median of 7 starts (min-max)", [&](std::size_t k) {
    return frameBytes[k] ? Bytes(starts[k].frameBytes) : na(firstFailure(starts[k]));
  });
  row("first frame bound", "ours: LowerBound (tests/support/lower_bound.h); peers: screen-model estimate", [&](std::size_t k) {
    std::string text;
    if (all[k].ours) {
      text = firstBound ? std::to_string(*firstBound) : na(headless.error);
      if (firstEstimate[k]) text += " (model estimate " + std::to_string(firstEstimate[k]->total()) + ")";
    } else {
      text = firstEstimate[k] ? "~" + std::to_string(firstEstimate[k]->total()) + " (estimate)" : na(menus[k].moveError);
    }
    return text;
  });
  row("first frame / bound", "", [&](std::size_t k) {
    auto b = frameBound(k);
    return frameBytes[k] && b && *b > 0 ? Fmt("%.3f", *frameBytes[k] / *b) : std::string("n/a");
  });
  row("bytes per highlight move", "median of 30 moves, Down/Up alternating", [&](std::size_t k) {
    const MenuRun& m = menus[k];
    if (!moveBytes[k]) return na(m.moveError.empty() ? "no move measured" : m.moveError);
    std::vector<double> moves = m.down;
    moves.insert(moves.end(), m.up.begin(), m.up.end());
    auto [lo, hi] = std::minmax_element(moves.begin(), moves.end());
    std::string text = Fmt("%.0f", *moveBytes[k]) + Fmt(" (down %.0f", Median(m.down)) + Fmt(", up %.0f", Median(m.up)) +
                       Fmt("; %.0f", *lo) + Fmt("-%.0f)", *hi);
    if (m.silentMoves > 0) text += ", " + std::to_string(m.silentMoves) + " moves wrote nothing";
    if (!m.moveError.empty()) text += ", stopped: " + m.moveError;
    return text;
  });
  row("move bound", "ours: LowerBound(before, after); peers: estimate, median", [&](std::size_t k) {
    const MenuRun& m = menus[k];
    std::vector<double> est = m.estDown;
    est.insert(est.end(), m.estUp.begin(), m.estUp.end());
    if (all[k].ours) {
      std::string text = downBound ? std::to_string(*downBound) : na(headless.error);
      if (downBound && upBound && *upBound != *downBound) text += " (up " + std::to_string(*upBound) + ")";
      if (!est.empty()) text += Fmt(" (model estimate %.0f)", Median(est));
      return text;
    }
    return est.empty() ? na("no move measured") : Fmt("~%.0f (estimate)", Median(est));
  });
  row("move / bound", "", [&](std::size_t k) {
    auto b = moveBound(k);
    return moveBytes[k] && b && *b > 0 ? Fmt("%.2f", *moveBytes[k] / *b) : std::string("n/a");
  });
  row("idle CPU, 5 s at the menu", "/proc/PID/stat utime+stime (schedstat)", [&](std::size_t k) {
    const MenuRun& m = menus[k];
    if (!m.idleOk) return na(m.idleError);
    std::string text = Fmt("%.0f ms", m.idleCpuMs);
    if (m.idleRunMs >= 0) text += Fmt(" (on CPU %.3f ms)", m.idleRunMs);
    return text;
  });
  row("idle wakeups, 5 s at the menu", "/proc/PID/status voluntary_ctxt_switches", [&](std::size_t k) {
    const MenuRun& m = menus[k];
    if (!m.idleOk) return na(m.idleError);
    return std::to_string(m.idleVoluntary) + " (" + std::to_string(m.idleInvoluntary) + " invol., " +
           std::to_string(m.idleBytes) + " bytes)";
  });
  row("Esc to reaction, ESCDELAY unset", "lone ESC to first byte after it; median of 7 (min-max)",
      [&](std::size_t k) { return escMs[k] ? Range(starts[k].escMs, " ms") : na(firstFailure(starts[k])); });
  row("peak resident memory", "VmHWM just before the end (ru_maxrss)", [&](std::size_t k) {
    const MenuRun& m = menus[k];
    if (!hwm[k]) return na(m.idleError.empty() ? "not read" : m.idleError);
    std::string text = MiB(m.hwmKb > 0 ? m.hwmKb : m.maxRssKb);
    if (m.maxRssKb > 0 && m.hwmKb > 0) text += " (" + MiB(m.maxRssKb) + ")";
    return text;
  });
  // ------------------------------------------------------------ printing
  std::printf("VELOMAR against dialog and whiptail, %s, %u cores, load %s\n", Today().c_str(),
              std::thread::hardware_concurrency(), LoadAverage().c_str());
  std::printf("command: %s\n", command.c_str());
  if (!versions.empty()) std::printf("peers: %s\n", versions.c_str());
  for (const Contender& c : all)
    if (!c.ours && c.missing.empty()) std::printf("  %s\n", Quoted(c.argv).c_str());
  std::printf(
      "\nEvery program runs in its own 80x25 pseudo-terminal (LANG=C.UTF-8, TERM=xterm-256color,\n"
      "ESCDELAY unset) in a scratch copy of the demo directory; the starts of the three are\n"
      "interleaved. A frame is out when every item text is on the screen and the output has\n"
      "then been quiet for %d ms. Arrow keys are sent as a terminal sends them: ESC O A/B\n"
      "once a program has switched to application cursor keys, else ESC [ A/B.\n\n",
      kQuietMs);

  std::vector<std::string> headers{"measure"};
  for (const Contender& c : all) headers.push_back(c.ours ? c.name : c.name + " --menu");
  headers.push_back("how");
  PrintTable(headers, rows);

  std::puts("\nNotes:");
  std::puts("  The peers' bounds are estimates from a screen model, not proven bounds: the model reads");
  std::puts("  the program's output into 80x25 cells and attributes, and the estimate adds the glyph");
  std::puts("  bytes of the cells that must be painted, one cheapest cursor move per run of them, one");
  std::puts("  shortest SGR per change of attributes, 3 bytes per switch of the line-drawing set, an");
  std::puts("  optional clear of the screen (4 bytes) and the final cursor.");
  if (menus[0].ok && headless.error.empty()) {
    int cells = termmodel::kRows * termmodel::kCols;
    std::printf("  model check: our first frame read by the model shows the headless frame's glyph in %d of %d cells",
                MatchingCells(menus[0].first, headless.frames[0]), cells);
    if (menus[0].afterMoves)
      std::printf(", after the 30 moves in %d of %d", MatchingCells(*menus[0].afterMoves, headless.frames[2]), cells);
    std::puts("");
  }
  std::vector<std::string> notes;
  for (std::size_t k = 0; k < all.size(); ++k)
    for (const std::string& f : starts[k].failures) notes.push_back(all[k].name + ": " + f);
  if (!notes.empty()) {
    std::puts("\nRuns that did not complete:");
    for (const std::string& n : notes) std::printf("  %s\n", n.c_str());
  }
  return 0;
}
