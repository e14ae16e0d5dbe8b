#include "platform/command_interpreter.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/pc.h"

extern char** environ;

namespace velomar {
namespace {

volatile sig_atomic_t gChild = 0;

std::vector<char*> CArgv(std::vector<std::string>& args) {
  std::vector<char*> out;
  for (std::string& a : args) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

int RunningChild() { return gChild; }

std::string MissingInterpreter() {
  const std::string program = InterpreterArgv("")[0];
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? "" : program;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (::access(((dir.empty() ? "." : dir) + "/" + program).c_str(), X_OK) == 0) return "";
    start = end + 1;
  }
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

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  int rc = args[0].find('/') == std::string::npos ? posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ)
                                                  : posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  int result = 0;
  if (rc != 0) {
    result = (rc == ENOMEM || rc == EAGAIN) ? kInterpreterNoMemory : kInterpreterFailed;
  } else {
    gChild = pid;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    gChild = 0;
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return result;
}

void ExecInterpreter(const std::string& line) {
  std::vector<std::string> args = InterpreterArgv(line);
  std::vector<char*> argv = CArgv(args);
  if (args[0].find('/') == std::string::npos) {
    execvp(argv[0], argv.data());
  } else {
    execv(argv[0], argv.data());
  }
}

}  // namespace velomar
