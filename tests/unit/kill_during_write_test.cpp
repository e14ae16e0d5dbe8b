// A process killed while it writes: a child rewrites the GP configuration files and
// the settings file again and again until it is killed at a random moment; each of
// the three files must then hold exactly its old or exactly its new content.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "flow/error_recovery.h"
#include "flow_fixture.h"
#include "settings/settings_file.h"

namespace velomar {
namespace {

using namespace velomar::testing;

// The settings every child writes; they differ from those in the old files.
void UseNewSettings(Program& p) {
  InstallErrorRecovery(p);
  p.settings() = Settings{" 3 ", 3, "PA3NEW", "D:\\RADIO\\GP", "GP286"};
}

// Old GP files large enough that writing one takes more than a moment.
std::string OldGpFile(const std::string& baud) {
  std::string bytes = GpConfig();
  for (int i = 0; i < 200; ++i) bytes += "; " + baud + " comment line " + std::to_string(i) + std::string(200, '.') + "\r\n";
  return bytes;
}

const char* const kFiles[] = {kConfig1200, kConfig9600, kSettingsFileName};

TEST(KillDuringWrite, EachFileIsTheOldOrTheNewOne) {
  const std::string old[] = {OldGpFile("1200"), OldGpFile("9600"), SettingsFile("0", "PA3OLD", "C:\\GP", "GP286")};

  // What the writers make of the old files, found by letting them finish once.
  std::string fresh[3];
  {
    Machine m;
    for (int i = 0; i < 3; ++i) WriteFile(m.dir.File(kFiles[i]), old[i]);
    UseNewSettings(m.program);
    RewriteGpConfig(m.program);
    WriteSettingsFile(m.program);
    for (int i = 0; i < 3; ++i) fresh[i] = ReadFile(m.dir.File(kFiles[i]));
  }
  for (int i = 0; i < 3; ++i) ASSERT_NE(fresh[i], old[i]) << kFiles[i];

  // One directory for all rounds: what a killed writer leaves behind is there for
  // the next one, as after repeated crashes in the same GP directory.
  Machine m;
  UseNewSettings(m.program);
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> delayUs(0, 25000);
  constexpr int kRounds = 250;
  int oldSeen[3] = {}, newSeen[3] = {};
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < 3; ++i) WriteFile(m.dir.File(kFiles[i]), old[i]);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      char byte = 1;
      if (write(ready[1], &byte, 1) != 1) _exit(4);
      try {
        for (int n = 0; n < 100000; ++n) {
          RewriteGpConfig(m.program);
          WriteSettingsFile(m.program);
        }
      } catch (...) {
        _exit(3);  // a writer failed: the parent sees an exit instead of the kill
      }
      _exit(2);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(delayUs(rng)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "round " << round << ": the writer ended by itself with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    for (int i = 0; i < 3; ++i) {
      std::string now = ReadFile(m.dir.File(kFiles[i]));
      ASSERT_TRUE(now == old[i] || now == fresh[i])
          << "round " << round << ": " << kFiles[i] << " is neither old nor new (" << now.size() << " bytes)";
      ++(now == old[i] ? oldSeen[i] : newSeen[i]);
    }
  }
  for (int i = 0; i < 3; ++i)
    std::cout << "[ info     ] " << kFiles[i] << ": old " << oldSeen[i] << ", new " << newSeen[i] << "\n";

  // A writer that is left to finish in that directory writes all three files.
  RewriteGpConfig(m.program);
  WriteSettingsFile(m.program);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFile(m.dir.File(kFiles[i])), fresh[i]) << kFiles[i];
}

}  // namespace
}  // namespace velomar
