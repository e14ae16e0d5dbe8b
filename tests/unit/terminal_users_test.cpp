// Whose terminal a device is: read from the proc file system's stat lines (here a
// made-up one) and standard inputs.
#include "station/terminal_users.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace velomar::station {
namespace {

TEST(ProcStat, TheControllingTerminalAndTheName) {
  struct Case {
    const char* line;
    bool parsed;
    dev_t terminal;
    const char* name;
  };
  const Case cases[] = {
      {"812 (bash) S 800 812 812 34816 812 4194560", true, ::makedev(136, 0), "bash"},
      {"9 (tmux: server) S 1 9 9 0 -1 4194624", true, 0, "tmux: server"},
      // A name of blanks and parentheses ends at the last parenthesis.
      {"77 (a) b (c)) R 1 77 77 34823 77 0", true, ::makedev(136, 7), "a) b (c)"},
      // The high minor bits: /dev/pts/300 is 136, 300.
      {"5 (sh) S 1 5 5 1083436 5 0", true, ::makedev(136, 300), "sh"},
      {"5 (sh) S 1 5 5 1025 5 0", true, ::makedev(4, 1), "sh"},
      {"5 sh S 1 5 5 1025", false, 0, ""},
      {"5 (sh) S 1 5", false, 0, ""},
  };
  for (const Case& c : cases) {
    dev_t terminal = 99;
    std::string name;
    EXPECT_EQ(ParseProcStat(c.line, &terminal, &name), c.parsed) << c.line;
    if (!c.parsed) continue;
    EXPECT_EQ(terminal, c.terminal) << c.line;
    EXPECT_EQ(name, c.name) << c.line;
  }
}

TEST(TerminalUsers, ASessionsTerminalIsFoundAndAModemProgramsPtyIsNot) {
  char dir[] = "/tmp/velomar-proc.XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string proc = dir;
  auto process = [&](const char* pid, const std::string& stat) {
    ::mkdir((proc + "/" + pid).c_str(), 0700);
    std::ofstream(proc + "/" + pid + "/stat") << stat << "\n";
  };
  process("1", "1 (init) S 0 1 1 0 -1 0");
  process("4242", "4242 (bash) S 1 4242 4242 34821 4242 0");  // /dev/pts/5
  process("self", "not a process");
  ::mkdir((proc + "/selfless").c_str(), 0700);
  const auto found = TerminalUserOf(::makedev(136, 5), "/dev/pts/5", proc);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->pid, 4242);
  EXPECT_EQ(found->name, "bash");
  EXPECT_FALSE(TerminalUserOf(::makedev(136, 6), "/dev/pts/6", proc).has_value());
  // No process at all has "no terminal" (0) as its terminal.
  EXPECT_FALSE(TerminalUserOf(0, "/dev/pts/0", proc).has_value());
  // A program whose standard input is the terminal, without it as its own.
  ::mkdir((proc + "/77").c_str(), 0700);
  ::mkdir((proc + "/77/fd").c_str(), 0700);
  std::ofstream(proc + "/77/stat") << "77 (kissattach) S 1 77 77 0 -1 0\n";
  ASSERT_EQ(::symlink("/dev/pts/6", (proc + "/77/fd/0").c_str()), 0);
  const auto input = TerminalUserOf(::makedev(136, 6), "/dev/pts/6", proc);
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(input->name, "kissattach");
  // A daemon that holds a pty as its controlling terminal and reads elsewhere.
  ::mkdir((proc + "/88").c_str(), 0700);
  ::mkdir((proc + "/88/fd").c_str(), 0700);
  std::ofstream(proc + "/88/stat") << "88 (modem) S 1 88 88 34823 88 0\n";  // /dev/pts/7
  ASSERT_EQ(::symlink("/dev/null", (proc + "/88/fd/0").c_str()), 0);
  EXPECT_FALSE(TerminalUserOf(::makedev(136, 7), "/dev/pts/7", proc).has_value());
  std::system(("rm -rf " + proc).c_str());
}

}  // namespace
}  // namespace velomar::station
