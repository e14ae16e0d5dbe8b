#include "host/command_interpreter.h"

#include <signal.h>
#include <spawn.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "pc/directory_list.h"
#include "pc/pc.h"

extern char** environ;

namespace velomar {
namespace {

volatile sig_atomic_t gChild = 0;
volatile sig_atomic_t gChildGroup = 0;  // the command's own process group, or 0

// Gives the terminal's foreground to a process group. A process outside the
// foreground may do so only with SIGTTOU held back. False when the terminal would
// not take it (no longer our controlling terminal, the group gone).
bool GiveTerminalTo(pid_t group) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  int rc;
  do {
    rc = tcsetpgrp(STDIN_FILENO, group);
  } while (rc != 0 && errno == EINTR);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return rc == 0;
}

// The signals this program catches or ignores for itself; a command gets them as the
// user had them when the program started. Every other signal (SIGTTIN and SIGTTOU
// among them) is never changed, so a command inherits it as the user had it.
constexpr int kOwnSignals[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,  SIGTSTP, SIGCONT, SIGWINCH,
                               SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGABRT,
                               SIGSEGV, SIGBUS,  SIGFPE,  SIGILL};
sigset_t gIgnoredByUser;  // those of them ignored when the program started
bool gUserSignalsKnown = false;

// The attributes a command is started with: the signals the user had (what this
// process catches or ignores for itself back at the default action, unless the user
// had it ignored; none blocked) and, under job control, a process group of its own.
// False when they cannot be set, so the command is not started half set up.
bool SpawnAttributes(posix_spawnattr_t& attr, bool ownGroup) {
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : kOwnSignals)
    if (!gUserSignalsKnown || sigismember(&gIgnoredByUser, sig) != 1) sigaddset(&defaults, sig);
  sigset_t none;
  sigemptyset(&none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (ownGroup) flags |= POSIX_SPAWN_SETPGROUP;
  return posix_spawnattr_setsigdefault(&attr, &defaults) == 0 && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
         (!ownGroup || posix_spawnattr_setpgroup(&attr, 0) == 0) && posix_spawnattr_setflags(&attr, flags) == 0;
}

// A signal the user had ignored and this program catches would reach a command at
// its default (an exec resets a caught signal), so it is ignored again for the
// moment the command starts and the command inherits it ignored. `saved` keeps this
// program's actions, one per kOwnSignals entry.
using OwnActions = struct sigaction[std::size(kOwnSignals)];

void IgnoreUserIgnored(OwnActions& saved) {
  if (!gUserSignalsKnown) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (std::size_t i = 0; i < std::size(kOwnSignals); ++i)
    if (sigismember(&gIgnoredByUser, kOwnSignals[i]) == 1) sigaction(kOwnSignals[i], &ignore, &saved[i]);
}

void RestoreOwnActions(const OwnActions& saved) {
  if (!gUserSignalsKnown) return;
  for (std::size_t i = 0; i < std::size(kOwnSignals); ++i)
    if (sigismember(&gIgnoredByUser, kOwnSignals[i]) == 1) sigaction(kOwnSignals[i], &saved[i], nullptr);
}

// Waits for the command. When the user suspends it (Ctrl-Z), this process stops as
// well, so the shell gets the terminal back; on fg the command gets it again.
void WaitForCommand(pid_t pid, bool ownGroup) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, ownGroup ? WUNTRACED : 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || !WIFSTOPPED(status)) return;
    const int why = WSTOPSIG(status);
    if (why == SIGTTIN || why == SIGTTOU) {
      // It reached for the terminal before it was handed over. A terminal that
      // cannot be handed over (hung up) would leave it stopped for good: it is
      // ended instead, as a hangup would have.
      if (!GiveTerminalTo(pid)) kill(-pid, SIGHUP);
      kill(-pid, SIGCONT);
      continue;
    }
    // Stopped by the user: stop this process's own group as the key would have done
    // had the command run in it, so the shell above sees its job stopped (a wrapper
    // script in the group stops too). Where no job-control shell is there to continue
    // it, the stop is discarded and the command simply goes on.
    GiveTerminalTo(getpgrp());
    kill(0, SIGTSTP);
    GiveTerminalTo(pid);
    kill(-pid, SIGCONT);
  }
}

