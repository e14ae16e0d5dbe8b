// Runs the real program in an 80 x 25 pseudo-terminal and measures what the screen
// costs: the bytes of the first frame and of one menu move next to the least those
// frames need, the CPU time and wakeups while the menu waits for a key, how long a
// lone Esc takes to end the menu, and how long the program takes to show its first
// frame. Prints one table; asserts nothing and exits 0 whatever it measured, writing
// "n/a" and the reason for anything it could not measure.
//
//   frame_bench [PROGRAM [DEMO_DIR]]
//
// PROGRAM defaults to `velomar` beside this executable, DEMO_DIR to the demo/ folder
// of the source tree this file was built from. Every run gets a scratch copy of
// DEMO_DIR as its current directory.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/program.h"
#include "core/transfers.h"
#include "flow/startup.h"
#include "platform/disk.h"
#include "platform/headless/headless_adapter.h"
#include "platform/terminal/renderer.h"
#include "screen/background.h"
#include "screen/console.h"
#include "screen/main_menu.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 7;               // whole-program runs per timing
constexpr int kMoves = 30;             // menu moves
constexpr int kQuietMs = 200;          // no output this long: the frame is out
constexpr int kFrameTimeoutMs = 5000;  // the longest wait for any frame
constexpr int kIdleSeconds = 5;
constexpr char kCursorQuery[] = "\x1b[6n";
constexpr char kCursorReply[] = "\x1b[1;1R";
constexpr char kDown[] = "\x1b[B";
constexpr char kUp[] = "\x1b[A";
constexpr char kEsc[] = "\x1b";

