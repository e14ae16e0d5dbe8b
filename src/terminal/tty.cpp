#include "terminal/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "terminal/caught_signals.h"

namespace velomar::tty {
namespace {

termios gSaved{};
volatile sig_atomic_t gHaveSaved = 0;
volatile sig_atomic_t gRaw = 0;       // raw mode is in force
volatile sig_atomic_t gWantRaw = 0;   // raw mode is wanted (not during a command)
int gPipe[2] = {-1, -1};
CleanupHook gHooks[kMaxCleanupHooks] = {};
// What the signals were before the first Begin changed them (each is learnt from the
// call that installs its handler, so no call of its own is needed).
sigset_t gIgnoredBefore;
bool gDispositionsLearnt = false;
volatile sig_atomic_t gHookCount = 0;

// Colours, the visible cursor and the ASCII character set back. The cursor's shape
// is not touched here: the program changes it only while a line is typed, and then
// the adapter names the shape to restore (SetLeaveSequence).
constexpr char kReset[] = "\x1b[0m\x1b[?25h\x1b(B";

// What the adapter wants written before kReset whenever the terminal is left.
constexpr size_t kLeaveMax = 64;
char gLeave[kLeaveMax];
volatile sig_atomic_t gLeaveSize = 0;

// What switches the keypad to sending the key strings of the terminal's description
// while the program has the terminal, and back whenever it leaves it.
char gKeypadOn[kLeaveMax];
char gKeypadOff[kLeaveMax];
volatile sig_atomic_t gKeypadOnSize = 0;
volatile sig_atomic_t gKeypadOffSize = 0;

// How long a terminal that takes no output (flow control, a full non-blocking
// queue) is waited for before the write counts as failed.
constexpr int kStalledMs = 5000;

// Async-signal-safe: write and poll only.
bool WriteRaw(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone made the terminal non-blocking: wait until it takes bytes again.
      pollfd fd{STDOUT_FILENO, POLLOUT, 0};
      int r = poll(&fd, 1, kStalledMs);
      if (r > 0 || (r < 0 && errno == EINTR)) continue;
      return false;
    }
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Async-signal-safe: only tcsetattr and write.
void LeaveRaw() {
  if (!gRaw) return;
  if (const sig_atomic_t leave = gLeaveSize; leave > 0) WriteRaw(gLeave, static_cast<size_t>(leave));
  if (const sig_atomic_t off = gKeypadOffSize; off > 0) WriteRaw(gKeypadOff, static_cast<size_t>(off));
  WriteRaw(kReset, sizeof(kReset) - 1);
  if (gHaveSaved) tcsetattr(STDIN_FILENO, TCSADRAIN, &gSaved);
  gRaw = 0;
}

void EnterRaw() {
  if (gRaw || !gHaveSaved) return;
  termios raw = gSaved;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // we send CR and LF ourselves
  raw.c_cflag |= CS8;
  // No echo, no line editing, no Ctrl-V; Ctrl-C, Ctrl-\ and Ctrl-Z keep their signals.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
  if (const sig_atomic_t on = gKeypadOnSize; on > 0) WriteRaw(gKeypadOn, static_cast<size_t>(on));
  gRaw = 1;
}

void Notify(char what) {
  if (gPipe[1] >= 0) {
    int saved = errno;
    (void)!::write(gPipe[1], &what, 1);
    errno = saved;
  }
}

void OnTerminate(int sig) {
  LeaveRaw();
  const int passOn = sig == SIGHUP ? SIGHUP : SIGTERM;
  for (int i = 0; i < gHookCount; ++i) gHooks[i](passOn);
  WriteRaw("\r\n", 2);
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnStop(int) {
  int saved = errno;
  LeaveRaw();
  signal(SIGTSTP, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(SIGTSTP);
  // Continued, or the stop was discarded because no job-control shell is there to
  // continue the program: either way the program goes on with its terminal set up.
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  if (gWantRaw) {
    EnterRaw();
    Notify('C');
  }
  errno = saved;
}

void OnContinue(int) {
  if (gWantRaw) {
    EnterRaw();
    Notify('C');
  }
}

void OnResize(int) { Notify('W'); }

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa {}, before {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = sig == SIGWINCH || sig == SIGCONT ? SA_RESTART : 0;
  if (sigaction(sig, &sa, &before) == 0 && !gDispositionsLearnt && before.sa_handler == SIG_IGN)
    sigaddset(&gIgnoredBefore, sig);
}

void InstallHandlers() {
  if (!gDispositionsLearnt) sigemptyset(&gIgnoredBefore);
  for (const CaughtSignal& s : kCaughtSignals) {
    switch (s.role) {
      case SignalRole::kTerminate: Install(s.number, OnTerminate); break;
      case SignalRole::kCrash:
#if !defined(__SANITIZE_ADDRESS__)
        // A crash gives the terminal back too (the sanitizers report crashes themselves).
        Install(s.number, OnTerminate);
#endif
        break;
      case SignalRole::kStop: Install(s.number, OnStop); break;
      case SignalRole::kContinue: Install(s.number, OnContinue); break;
      case SignalRole::kResize: Install(s.number, OnResize); break;
      case SignalRole::kIgnore: Install(s.number, SIG_IGN); break;
    }
  }
  gDispositionsLearnt = true;
}

}  // namespace

std::string TooSmallMessage(Size size) {
  return "VELOMAR needs a terminal of at least 80 x 25; this one is " + std::to_string(size.cols) + " x " +
         std::to_string(size.rows) + ".";
}

void Begin() {
  // One read of the settings answers whether stdin is a terminal as well (that is
  // all isatty asks), and gives the erase character.
  termios found {};
  if (tcgetattr(STDIN_FILENO, &found) != 0 || !isatty(STDOUT_FILENO))
    throw Unavailable("VELOMAR needs a terminal: standard input and output must both be a terminal.");
  gSaved = found;
  gHaveSaved = 1;
  if (gPipe[0] < 0) {
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) throw Unavailable("VELOMAR cannot set up its signal pipe.");
  }
  InstallHandlers();
  gWantRaw = 1;
  EnterRaw();
}

void End() {
  gWantRaw = 0;
  LeaveRaw();
}

void SetLeaveSequence(std::string_view bytes) {
  gLeaveSize = 0;  // a signal meanwhile writes nothing rather than half a sequence
  if (bytes.size() > kLeaveMax) return;
  std::memcpy(gLeave, bytes.data(), bytes.size());
  gLeaveSize = static_cast<sig_atomic_t>(bytes.size());
}

void SetKeypadSequences(std::string_view on, std::string_view off) {
  gKeypadOnSize = 0;
  gKeypadOffSize = 0;
  if (on.size() > kLeaveMax || off.size() > kLeaveMax) return;
  std::memcpy(gKeypadOn, on.data(), on.size());
  std::memcpy(gKeypadOff, off.data(), off.size());
  gKeypadOnSize = static_cast<sig_atomic_t>(on.size());
  gKeypadOffSize = static_cast<sig_atomic_t>(off.size());
}

void Resume() {
  gWantRaw = 1;
  EnterRaw();
}

void AddCleanupHook(CleanupHook hook) {
  if (gHookCount >= kMaxCleanupHooks) return;
  gHooks[gHookCount] = hook;
  gHookCount = gHookCount + 1;
}

Size CurrentSize() {
  winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return Size{};
  return Size{ws.ws_row, ws.ws_col};
}

int EventFd() { return gPipe[0]; }

uint8_t EraseCharacter() { return gHaveSaved ? static_cast<uint8_t>(gSaved.c_cc[VERASE]) : 0x7F; }

sigset_t HandledSignals() {
  sigset_t handled;
  sigemptyset(&handled);
  for (const CaughtSignal& s : kCaughtSignals) sigaddset(&handled, s.number);
  return handled;
}

const sigset_t& IgnoredBeforeBegin() {
  if (!gDispositionsLearnt) sigemptyset(&gIgnoredBefore);
  return gIgnoredBefore;
}

bool WriteAll(std::string_view bytes) { return WriteRaw(bytes.data(), bytes.size()); }

}  // namespace velomar::tty
