#include <gtest/gtest.h>

#include <signal.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "fixture.h"
#include "host/command_interpreter.h"
#include "host/dos_errors.h"

namespace velomar {

// Outcomes compare and print whole in the tests.
bool operator==(const CommandOutcome& a, const CommandOutcome& b) {
  return a.code == b.code && a.status == b.status && a.failure == b.failure;
}
std::ostream& operator<<(std::ostream& out, const CommandOutcome& o) {
  return out << "{code " << o.code << ", status " << o.status << ", '" << o.failure << "'}";
}

namespace {

using namespace velomar::testing;

// A command line is split at blanks only: every other character, shell syntax
// included, belongs to its word.
TEST(CommandWordsTest, SplitAtBlanksOnly) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"talux -2 GP286", {"talux", "-2", "GP286"}},
      {"  tovik   config.1k2  ", {"tovik", "config.1k2"}},
      {"readme\tnow", {"readme", "now"}},
      {"talux -1 ;sh x", {"talux", "-1", ";sh", "x"}},
      {"talux -1 $(id)", {"talux", "-1", "$(id)"}},
      {"a `b` c|d e>f <g &h *?~ 'i j' \"k\"",
       {"a", "`b`", "c|d", "e>f", "<g", "&h", "*?~", "'i", "j'", "\"k\""}},
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandWords(c.line), c.words) << "line '" << c.line << "'";
}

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
  // An executable shell script in the test's directory; its path.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir_.File(name);
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  std::optional<std::string> saved_;
  TempDir dir_;
};

TEST_F(ComspecTest, TheLineIsComspecWithSlashCOrItsOwnWords) {
  unsetenv("COMSPEC");
  EXPECT_EQ(InterpreterArgv("tovik config.1k2"), (std::vector<std::string>{"tovik", "config.1k2"}));
  EXPECT_EQ(InterpreterArgv("   "), std::vector<std::string>{});
  setenv("COMSPEC", "", 1);
  EXPECT_EQ(InterpreterArgv("readme"), (std::vector<std::string>{"readme"}));
  setenv("COMSPEC", "/opt/dos/command", 1);
  EXPECT_EQ(InterpreterArgv("tovik a;b"), (std::vector<std::string>{"/opt/dos/command", "/C", "tovik a;b"}));
}

