#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <string>

#include <map>
#include <sstream>

#include "fixture.h"
#include "host/command_interpreter.h"

namespace velomar {
namespace {

using namespace velomar::testing;

// Sets COMSPEC for one test and puts the old value back.
class ComspecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("COMSPEC")) saved_ = old;
  }
  void TearDown() override {
    if (saved_) {
      setenv("COMSPEC", saved_->c_str(), 1);
    } else {
      unsetenv("COMSPEC");
    }
  }
  std::optional<std::string> saved_;
};

TEST_F(ComspecTest, TheInterpreterIsComspecWithSlashCOrTheShell) {
  unsetenv("COMSPEC");
  EXPECT_EQ(InterpreterArgv("tovik config.1k2"), (std::vector<std::string>{"/bin/sh", "-c", "tovik config.1k2"}));
  setenv("COMSPEC", "", 1);
  EXPECT_EQ(InterpreterArgv("readme"), (std::vector<std::string>{"/bin/sh", "-c", "readme"}));
  setenv("COMSPEC", "/opt/dos/command", 1);
  EXPECT_EQ(InterpreterArgv("readme"), (std::vector<std::string>{"/opt/dos/command", "/C", "readme"}));
}

TEST_F(ComspecTest, CommandsRunAndTheirExitCodeIsNotLookedAt) {
  unsetenv("COMSPEC");
  TempDir dir;
  const std::string marker = dir.File("ran");
  EXPECT_EQ(RunInterpreter("echo \"$0\" > '" + marker + "'; exit 3"), 0);
  EXPECT_EQ(ReadFile(marker), "/bin/sh\n");
  EXPECT_EQ(RunInterpreter("no-such-command-anywhere 2>/dev/null"), 0);  // the shell reports it
}

TEST_F(ComspecTest, AnInterpreterThatCannotStartIsCode5) {
  setenv("COMSPEC", "/no/such/interpreter", 1);
  EXPECT_EQ(RunInterpreter("readme"), kInterpreterFailed);
  EXPECT_EQ(MissingInterpreter(), "/no/such/interpreter");
  setenv("COMSPEC", "no-such-interpreter-on-the-path", 1);
  EXPECT_EQ(MissingInterpreter(), "no-such-interpreter-on-the-path");
  setenv("COMSPEC", "sh", 1);
  EXPECT_EQ(MissingInterpreter(), "");
  unsetenv("COMSPEC");
  EXPECT_EQ(MissingInterpreter(), "");
}

// The signal masks /proc gives for the command: "SigBlk" and "SigIgn" as numbers, bit
// n-1 for signal n.
std::map<std::string, unsigned long long> SignalMasks(const std::string& status) {
  std::map<std::string, unsigned long long> masks;
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    for (const char* name : {"SigBlk", "SigIgn"}) {
      if (line.rfind(std::string(name) + ":", 0) == 0) masks[name] = std::stoull(line.substr(7), nullptr, 16);
    }
  }
  return masks;
}

bool Has(unsigned long long mask, int sig) { return (mask >> (sig - 1)) & 1; }

// A command runs with the signals the user had: whatever this program catches,
// ignores or blocks for itself (Ctrl-C and Ctrl-\ are ignored while it waits) is
// back at its default, nothing is blocked, and what the user had ignored when the
// program started stays ignored.
TEST_F(ComspecTest, CommandsStartWithTheSignalsTheUserHad) {
  unsetenv("COMSPEC");
  TempDir dir;
  const std::string status = dir.File("status");

  struct sigaction ignore {}, catchIt {}, oldHup {}, oldUsr1 {}, oldTerm {}, oldPipe {};
  ignore.sa_handler = SIG_IGN;
  catchIt.sa_handler = [](int) {};
  sigaction(SIGHUP, &ignore, &oldHup);  // as nohup would start the program
  sigset_t userIgnored;
  sigemptyset(&userIgnored);
  sigaddset(&userIgnored, SIGHUP);
  RememberUserSignals(userIgnored);
  sigaction(SIGPIPE, &ignore, &oldPipe);  // what the program does for itself
  sigaction(SIGTERM, &catchIt, &oldTerm);
  sigaction(SIGUSR1, &catchIt, &oldUsr1);
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  sigaddset(&blocked, SIGWINCH);
  sigprocmask(SIG_BLOCK, &blocked, &old);

  // The shell replaces itself with the command, which reads its own masks: a shell
  // that forked would block its signals for a moment around the fork.
  EXPECT_EQ(RunInterpreter("exec cat /proc/self/status > '" + status + "'"), 0);

  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGHUP, &oldHup, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGUSR1, &oldUsr1, nullptr);
  sigemptyset(&userIgnored);
  RememberUserSignals(userIgnored);

  auto masks = SignalMasks(ReadFile(status));
  ASSERT_EQ(masks.size(), 2u) << ReadFile(status);
  EXPECT_EQ(masks["SigBlk"], 0u) << "no signal blocked";
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGTSTP})
    EXPECT_FALSE(Has(masks["SigIgn"], sig)) << "signal " << sig << " must not be ignored";
  EXPECT_TRUE(Has(masks["SigIgn"], SIGHUP)) << "the user's own ignored SIGHUP stays";
}

}  // namespace
}  // namespace velomar
