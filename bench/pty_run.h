#pragma once
// What the terminal benchmarks share: a program run in an 80 x 25 pseudo-terminal
// (LANG=C.UTF-8, TERM=xterm-256color, its cursor-position query answered at once)
// with every byte it writes kept and time-stamped, scratch copies of the demo
// directory, the /proc figures of a running child, a watchdog that leaves no child
// behind, and the small helpers of the printed tables.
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
#include <string_view>
#include <vector>

extern char** environ;

namespace ptyrun {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kCursorQuery[] = "\x1b[6n";
constexpr char kCursorReply[] = "\x1b[1;1R";

inline double MsSince(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The source tree this file belongs to: bench/ is one level below its root.
inline fs::path SourceDir() { return fs::path(__FILE__).parent_path().parent_path(); }

inline fs::path SelfDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

// The full path of a program found on PATH, or nothing.
inline std::optional<std::string> FindOnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (::access(name.c_str(), X_OK) == 0) return fs::absolute(name).string();
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- the watchdog

// Every child still running, so that nothing outlives the benchmark.
inline std::vector<pid_t> gChildren;
inline const char* gBenchName = "bench";

inline void KillAll() {
  for (pid_t pid : gChildren) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  gChildren.clear();
}

// Each wait has its own timeout; this only guards against a fault of the benchmark
// itself.
inline void OnWatchdog(int) {
  for (pid_t pid : gChildren) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  const char msg[] = ": the whole benchmark took too long; stopped\n";
  (void)!::write(STDOUT_FILENO, "\n", 1);
  (void)!::write(STDOUT_FILENO, gBenchName, std::strlen(gBenchName));
  (void)!::write(STDOUT_FILENO, msg, sizeof msg - 1);
  _exit(0);
}

// Installs the watchdog: after `seconds` every child is killed and the benchmark ends.
inline void StartWatchdog(const char* name, unsigned seconds) {
  gBenchName = name;
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGALRM, OnWatchdog);
  ::alarm(seconds);
}

// ---------------------------------------------------------------- one run of a program

struct Arrival {
  Clock::time_point at;
  std::size_t endOffset;  // output size after these bytes
};

class Session {
 public:
  // Starts argv[0] (a full path) with the rest of argv in an 80 x 25 pseudo-terminal
  // in `dir`. escDelay empty: ESCDELAY unset.
  Session(const std::vector<std::string>& argv, const fs::path& dir, std::optional<std::string> escDelay) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      // Everything that changes how a terminal program draws or reads keys is set
      // here or left out, so that every program sees the same terminal.
      if (name == "LANG" || name == "LANGUAGE" || name.rfind("LC_", 0) == 0 || name == "TERM" ||
          name == "ESCDELAY" || name == "NO_COLOR" || name == "COLORTERM" || name == "COLUMNS" || name == "LINES" ||
          name == "TERMINFO" || name == "TERMINFO_DIRS" || name == "TERMCAP" || name.rfind("NCURSES_", 0) == 0 ||
          name == "DIALOGRC" || name == "DIALOGOPTS" || name.rfind("NEWT_", 0) == 0)
        continue;
      env.push_back(entry);
    }
    env.push_back("LANG=C.UTF-8");
    env.push_back("TERM=xterm-256color");
    if (escDelay) env.push_back("ESCDELAY=" + *escDelay);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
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
      ::execve(argp[0], argp.data(), envp.data());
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

  // The terminal answers `query` with `reply` too, from now on (the cursor-position
  // query is always answered).
  void AlsoAnswer(std::string query, std::string reply) { answers_.push_back({std::move(query), std::move(reply)}); }

