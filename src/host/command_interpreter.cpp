#include "host/command_interpreter.h"

#include <signal.h>
#include <spawn.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "host/dos_errors.h"
#include "host/path_search.h"

extern char** environ;

namespace velomar {
namespace {

std::string gOwnCommandFolder;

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

// The signals this program catches or ignores for itself, and of those the ones the
// user had ignored when the program started (RememberUserSignals).
sigset_t gHandled;
sigset_t gIgnoredByUser;
bool gUserSignalsKnown = false;

bool IgnoredByUser(int sig) { return gUserSignalsKnown && sigismember(&gIgnoredByUser, sig) == 1; }

// The attributes a command is started with: the signals the user had (what this
// process catches or ignores for itself back at the default action, unless the user
// had it ignored; Ctrl-C and Ctrl-\, which the wait ignores, at their default too;
// none blocked) and, under job control, a process group of its own. False when they
// cannot be set, so the command is not started half set up.
bool SpawnAttributes(posix_spawnattr_t& attr, bool ownGroup) {
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig = 1; sig < NSIG; ++sig) {
    const bool handled = sig == SIGINT || sig == SIGQUIT || (gUserSignalsKnown && sigismember(&gHandled, sig) == 1);
    if (handled && !IgnoredByUser(sig)) sigaddset(&defaults, sig);
  }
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
// program's actions, by signal number.
using OwnActions = struct sigaction[NSIG];

void IgnoreUserIgnored(OwnActions& saved) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig)
    if (IgnoredByUser(sig)) sigaction(sig, &ignore, &saved[sig]);
}

void RestoreOwnActions(const OwnActions& saved) {
  for (int sig = 1; sig < NSIG; ++sig)
    if (IgnoredByUser(sig)) sigaction(sig, &saved[sig], nullptr);
}

// Waits for the command. When the user suspends it (Ctrl-Z), this process stops as
// well, so the shell gets the terminal back; on fg the command gets it again.
// Returns its wait status; 0 when it cannot be learnt (the user had SIGCHLD
// ignored, so the command was reaped without one).
int WaitForCommand(pid_t pid, bool ownGroup) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, ownGroup ? WUNTRACED : 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return 0;
    if (!WIFSTOPPED(status)) return status;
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

// What a PATH search that ended so found: no command there (none, or only files
// that may not be run), so the program's own folder is looked in next.
bool NotACommand(int error) { return error == ENOENT || error == EACCES; }

// The program's own command of that name, for a word that names no directory and
// was not found on PATH; empty when there is none.
std::string OwnCommand(const std::string& word) {
  if (gOwnCommandFolder.empty() || word.empty() || word.find('/') != std::string::npos) return {};
  std::string path = gOwnCommandFolder + "/" + word;
  return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

std::vector<char*> CArgv(std::vector<std::string>& args) {
  std::vector<char*> out;
  for (std::string& a : args) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

// Starts the program of args[0] (found on PATH when it names no directory) with
// the attributes a command gets. 0 or the errno of the failure.
int Spawn(std::vector<std::string>& args, bool ownGroup, pid_t& pid) {
  std::vector<char*> argv = CArgv(args);
  posix_spawnattr_t attr;
  int rc = posix_spawnattr_init(&attr);
  if (rc != 0) return rc;
  if (!SpawnAttributes(attr, ownGroup)) {
    rc = EINVAL;
  } else {
    OwnActions saved {};
    IgnoreUserIgnored(saved);
    rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);  // a name with a '/' is a path
    if (std::string own = NotACommand(rc) ? OwnCommand(args[0]) : std::string(); !own.empty()) {
      rc = posix_spawn(&pid, own.c_str(), nullptr, &attr, argv.data(), environ);
    }
    RestoreOwnActions(saved);
  }
  posix_spawnattr_destroy(&attr);
  return rc;
}

// Waits for the started command as its job's foreground, and takes the terminal
// back afterwards. Its wait status.
int WaitAsForeground(pid_t pid, bool ownGroup) {
  gChild = pid;
  if (ownGroup) {
    gChildGroup = pid;
    // Not given the terminal now, it stops at its first use of it and is handed it
    // then, or ended (WaitForCommand).
    (void)GiveTerminalTo(pid);
  }
  const int status = WaitForCommand(pid, ownGroup);
  // Taken back; when the terminal refuses (hung up), its hangup ends the program.
  if (ownGroup) (void)GiveTerminalTo(getpgrp());
  gChildGroup = 0;
  gChild = 0;
  return status;
}

// Replaces the process with the program of argv[0], found as posix_spawnp finds the
// commands of RunInterpreter: a name with a '/' is a path, any other is looked for in
// each directory of PATH in turn (the C library's default path when PATH is unset).
// Never through a shell: a file the kernel cannot run (a script without "#!") fails
// with ENOEXEC, where execvp would hand it to /bin/sh. Returns the errno of the
// failure: EACCES when a file was found but refused, ENOENT when none was found.
int ExecOnPath(std::vector<char*>& argv) {
  const std::string name = argv[0];
  if (name.find('/') != std::string::npos) {
    execv(argv[0], argv.data());
    return errno;
  }
  bool refused = false;
  for (const std::string& dir : PathDirectories(std::getenv("PATH"))) {
    const std::string file = dir + "/" + name;
    execv(file.c_str(), argv.data());
    switch (errno) {
      case EACCES: refused = true; break;
      case ENOENT: case ENOTDIR: case ESTALE: case ENODEV: case ETIMEDOUT: break;
      default: return errno;  // found, and it cannot run (ENOEXEC, say)
    }
  }
  return refused ? EACCES : ENOENT;
}

bool ComspecSet() {
  const char* comspec = std::getenv("COMSPEC");
  return comspec != nullptr && *comspec != '\0';
}

// The name a command line's outcome is told by: its first word.
std::string CommandName(const std::string& line) {
  std::vector<std::string> words = CommandWords(line);
  return words.empty() ? line : words[0];
}

}  // namespace