double MsSince(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The source tree this file belongs to: bench/ is one level below its root.
fs::path SourceDir() { return fs::path(__FILE__).parent_path().parent_path(); }

fs::path SelfDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

// ---------------------------------------------------------------- the watchdog

// Every child still running, so that nothing outlives the benchmark.
std::vector<pid_t> gChildren;

void KillAll() {
  for (pid_t pid : gChildren) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  gChildren.clear();
}

// Each wait below has its own timeout; this only guards against a fault of the
// benchmark itself.
void OnWatchdog(int) {
  for (pid_t pid : gChildren) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  const char msg[] = "\nframe_bench: the whole benchmark took too long; stopped\n";
  (void)!::write(STDOUT_FILENO, msg, sizeof msg - 1);
  _exit(0);
}

// ---------------------------------------------------------------- one run of the program

struct Arrival {
  Clock::time_point at;
  std::size_t endOffset;  // output size after these bytes
};

class Session {
 public:
  // Starts the program in an 80 x 25 pseudo-terminal in `dir`. escDelay empty: ESCDELAY
  // unset.
  Session(const std::string& program, const fs::path& dir, std::optional<std::string> escDelay) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      if (name == "LANG" || name == "LANGUAGE" || name.rfind("LC_", 0) == 0 || name == "TERM" ||
          name == "ESCDELAY" || name == "NO_COLOR" || name == "COLUMNS" || name == "LINES")
        continue;
      env.push_back(entry);
    }
    env.push_back("LANG=C.UTF-8");
    env.push_back("TERM=xterm-256color");
    if (escDelay) env.push_back("ESCDELAY=" + *escDelay);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    std::string where = dir.string();

    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    start_ = Clock::now();
    pid_t pid = ::forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid < 0) {
      error_ = std::string("forkpty failed: ") + std::strerror(errno);
      return;
    }
    if (pid == 0) {
      if (::chdir(where.c_str()) != 0) _exit(126);
      ::execve(path.c_str(), argv, envp.data());
      _exit(127);
    }
    pid_ = pid;
    gChildren.push_back(pid);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }

  ~Session() { Stop(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return pid_ > 0 && error_.empty(); }
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }
  Clock::time_point start() const { return start_; }
  const std::string& out() const { return out_; }
  const std::vector<Arrival>& arrivals() const { return arrivals_; }
  bool closed() const { return closed_; }
  int cursorQueries() const { return queries_; }

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads what arrives within timeoutMs (0: only what is there). True when bytes came.
  bool Pump(int timeoutMs) {
    if (closed_) return false;
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, timeoutMs);
    if (r <= 0) return false;
    Clock::time_point now = Clock::now();
    bool got = false;
    for (;;) {
      char buffer[65536];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        out_.append(buffer, static_cast<std::size_t>(n));
        arrivals_.push_back(Arrival{now, out_.size()});
        got = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      closed_ = true;  // EIO: every holder of the terminal's other side has gone
      break;
    }
    AnswerQueries();
    return got;
  }

  // Waits until `ready` holds for the output, then until the output has been quiet
  // for quietMs. Returns the time of the last byte, or nothing on a timeout.
  std::optional<Clock::time_point> WaitFrame(const std::function<bool()>& ready, int quietMs, int timeoutMs,
                                             std::string* why) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ready()) {
      int left = static_cast<int>(MsSince(Clock::now(), deadline));
      if (left <= 0 || closed_) {
        if (why) *why = (closed_ ? "the program ended before its frame was out" : "no frame within the timeout") +
                        Tail();
        return std::nullopt;
      }
      Pump(std::min(left, 50));
    }
    for (;;) {
      Clock::time_point last = arrivals_.empty() ? start_ : arrivals_.back().at;
      int sinceLast = static_cast<int>(MsSince(last, Clock::now()));
      if (sinceLast >= quietMs || closed_) return last;
      if (Clock::now() >= deadline) {
        if (why) *why = "the output never went quiet";
        return std::nullopt;
      }
      Pump(quietMs - sinceLast);
    }
  }

  // The first byte after offset `from`, within timeoutMs.
  std::optional<Clock::time_point> WaitFirstByte(std::size_t from, int timeoutMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out_.size() <= from) {
      int left = static_cast<int>(MsSince(Clock::now(), deadline));
      if (left <= 0 || closed_) return std::nullopt;
      Pump(left);
    }
    for (const Arrival& a : arrivals_)
      if (a.endOffset > from) return a.at;
    return std::nullopt;
  }

  // Reads until the program closes the terminal, within timeoutMs.
  bool WaitClosed(int timeoutMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!closed_) {
      int left = static_cast<int>(MsSince(Clock::now(), deadline));
      if (left <= 0) return false;
      Pump(left);
    }
    return true;
  }

  // Reaps the child (killing it when it does not end by itself within timeoutMs);
  // the child's resource use is left in usage().
  void Stop(int timeoutMs = 0) {
    if (pid_ > 0) {
      Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
      int status = 0;
      pid_t r = 0;
      for (;;) {
        r = ::wait4(pid_, &status, WNOHANG, &usage_);
        if (r != 0 || Clock::now() >= deadline) break;
        Pump(10);
      }
      if (r == 0) {
        ::kill(-pid_, SIGKILL);  // the child leads its own session: take its helpers too
        ::kill(pid_, SIGKILL);
        ::wait4(pid_, &status, 0, &usage_);
        killed_ = true;
      }
      gChildren.erase(std::remove(gChildren.begin(), gChildren.end(), pid_), gChildren.end());
      pid_ = -1;
    }
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

  bool killed() const { return killed_; }

  // The last output, printable, for a failure message.
  std::string Tail() const {
    std::string text;
    for (char c : out_.substr(out_.size() > 60 ? out_.size() - 60 : 0)) text += (c >= 0x20 && c < 0x7F) ? c : '.';
    return text.empty() ? std::string(", no output") : ", last output \"" + text + "\"";
  }

 private:
  void AnswerQueries() {
    for (std::size_t at = out_.find(kCursorQuery, scanned_); at != std::string::npos;
         at = out_.find(kCursorQuery, scanned_)) {
      Send(kCursorReply);
      ++queries_;
      scanned_ = at + sizeof kCursorQuery - 1;
    }
    // A query cut in two by a read is found on the next one.
    scanned_ = std::max(scanned_, out_.size() >= 3 ? out_.size() - 3 : 0);
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string error_;
  Clock::time_point start_;
  std::string out_;
  std::vector<Arrival> arrivals_;
  std::size_t scanned_ = 0;
  int queries_ = 0;
  bool closed_ = false;
  bool killed_ = false;
  rusage usage_{};
};

// The first full frame: the background and the boxed menu with its last item.
bool MenuShown(const Session& s) {
  return s.out().find("Main Menu") != std::string::npos && s.out().find("Exit") != std::string::npos;
}

// ---------------------------------------------------------------- scratch copies of demo/

class Scratch {
 public:
  explicit Scratch(const fs::path& demo) {
    std::string base = (fs::temp_directory_path() / "frame-bench-XXXXXX").string();
    if (::mkdtemp(base.data()) == nullptr) {
      error_ = std::string("mkdtemp failed: ") + std::strerror(errno);
      return;
    }
    path_ = base;
    std::error_code ec;
    fs::copy(demo, path_, fs::copy_options::recursive, ec);
    if (ec) error_ = "cannot copy " + demo.string() + ": " + ec.message();
  }
  ~Scratch() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  fs::path path_;
  std::string error_;
};

// ---------------------------------------------------------------- /proc figures

struct ProcFigures {
  bool ok = false;
  double cpuMs = 0;        // utime + stime
  double runNs = -1;       // time on a CPU from schedstat, when the kernel keeps it
  long voluntary = -1;     // voluntary context switches
  long involuntary = -1;
};

ProcFigures ReadProc(pid_t pid) {
  ProcFigures f;
  std::string base = "/proc/" + std::to_string(pid);
  {
    std::ifstream in(base + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = all.rfind(')');
    if (close == std::string::npos) return f;
    std::istringstream rest(all.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string w; rest >> w;) fields.push_back(w);
    // After the name: state is field 3, utime field 14 and stime field 15.
    if (fields.size() < 13) return f;
    double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    f.cpuMs = (std::stod(fields[11]) + std::stod(fields[12])) * 1000.0 / tick;
  }
  {
    std::ifstream in(base + "/status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) f.voluntary = std::stol(line.substr(24));
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) f.involuntary = std::stol(line.substr(27));
    }
  }
  {
    std::ifstream in(base + "/schedstat");
    double ns = -1;
    if (in >> ns) f.runNs = ns;
  }
  f.ok = f.voluntary >= 0;
  return f;
}

// ---------------------------------------------------------------- the program's frames, headless

struct HeadlessFrames {
  std::vector<velomar::VideoMemory> frames;  // first, after Down, after Up
  std::string error;
};

// Draws what the program draws up to its menu, on the headless adapter, and keeps the
// frame the terminal adapter would show at each wait for a key.
HeadlessFrames DrawHeadless() {
  using namespace velomar;
  HeadlessFrames result;
  std::string dir = (fs::temp_directory_path() / "frame-bench-disk-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    result.error = "mkdtemp failed";
    return result;
  }
  try {
    Pc pc;
    HeadlessAdapter adapter{pc};
    Console console{pc, adapter};
    Disk disk{dir};
    Program program{console, disk, adapter, pc};
    console.SetFailureHandler([&program](int code) { Raise(program, code); });
    adapter.onWait = [&] { result.frames.push_back(pc.video); };
    adapter.Key(ExtendedKey(scan::kDown));
    adapter.Key(ExtendedKey(scan::kUp));
    adapter.Key(CharKey(27));
    console.SetColour(15, 4);
    console.ClearScreen();
    DrawBackground(console);
    DrawBackground(console);
    MainMenu(console, MenuTexts(), kMenuItemCount);
  } catch (const FatalFailure& f) {
    result.error = "headless drawing failed: " + f.report;
  } catch (const std::exception& e) {
    result.error = std::string("headless drawing failed: ") + e.what();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (result.error.empty() && result.frames.size() < 3) result.error = "the headless menu showed fewer than 3 frames";
  return result;
}

// ---------------------------------------------------------------- statistics

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Fmt(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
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
  std::vector<std::string> failures;
};

// kRuns whole runs: start, first frame, a lone Esc, the farewell screen, the end.
StartRuns RunStarts(const std::string& program, const fs::path& demo, std::optional<std::string> escDelay) {
  StartRuns runs;
  for (int i = 0; i < kRuns; ++i) {
    Scratch scratch(demo);
    if (!scratch.error().empty()) {
      runs.failures.push_back(scratch.error());
      continue;
    }
    Session s(program, scratch.path(), escDelay);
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
    }
  }
  return runs;
}

struct MenuRun {
  std::vector<double> down, up;  // bytes per move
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
  Scratch scratch(demo);
  if (!scratch.error().empty()) {
    m.moveError = m.idleError = scratch.error();
    return m;
  }
  Session s(program, scratch.path(), std::nullopt);
  if (!s.ok()) {
    m.moveError = m.idleError = s.error();
    return m;
  }
  std::string why;
  if (!s.WaitFrame([&] { return MenuShown(s); }, kQuietMs, kFrameTimeoutMs, &why)) {
    m.moveError = m.idleError = why;
    return m;
  }
  for (int i = 0; i < kMoves; ++i) {
    bool down = i % 2 == 0;
    std::size_t before = s.out().size();
    if (!s.Send(down ? kDown : kUp)) {
      m.moveError = "cannot write the key";
      break;
    }
    if (!s.WaitFirstByte(before, 1000)) {
      ++m.silentMoves;  // the move wrote nothing at all
      (down ? m.down : m.up).push_back(0);
      continue;
    }
    if (!s.WaitFrame([] { return true; }, kQuietMs, kFrameTimeoutMs, &why)) {
      m.moveError = why;
      break;
    }
    (down ? m.down : m.up).push_back(static_cast<double>(s.out().size() - before));
  }
  if (s.closed()) {
    m.idleError = "the program ended during the moves";
    return m;
  }

  // The menu waits for a key: nothing should happen at all.
  ProcFigures a = ReadProc(s.pid());
  std::size_t bytesBefore = s.out().size();
  Clock::time_point idleEnd = Clock::now() + std::chrono::seconds(kIdleSeconds);
  while (Clock::now() < idleEnd && !s.closed()) s.Pump(static_cast<int>(MsSince(Clock::now(), idleEnd)) + 1);
  ProcFigures b = ReadProc(s.pid());
  if (!a.ok || !b.ok) {
    m.idleError = "cannot read /proc/" + std::to_string(s.pid());
  } else if (s.closed()) {
    m.idleError = "the program ended while idle";
  } else {
    m.idleOk = true;
    m.idleCpuMs = b.cpuMs - a.cpuMs;
    if (a.runNs >= 0 && b.runNs >= 0) m.idleRunMs = (b.runNs - a.runNs) / 1e6;
    m.idleVoluntary = b.voluntary - a.voluntary;
    m.idleInvoluntary = b.involuntary - a.involuntary;
    m.idleBytes = s.out().size() - bytesBefore;
  }
  s.Send(kEsc);
  s.WaitClosed(2000);
  s.Stop(1000);
  return m;
}

std::string Today() {
  std::time_t now = std::time(nullptr);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", std::localtime(&now));
  return buffer;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one.empty() ? "?" : one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGALRM, OnWatchdog);
  ::alarm(300);

  std::string program = argc > 1 ? argv[1] : (SelfDir() / "velomar").string();
  fs::path demo = argc > 2 ? fs::path(argv[2]) : SourceDir() / "demo";
  std::string command;
  for (int i = 0; i < argc; ++i) command += (i ? " " : "") + std::string(argv[i]);

  // The program runs in a scratch directory: a relative path must not depend on it.
  program = fs::absolute(program).string();
  std::string setupError;
  if (::access(program.c_str(), X_OK) != 0) setupError = "no program to run at " + program;
  else if (!fs::is_directory(demo)) setupError = "no demo directory at " + demo.string();

  HeadlessFrames headless = DrawHeadless();
  std::optional<size_t> firstBound, downBound, upBound;
  if (headless.error.empty()) {
    firstBound = velomar::Renderer::LowerBound(nullptr, headless.frames[0]);
    downBound = velomar::Renderer::LowerBound(&headless.frames[0], headless.frames[1]);
    upBound = velomar::Renderer::LowerBound(&headless.frames[1], headless.frames[2]);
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
      "                        Renderer::LowerBound of the same frame drawn headless\n"
      "  menu move bytes       what one Down or Up writes, against LowerBound(before, after)\n"
      "                        of the headless frames around one move\n"
      "  idle CPU / wakeups    user+sys time and voluntary context switches of the program\n"
      "                        while the menu waits %d s for a key\n"
      "  Esc to farewell       a lone ESC written at the menu to the first byte of the\n"
      "                        farewell screen\n"
      "  start to first frame  fork to the last byte of the first frame (the cursor query\n"
      "                        answered at once)\n\n",
      kQuietMs, kIdleSeconds);

  const char* headers[] = {"measure", "measured", "bound / target", "ratio", "how"};
  std::size_t width[5];
  for (int i = 0; i < 5; ++i) width[i] = std::strlen(headers[i]);
  for (const Row& r : rows) {
    width[0] = std::max(width[0], r.name.size());
    width[1] = std::max(width[1], r.value.size());
    width[2] = std::max(width[2], r.bound.size());
    width[3] = std::max(width[3], r.ratio.size());
    width[4] = std::max(width[4], r.how.size());
  }
  auto line = [&](const std::string (&cells)[5]) {
    std::string text = "|";
    for (int i = 0; i < 5; ++i) text += " " + cells[i] + std::string(width[i] - cells[i].size(), ' ') + " |";
    std::puts(text.c_str());
  };
  line({headers[0], headers[1], headers[2], headers[3], headers[4]});
  line({std::string(width[0], '-'), std::string(width[1], '-'), std::string(width[2], '-'),
        std::string(width[3], '-'), std::string(width[4], '-')});
  for (const Row& r : rows) line({r.name, r.value, r.bound, r.ratio, r.how});

  std::vector<std::string> notes;
  for (const std::string& f : plain.failures) notes.push_back("run (ESCDELAY unset): " + f);
  for (const std::string& f : short10.failures) notes.push_back("run (ESCDELAY=10): " + f);
  if (!notes.empty()) {
    std::puts("\nRuns that did not complete:");
    for (const std::string& n : notes) std::printf("  %s\n", n.c_str());
  }
  return 0;
}