  // Gives the terminal a new size, as a window resized does (the program gets SIGWINCH).
  bool Resize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    return ::ioctl(fd_, TIOCSWINSZ, &ws) == 0;
  }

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

  // The output size at the last arrival no later than `at`.
  std::size_t OffsetAt(Clock::time_point at) const {
    std::size_t end = 0;
    for (const Arrival& a : arrivals_)
      if (a.at <= at) end = a.endOffset;
    return end;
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
      reaped_ = true;
      gChildren.erase(std::remove(gChildren.begin(), gChildren.end(), pid_), gChildren.end());
      pid_ = -1;
    }
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

  bool killed() const { return killed_; }
  // The reaped child's resource use (ru_maxrss in KiB); nothing before Stop.
  std::optional<rusage> usage() const { return reaped_ ? std::optional<rusage>(usage_) : std::nullopt; }

  // The last output, printable, for a failure message.
  std::string Tail() const {
    std::string text;
    for (char c : out_.substr(out_.size() > 60 ? out_.size() - 60 : 0)) text += (c >= 0x20 && c < 0x7F) ? c : '.';
    return text.empty() ? std::string(", no output") : ", last output \"" + text + "\"";
  }

 private:
  struct Answer {
    std::string query, reply;
    std::size_t scanned = 0;
  };

  void AnswerQueries() {
    for (Answer& a : answers_) {
      for (std::size_t at = out_.find(a.query, a.scanned); at != std::string::npos; at = out_.find(a.query, a.scanned)) {
        Send(a.reply);
        a.scanned = at + a.query.size();
      }
      // A query cut in two by a read is found on the next one.
      const std::size_t keep = a.query.size() - 1;
      a.scanned = std::max(a.scanned, out_.size() >= keep ? out_.size() - keep : 0);
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string error_;
  Clock::time_point start_;
  std::string out_;
  std::vector<Arrival> arrivals_;
  std::vector<Answer> answers_{{kCursorQuery, kCursorReply}};
  bool closed_ = false;
  bool killed_ = false;
  bool reaped_ = false;
  rusage usage_{};
};

// ---------------------------------------------------------------- scratch copies of demo/

class Scratch {
 public:
  // A fresh copy of `demo` in a new temporary directory named prefix-XXXXXX.
  Scratch(const fs::path& demo, const std::string& prefix) {
    std::string base = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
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
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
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
  long hwmKb = -1;         // VmHWM: the peak resident set so far
  long rssKb = -1;         // VmRSS
};

inline ProcFigures ReadProc(pid_t pid) {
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
      if (line.rfind("VmHWM:", 0) == 0) f.hwmKb = std::stol(line.substr(6));
      if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::stol(line.substr(6));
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

// ---------------------------------------------------------------- statistics and tables

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline std::string Fmt(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

inline std::string Today() {
  std::time_t now = std::time(nullptr);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", std::localtime(&now));
  return buffer;
}

inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one.empty() ? "?" : one + " " + five + " " + fifteen;
}

// Prints a table in the Markdown layout: a header line, a rule and one line a row,
// every column as wide as its widest cell.
inline void PrintTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> width(headers.size());
  for (std::size_t i = 0; i < headers.size(); ++i) width[i] = headers[i].size();
  for (const auto& r : rows)
    for (std::size_t i = 0; i < r.size() && i < width.size(); ++i) width[i] = std::max(width[i], r[i].size());
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text = "|";
    for (std::size_t i = 0; i < width.size(); ++i) {
      std::string cell = i < cells.size() ? cells[i] : "";
      text += " " + cell + std::string(width[i] - cell.size(), ' ') + " |";
    }
    std::puts(text.c_str());
  };
  line(headers);
  std::vector<std::string> rule;
  for (std::size_t w : width) rule.push_back(std::string(w, '-'));
  line(rule);
  for (const auto& r : rows) line(r);
}

// Watches a program that waits at its menu for `seconds`: nothing should happen at
// all. Fills the idle fields of `m` (idleOk or idleError, CPU, time on a CPU, context
// switches, bytes written) and returns the /proc figures read at the end.
template <typename Measurement>
ProcFigures MeasureIdle(Session& s, int seconds, Measurement& m) {
  ProcFigures a = ReadProc(s.pid());
  std::size_t bytesBefore = s.out().size();
  Clock::time_point idleEnd = Clock::now() + std::chrono::seconds(seconds);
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
  return b;
}

// The command line every benchmark takes: the program (default: velomar beside the
// benchmark) and the demo GP directory (default: the repository's), the command as
// typed for the report, and why the run cannot go ahead, if it cannot.
struct BenchArgs {
  std::string program;
  fs::path demo;
  std::string command;
  std::string setupError;
};

inline BenchArgs ParseBenchArgs(int argc, char** argv) {
  BenchArgs a;
  a.program = argc > 1 ? argv[1] : (SelfDir() / "velomar").string();
  a.demo = argc > 2 ? fs::path(argv[2]) : SourceDir() / "demo";
  for (int i = 0; i < argc; ++i) {
    if (i) a.command += ' ';
    a.command += argv[i];
  }
  // The program runs in a scratch directory: a relative path must not depend on it.
  a.program = fs::absolute(a.program).string();
  if (::access(a.program.c_str(), X_OK) != 0) {
    a.setupError = "no program to run at " + a.program;
  } else if (!fs::is_directory(a.demo)) {
    a.setupError = "no demo directory at " + a.demo.string();
  }
  return a;
}

}  // namespace ptyrun
