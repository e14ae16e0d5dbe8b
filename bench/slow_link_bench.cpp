// What a slow link waits for: the bytes and writes of a resize storm and of a paste
// into a line, the peak memory of the paste, and the time from Esc at the menu to the
// end of the process on terminals that answer the cursor-style question and on those
// that do not. The program runs in an 80 x 25 pseudo-terminal (pty_run.h) in a
// scratch copy of the demo directory. Prints one table; asserts nothing.
//
//   slow_link_bench [PROGRAM [DEMO_DIR]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lower_bound.h"
#include "menu_frames.h"
#include "pty_run.h"

namespace {

using namespace ptyrun;

constexpr int kQuietMs = 300;          // no output this long: what a step writes is out
constexpr int kTimeoutMs = 10000;
constexpr int kEndRuns = 7;            // starts per Esc-to-end case
constexpr char kAskStyle[] = "\x1bP$q q\x1b\\";
constexpr char kStyleAnswer[] = "\x1bP1$r2 q\x1b\\";
constexpr char kAskAttributes[] = "\x1b[c";
constexpr char kAttributes[] = "\x1b[?62;22c";

// The write(2) calls a process has made (/proc/PID/io syscw), or -1.
long WriteCalls(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("syscw:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

bool Contains(const Session& s, std::size_t from, const char* text) {
  return s.out().find(text, from) != std::string::npos;
}

// Waits for `text` after `from`, then for the output to go quiet.
bool Await(Session& s, std::size_t from, const char* text, std::string& why) {
  return s.WaitFrame([&] { return Contains(s, from, text); }, kQuietMs, kTimeoutMs, &why).has_value();
}

// Waits for what an action writes: its first byte after `from`, then quiet.
void AwaitOutput(Session& s, std::size_t from) {
  std::string why;
  if (s.WaitFirstByte(from, 2000)) s.WaitFrame([] { return true; }, kQuietMs, kTimeoutMs, &why);
}

// The bursts the output came in since `from`: each is one write or more.
std::size_t Bursts(const Session& s, std::size_t from) {
  return static_cast<std::size_t>(std::count_if(s.arrivals().begin(), s.arrivals().end(),
                                                [from](const Arrival& a) { return a.endOffset > from; }));
}

// Writes everything, reading the program's output meanwhile so that neither side
// waits for the other.
bool SendAll(Session& s, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min<std::size_t>(4096, bytes.size() - at);
    if (!s.Send(std::string_view(bytes).substr(at, n))) return false;
    at += n;
    s.Pump(0);
  }
  return true;
}

struct Row {
  std::string name, value, floor, how;
};

std::string Failed(const std::string& why) { return "n/a (" + why + ")"; }

// ---------------------------------------------------------------- the resize storm

// 100 resizes 5 ms apart at the menu, through the sizes given in turn, ending at
// 100 x 30: the bytes and writes from the first resize until the output is quiet.
Row Storm(const BenchArgs& args, const char* name, const std::vector<std::pair<int, int>>& sizes,
          const std::string& floor) {
  Row r{name, "", floor, "100 resizes 5 ms apart; bytes until quiet for 300 ms, in bursts read"};
  Scratch scratch(args.demo, "slow-link");
  Session s({args.program}, scratch.path(), std::nullopt);
  std::string why;
  if (!s.ok() || !Await(s, 0, "Exit", why)) return {name, Failed(s.ok() ? why : s.error()), floor, r.how};
  const std::size_t before = s.out().size();
  r.floor = "one screen: the first frame, " + std::to_string(before) + " B (" + floor + ")";
  for (int i = 0; i < 100; ++i) {
    const auto [cols, rows] = i == 99 ? std::pair{100, 30} : sizes[static_cast<std::size_t>(i) % sizes.size()];
    s.Resize(cols, rows);
    s.Pump(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  AwaitOutput(s, before);
  r.value = std::to_string(s.out().size() - before) + " B in " + std::to_string(Bursts(s, before)) + " bursts";
  s.Stop();
  return r;
}

// ---------------------------------------------------------------- the paste

// A paste of `bytes` letters into the callsign line (255 characters) of the setup
// dialogue: the bytes written until the output is quiet, and the peak memory.
Row Paste(const BenchArgs& args, std::size_t bytes, const char* name) {
  Row r{name, "", "255 B of echo and 1 BEL", "/RESET, port 3, then the paste; VmHWM before and after"};
  Scratch scratch(args.demo, "slow-link");
  Session s({args.program, "/RESET"}, scratch.path(), std::nullopt);
  std::string why;
  if (!s.ok() || !Await(s, 0, "COM", why)) return {name, Failed(s.ok() ? why : s.error()), r.floor, r.how};
  std::size_t at = s.out().size();
  s.Send("3");
  if (!s.WaitFrame([&] { return s.out().size() > at; }, kQuietMs, kTimeoutMs, &why))
    return {name, Failed(why), r.floor, r.how};
  const long hwmBefore = ReadProc(s.pid()).hwmKb;
  std::string paste;
  for (std::size_t i = 0; i < bytes; ++i) paste += static_cast<char>('A' + i % 26);
  at = s.out().size();
  const long writesBefore = WriteCalls(s.pid());
  if (!SendAll(s, paste)) return {name, Failed("cannot write the paste"), r.floor, r.how};
  AwaitOutput(s, at);
  const std::size_t written = s.out().size() - at;
  const long writes = WriteCalls(s.pid()) - writesBefore;
  const long hwmAfter = ReadProc(s.pid()).hwmKb;
  r.value = std::to_string(written) + " B (" +
            std::to_string(std::count(s.out().begin() + static_cast<std::ptrdiff_t>(at), s.out().end(), '\a')) +
            " BEL) in " + std::to_string(writes) + " writes; peak memory " + std::to_string(hwmBefore) + " -> " +
            std::to_string(hwmAfter) + " KiB";
  s.Stop();
  return r;
}

// ---------------------------------------------------------------- Esc at the end

enum class Answers { StyleAndAttributes, AttributesOnly, None };

// Esc at the menu to the end of the process: after the setup dialogue has shown the
// line editor's cursor (`lineEditor`), or straight from the start. Milliseconds of
// each run.
std::vector<double> EscToEnd(const BenchArgs& args, bool lineEditor, Answers answers, std::string& why) {
  std::vector<double> ms;
  for (int run = 0; run < kEndRuns; ++run) {
    Scratch scratch(args.demo, "slow-link");
    std::vector<std::string> argv{args.program};
    if (lineEditor) argv.push_back("/RESET");
    Session s(argv, scratch.path(), std::nullopt);
    if (answers == Answers::StyleAndAttributes) s.AlsoAnswer(kAskStyle, kStyleAnswer);
    if (answers != Answers::None) s.AlsoAnswer(kAskAttributes, kAttributes);
    if (!s.ok()) {
      why = s.error();
      break;
    }
    if (lineEditor) {
      if (!Await(s, 0, "COM", why)) break;
      s.Send("3");
      std::size_t at = s.out().size();
      if (!s.WaitFrame([&] { return s.out().size() > at; }, kQuietMs, kTimeoutMs, &why)) break;
      s.Send("N0CALL\r");
      at = s.out().size();
      if (!s.WaitFrame([&] { return s.out().size() > at; }, kQuietMs, kTimeoutMs, &why)) break;
      s.Send("\r");
    }
    if (!Await(s, 0, "Exit", why)) break;
    const Clock::time_point sent = Clock::now();
    s.Send("\x1b");
    if (!s.WaitClosed(3000)) {
      why = "the program did not end after Esc";
      break;
    }
    ms.push_back(MsSince(sent, Clock::now()));
    s.Stop(1000);
  }
  return ms;
}

Row EndRow(const BenchArgs& args, const char* name, bool lineEditor, Answers answers) {
  Row r{name, "", "the Esc wait, 25 ms", "7 starts, median (min-max): Esc to the terminal closed"};
  std::string why;
  std::vector<double> ms = EscToEnd(args, lineEditor, answers, why);
  if (ms.empty()) {
    r.value = Failed(why.empty() ? "no run" : why);
    return r;
  }
  const auto [lo, hi] = std::minmax_element(ms.begin(), ms.end());
  r.value = Fmt("%.1f ms", Median(ms)) + Fmt(" (%.1f", *lo) + Fmt("-%.1f)", *hi);
  if (!why.empty()) r.value += ", stopped: " + why;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  StartWatchdog("slow_link_bench", 600);
  const BenchArgs args = ParseBenchArgs(argc, argv);

  HeadlessFrames headless = DrawHeadless("slow-link");
  const std::string screen =
      headless.error.empty()
          ? "its bound in 16 colours " + std::to_string(lowerbound::LowerBound(nullptr, headless.frames[0])) + " B"
          : "no bound: " + headless.error;

  std::vector<Row> rows;
  if (!args.setupError.empty()) {
    rows.push_back({"everything", Failed(args.setupError), "", ""});
  } else {
    rows.push_back(Storm(args, "resize storm, always large enough", {{90, 28}, {120, 40}, {81, 26}}, screen));
    rows.push_back(Storm(args, "resize storm through too-small sizes", {{90, 28}, {70, 20}, {120, 40}},
                         screen));
    rows.push_back(Paste(args, 10 * 1024, "10 kB paste into the callsign line"));
    rows.push_back(Paste(args, 1024 * 1024, "1 MiB paste into the callsign line"));
    rows.push_back(EndRow(args, "Esc to end, no line editor shown", false, Answers::None));
    rows.push_back(EndRow(args, "Esc to end after the line editor, style and attributes answered", true,
                          Answers::StyleAndAttributes));
    rows.push_back(EndRow(args, "Esc to end after the line editor, attributes only answered", true,
                          Answers::AttributesOnly));
    rows.push_back(EndRow(args, "Esc to end after the line editor, nothing answered", true, Answers::None));
  }
  KillAll();

  std::printf("VELOMAR slow-link benchmark, %s, %u cores, load %s\n", Today().c_str(),
              std::thread::hardware_concurrency(), LoadAverage().c_str());
  std::printf("command: %s\n\n", args.command.c_str());
  std::vector<std::vector<std::string>> cells;
  for (const Row& r : rows) cells.push_back({r.name, r.value, r.floor, r.how});
  PrintTable({"measure", "measured", "floor", "how"}, cells);
  return 0;
}