std::vector<char*> CArgv(std::vector<std::string>& args) {
  std::vector<char*> out;
  for (std::string& a : args) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

void RememberUserSignals(const sigset_t& ignored) {
  gIgnoredByUser = ignored;
  gUserSignalsKnown = true;
}

void EndRunningCommand(int sig) {
  if (const pid_t group = gChildGroup; group > 0) {
    ::kill(-group, sig);
    ::kill(-group, SIGCONT);
  } else if (const pid_t child = gChild; child > 0) {
    ::kill(child, sig);
  }
}

std::string MissingInterpreter() {
  const std::string program = InterpreterArgv("")[0];
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? "" : program;
  const char* path = std::getenv("PATH");
  for (const std::string& dir : SplitDirectoryList(path != nullptr ? path : "/usr/bin:/bin", "."))
    if (::access((dir + "/" + program).c_str(), X_OK) == 0) return "";
  return program;
}

std::vector<std::string> InterpreterArgv(const std::string& line) {
  const char* comspec = std::getenv("COMSPEC");
  if (comspec != nullptr && *comspec != '\0') return {comspec, "/C", line};
  return {"/bin/sh", "-c", line};
}

int RunInterpreter(const std::string& line) {
  std::vector<std::string> args = InterpreterArgv(line);
  std::vector<char*> argv = CArgv(args);

  // As system() does: the interpreter gets Ctrl-C and Ctrl-\ while we wait.
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  // Under job control the command runs as a job of its own in the foreground, so
  // that ending it reaches everything it started (the interpreter does not always
  // replace itself with the command).
  const bool ownGroup = isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
  pid_t pid = 0;
  posix_spawnattr_t attr;
  int rc = posix_spawnattr_init(&attr);
  if (rc == 0) {
    if (!SpawnAttributes(attr, ownGroup)) {
      rc = EINVAL;
    } else {
      OwnActions saved {};
      IgnoreUserIgnored(saved);
      rc = args[0].find('/') == std::string::npos ? posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ)
                                                  : posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
      RestoreOwnActions(saved);
    }
    posix_spawnattr_destroy(&attr);
  }
  int result = 0;
  if (rc != 0) {
    result = (rc == ENOMEM || rc == EAGAIN) ? kInterpreterNoMemory : kInterpreterFailed;
  } else {
    gChild = pid;
    if (ownGroup) {
      gChildGroup = pid;
      // Not given the terminal now, it stops at its first use of it and is handed it
      // then, or ended (WaitForCommand).
      (void)GiveTerminalTo(pid);
    }
    WaitForCommand(pid, ownGroup);
    // Taken back; when the terminal refuses (hung up), its hangup ends the program.
    if (ownGroup) (void)GiveTerminalTo(getpgrp());
    gChildGroup = 0;
    gChild = 0;
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return result;
}

void ExecInterpreter(const std::string& line) {
  std::vector<std::string> args = InterpreterArgv(line);
  std::vector<char*> argv = CArgv(args);
  // The line runs as if typed at the prompt: with the signals the user had, none
  // blocked (the handlers this program installed go by themselves at the exec, and
  // the signals the user had ignored are ignored again).
  if (!gUserSignalsKnown || sigismember(&gIgnoredByUser, SIGPIPE) != 1) signal(SIGPIPE, SIG_DFL);
  OwnActions replaced {};
  IgnoreUserIgnored(replaced);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (args[0].find('/') == std::string::npos) {
    execvp(argv[0], argv.data());
  } else {
    execv(argv[0], argv.data());
  }
  const int failure = errno;
  RestoreOwnActions(replaced);
  errno = failure;
}

}  // namespace velomar
