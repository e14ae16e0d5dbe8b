#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
}  // namespace velomar