// How a command's end and a failed start are told: the status a shell would give,
// one line for the user, and the interpreter's codes only for the interpreter (or
// a lack of memory).
TEST(CommandOutcomeTest, EndsAndFailedStarts) {
  EXPECT_EQ(EndOutcome("tovik", 0), CommandOutcome{});
  EXPECT_EQ(EndOutcome("tovik", 2 << 8), (CommandOutcome{0, 2, "tovik ended with status 2."}));
  EXPECT_EQ(EndOutcome("readme", SIGKILL), (CommandOutcome{0, 128 + SIGKILL, "readme was ended by signal 9."}));
  EXPECT_EQ(EndOutcome("readme", SIGINT), (CommandOutcome{0, 128 + SIGINT, ""}));  // the user's Ctrl-C
  EXPECT_EQ(EndOutcome("readme", SIGQUIT), (CommandOutcome{0, 128 + SIGQUIT, ""}));

  struct Case {
    const char* program;
    int error;
    bool interpreter;
    CommandOutcome outcome;
  };
  const Case cases[] = {
      {"tovik", ENOENT, false, {0, 127, "tovik was not found on PATH."}},
      {"/opt/gp/tovik", ENOENT, false, {0, 127, "/opt/gp/tovik was not found."}},
      {"tovik", EACCES, false, {0, 126, "tovik cannot be started: Permission denied."}},
      {"tovik", ENOMEM, false, {dos::kOutOfMemory, 126, "tovik cannot be started: Cannot allocate memory."}},
      {"/dos/command", ENOENT, true, {dos::kIllegalFunctionCall, 127, "The command interpreter /dos/command was not found."}},
      {"command", EACCES, true,
       {dos::kIllegalFunctionCall, 126, "The command interpreter command cannot be started: Permission denied."}},
      {"command", EAGAIN, true,
       {dos::kOutOfMemory, 126, "The command interpreter command cannot be started: " + std::string(std::strerror(EAGAIN)) + "."}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StartOutcome(c.program, c.error, c.interpreter), c.outcome) << c.program << " errno " << c.error;
}

// Without COMSPEC the first word runs with the others as its arguments, exactly as
// they stand: no shell reads the line, so nothing in it runs and no file is made.
TEST_F(ComspecTest, NoShellReadsTheLine) {
  unsetenv("COMSPEC");
  const std::string args = dir_.File("args");
  const std::string show = Script("show", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + args + "'\n");
  // Run in the test's directory, where a shell would have made its files.
  char* before = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  const CommandOutcome outcome = RunInterpreter(show + " -1 ;touch x $(touch y) `touch z` |touch w >v <u &t *");
  EXPECT_EQ(chdir(before), 0);
  std::free(before);
  EXPECT_EQ(outcome, CommandOutcome{});
  EXPECT_EQ(ReadFile(args), "[-1][;touch][x][$(touch][y)][`touch][z`][|touch][w][>v][<u][&t][*]");
  for (const char* made : {"x", "y", "z", "w", "v", "t"}) EXPECT_FALSE(Exists(dir_.File(made))) << made;
}

TEST_F(ComspecTest, ACommandThatFailsOrIsNotFoundSaysSo) {
  unsetenv("COMSPEC");
  const std::string failing = Script("failing", "exit 3\n");
  EXPECT_EQ(RunInterpreter(failing + " now"), (CommandOutcome{0, 3, failing + " ended with status 3."}));
  EXPECT_EQ(RunInterpreter("no-such-command-anywhere a"),
            (CommandOutcome{0, 127, "no-such-command-anywhere was not found on PATH."}));
  EXPECT_EQ(RunInterpreter("  "), CommandOutcome{});  // nothing to run
}

TEST_F(ComspecTest, ComspecRunsTheLineAndAMissingOneIsCode5) {
  const std::string args = dir_.File("args");
  setenv("COMSPEC", Script("command", "printf '[%s]' \"$@\" > '" + args + "'\nexit 4\n").c_str(), 1);
  EXPECT_EQ(RunInterpreter("tovik a;b"), (CommandOutcome{0, 4, "tovik ended with status 4."}));
  EXPECT_EQ(ReadFile(args), "[/C][tovik a;b]");
  setenv("COMSPEC", "/no/such/interpreter", 1);
  EXPECT_EQ(RunInterpreter("readme"),
            (CommandOutcome{dos::kIllegalFunctionCall, 127, "The command interpreter /no/such/interpreter was not found."}));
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
  const std::string status = dir_.File("status");

  struct sigaction ignore {}, catchIt {}, oldHup {}, oldUsr1 {}, oldTerm {}, oldPipe {};
  ignore.sa_handler = SIG_IGN;
  catchIt.sa_handler = [](int) {};
  sigaction(SIGHUP, &ignore, &oldHup);  // as nohup would start the program
  sigset_t handled, userIgnored;
  sigemptyset(&handled);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGTSTP}) sigaddset(&handled, sig);
  sigemptyset(&userIgnored);
  sigaddset(&userIgnored, SIGHUP);
  RememberUserSignals(handled, userIgnored);
  sigaction(SIGPIPE, &ignore, &oldPipe);  // what the program does for itself
  sigaction(SIGTERM, &catchIt, &oldTerm);
  sigaction(SIGUSR1, &catchIt, &oldUsr1);
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  sigaddset(&blocked, SIGWINCH);
  sigprocmask(SIG_BLOCK, &blocked, &old);

  // The script's shell replaces itself with the command, which reads its own masks:
  // a shell that forked would block its signals for a moment around the fork.
  const std::string cat = Script("cat-status", "exec cat /proc/self/status > \"$1\"\n");
  EXPECT_EQ(RunInterpreter(cat + " " + status), CommandOutcome{});

  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGHUP, &oldHup, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGUSR1, &oldUsr1, nullptr);
  sigemptyset(&userIgnored);
  RememberUserSignals(handled, userIgnored);

  auto masks = SignalMasks(ReadFile(status));
  ASSERT_EQ(masks.size(), 2u) << ReadFile(status);
  EXPECT_EQ(masks["SigBlk"], 0u) << "no signal blocked";
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGTSTP})
    EXPECT_FALSE(Has(masks["SigIgn"], sig)) << "signal " << sig << " must not be ignored";
  EXPECT_TRUE(Has(masks["SigIgn"], SIGHUP)) << "the user's own ignored SIGHUP stays";
}

}  // namespace
}  // namespace velomar
