#include "station/dosbox_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace velomar::station {
namespace {

constexpr int kEndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
// Those the command was started with ignored (nohup, say): they end nothing, and
// DOSBox gets them ignored too.
sigset_t gIgnored;

bool Ignored(int sig) { return sigismember(&gIgnored, sig) == 1; }

sigset_t EndSignalSet(bool withChild) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndSignals)
    if (!Ignored(sig)) sigaddset(&set, sig);
  if (withChild) sigaddset(&set, SIGCHLD);
  return set;
}

// In the child: the signals as a program expects them at its start, then DOSBox.
[[noreturn]] void ExecDosbox(const std::string& program, const std::vector<std::string>& args, int logFd) {
  for (int sig : kEndSignals)
    if (!Ignored(sig)) ::signal(sig, SIG_DFL);
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGCHLD, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (logFd >= 0 && (::dup2(logFd, STDOUT_FILENO) < 0 || ::dup2(logFd, STDERR_FILENO) < 0)) ::_exit(127);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

void Pause(long milliseconds) {
  timespec wait{0, milliseconds * 1000000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// DOSBox may miss a TERM while it starts: it gets one every second, and a KILL
// after five.
int Stop(pid_t pid) {
  int waitStatus = 0;
  for (int i = 0; i < 10; ++i) {
    if (::waitpid(pid, &waitStatus, WNOHANG) == pid) return waitStatus;
    if (i % 2 == 0) ::kill(pid, SIGTERM);
    Pause(500);
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  return waitStatus;
}

int StatusOf(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1;
}

}  // namespace

void BlockEndSignals() {
  sigemptyset(&gIgnored);
  for (int sig : kEndSignals) {
    struct sigaction was {};
    if (::sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) sigaddset(&gIgnored, sig);
  }
  // A child left to be reaped by itself could not be waited for.
  ::signal(SIGCHLD, SIG_DFL);
  const sigset_t set = EndSignalSet(true);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

int PendingEndSignal() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return 0;
  for (int sig : kEndSignals)
    if (!Ignored(sig) && sigismember(&pending, sig) == 1) return sig;
  return 0;
}

pid_t StartDosbox(const std::string& program, const std::vector<std::string>& args, int logFd) {
  const pid_t pid = ::fork();
  if (pid == 0) ExecDosbox(program, args, logFd);
  return pid;
}

DosboxEnd WaitForDosbox(pid_t pid) {
  const sigset_t set = EndSignalSet(true);
  for (;;) {
    int waitStatus = 0;
    const pid_t ended = ::waitpid(pid, &waitStatus, WNOHANG);
    // A Ctrl-C reaches DOSBox too, which may end before the signal is taken here:
    // the command still ends by it. A signal of DOSBox's own is a crash.
    if (ended == pid) {
      const int pending = PendingEndSignal();
      const int crash = pending == 0 && WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
      return DosboxEnd{StatusOf(waitStatus), pending, crash};
    }
    if (ended < 0 && errno != EINTR) return DosboxEnd{1, 0, 0};
    const int sig = ::sigwaitinfo(&set, nullptr);
    if (sig > 0 && sig != SIGCHLD) return DosboxEnd{StatusOf(Stop(pid)), sig, 0};
  }
}

void EndBySignal(int sig) {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::raise(sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + sig);
}

}  // namespace velomar::station