std::vector<std::string> CommandWords(std::string_view line) {
  std::vector<std::string> words;
  constexpr std::string_view kBlanks = " \t";
  for (std::size_t start = line.find_first_not_of(kBlanks); start != std::string_view::npos;) {
    const std::size_t end = std::min(line.find_first_of(kBlanks, start), line.size());
    words.emplace_back(line.substr(start, end - start));
    start = line.find_first_not_of(kBlanks, end);
  }
  return words;
}

std::vector<std::string> InterpreterArgv(const std::string& line) {
  if (ComspecSet()) return {std::getenv("COMSPEC"), "/C", line};
  return CommandWords(line);
}

CommandOutcome EndOutcome(const std::string& name, int waitStatus) {
  if (WIFSIGNALED(waitStatus)) {
    const int sig = WTERMSIG(waitStatus);
    // Ctrl-C and Ctrl-\ are the user's own way to end a command: not a failure to
    // be told of, as a shell tells none.
    if (sig == SIGINT || sig == SIGQUIT) return {0, 128 + sig, ""};
    return {0, 128 + sig, name + " was ended by signal " + std::to_string(sig) + "."};
  }
  const int status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 0;
  if (status == 0) return {};
  return {0, status, name + " ended with status " + std::to_string(status) + "."};
}

CommandOutcome StartOutcome(const std::string& program, int error, bool isInterpreter) {
  const bool noMemory = error == ENOMEM || error == EAGAIN;
  CommandOutcome out;
  out.code = noMemory ? dos::kOutOfMemory : isInterpreter ? dos::kIllegalFunctionCall : 0;
  out.status = error == ENOENT ? 127 : 126;
  out.failure = isInterpreter ? "The command interpreter " + program : program;
  if (error == ENOENT) {
    if (program.find('/') != std::string::npos) {
      out.failure += " was not found.";
    } else {
      out.failure += " was not found on PATH";
      out.failure += isInterpreter || gOwnCommandFolder.empty() ? "." : " or in " + gOwnCommandFolder + ".";
    }
  } else {
    out.failure += std::string(" cannot be started: ") + std::strerror(error) + ".";
  }
  return out;
}

void SetOwnCommandFolder(const std::string& folder) { gOwnCommandFolder = folder; }

void RememberUserSignals(const sigset_t& handled, const sigset_t& ignored) {
  gHandled = handled;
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

CommandOutcome RunInterpreter(const std::string& line) {
  std::vector<std::string> args = InterpreterArgv(line);
  if (args.empty()) return {};

  // As system() does: the command gets Ctrl-C and Ctrl-\ while we wait.
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  // Under job control the command runs as a job of its own in the foreground, so
  // that ending it reaches everything it started (an interpreter does not always
  // replace itself with the command).
  const bool ownGroup = isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
  pid_t pid = 0;
  CommandOutcome outcome;
  if (const int rc = Spawn(args, ownGroup, pid); rc != 0) {
    outcome = StartOutcome(args[0], rc, ComspecSet());
  } else {
    outcome = EndOutcome(CommandName(line), WaitAsForeground(pid, ownGroup));
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return outcome;
}

CommandOutcome ExecInterpreter(const std::string& line) {
  std::vector<std::string> args = InterpreterArgv(line);
  if (args.empty()) return {};
  std::vector<char*> argv = CArgv(args);
  // The line runs as if typed at the prompt: with the signals the user had, none
  // blocked (the handlers this program installed go by themselves at the exec, and
  // the signals the user had ignored are ignored again).
  if (!IgnoredByUser(SIGPIPE)) signal(SIGPIPE, SIG_DFL);
  OwnActions replaced {};
  IgnoreUserIgnored(replaced);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int failure = ExecOnPath(argv);
  if (std::string own = NotACommand(failure) ? OwnCommand(args[0]) : std::string(); !own.empty()) {
    execv(own.c_str(), argv.data());
    failure = errno;
  }
  RestoreOwnActions(replaced);
  return StartOutcome(args[0], failure, ComspecSet());
}

}  // namespace velomar
