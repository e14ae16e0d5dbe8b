// The error courses on the real file system: restart, redo after a read-only file,
// the end after a write-protected disk, and skipping everything else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/text_file.h"
#include "core/transfers.h"
#include "core/writers.h"
#include "flow/error_recovery.h"
#include "flow_fixture.h"
#include "settings/settings_file.h"

namespace velomar {
namespace {

using namespace velomar::testing;

// Answers the setup dialogue: port 3, callsign pa3abc, the default directory. The
// first key comes after `delayMs`, so a second dialogue's answers are not swallowed
// by the pauses of the first one's writing.
void AnswerDialogue(ProgramRun& m, uint64_t delayMs = 100) {
  m.adapter.Key(CharKey('3'), delayMs);
  m.adapter.Type("pa3abc");
  m.adapter.Key(kEnter);
  m.adapter.Key(kEnter);
}

// Esc for the menu, late enough not to cut the pause of "Writing configurationfiles...".
void LeaveMenu(ProgramRun& m) { m.adapter.Key(kEsc, 20000); }

void MakeReadOnly(const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0444), 0); }
// Counts the waits at which some row begins with `text`.
void CountShown(ProgramRun& m, const std::string& text, int& count) {
  m.adapter.onWait = [&m, text, &count] {
    for (int r = 1; r <= 25; ++r)
      if (m.Row(r).rfind(text, 0) == 0) ++count;
  };
}
bool Writable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

const std::string kNewSettings = SettingsFile(" 3 ", "PA3ABC", "C:\\GP", "GP286");

TEST(ErrorCourses, FirstStartWritesAllThreeFilesThroughTheDialogue) {
  ProgramRun m;
  m.GpFiles();
  AnswerDialogue(m);
  LeaveMenu(m);
  m.Run();
  EXPECT_EQ(ReadFile(m.dir_("velomar.cfg")), kNewSettings);
  std::string gp = ReadFile(m.dir_(kConfig1200));
  EXPECT_NE(gp.find("MyCall = PA3ABC,PA3ABC,PA3ABC-1,PA3ABC-2,PA3ABC\r\nSerNr = 3\r\n"), std::string::npos);
  EXPECT_EQ(ReadFile(m.dir_(kConfig9600)), gp);
  EXPECT_EQ(m.adapter.beeps(), 1);  // the missing settings file
}

TEST(ErrorCourses, ReadOnlyFileIsFixedAndItsWriterRedone) {
  for (const char* name : {kConfig1200, kConfig9600, "velomar.cfg"}) {
    ProgramRun m;
    m.GpFiles();
    m.Settings("0");
    MakeReadOnly(m.dir_(name));
    std::string message;
    m.adapter.onWait = [&] {
      for (int r = 1; r <= 25; ++r)
        if (m.Row(r).find("Files are set as 'read-only'! Trying to fix it....") == 0) message = m.Row(r);
    };
    AnswerDialogue(m);
    LeaveMenu(m);
    m.Run();
    SCOPED_TRACE(name);
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(Writable(m.dir_(name)));
    EXPECT_EQ(ReadFile(m.dir_("velomar.cfg")), kNewSettings);
    EXPECT_NE(ReadFile(m.dir_(kConfig9600)).find("SerNr = 3\r\n"), std::string::npos);
    EXPECT_EQ(m.program.state.lastError, 75);
    EXPECT_EQ(m.program.state.writePhase, 0);
  }
}

TEST(ErrorCourses, FileThatStaysRefusedIsRetriedABoundedNumberOfTimes) {
  ProgramRun m;
  m.GpFiles();
  m.Settings("0");
  MakeReadOnly(m.dir_(kConfig1200));
  int fixes = 0;
  m.fs.fault = [&](Op op, const std::string&) {
    if (op == Op::Chmod) ++fixes;
    return op == Op::Chmod ? EPERM : 0;  // the medium refuses the change
  };
  AnswerDialogue(m);         // the first dialogue; then back at the restart point,
  AnswerDialogue(m, 60000);  // the port text is still invalid: the dialogue again, no writing
  LeaveMenu(m);
  m.Run();
  EXPECT_EQ(m.adapter.keysLeft(), 0u);  // both dialogues ran, and the menu after them
  EXPECT_EQ(m.Text(6, 1, 28), "Thank you for using VELOMAR!");
  EXPECT_EQ(fixes, 1 + kMaxWriterRedos);
  EXPECT_EQ(ReadFile(m.dir_(kConfig1200)), GpConfig());
  EXPECT_EQ(ReadFile(m.dir_("velomar.cfg")), SettingsFile("0", "PA3XYZ", "C:\\GP", "GP286"));
}

TEST(ErrorCourses, WriteProtectedDiskShowsBothMessagesAndEnds) {
  ProgramRun m;
  m.GpFiles();
  m.Settings("0");
  m.fs.fault = [](Op op, const std::string& path) {
    return op == Op::Open && path.find(".new") != std::string::npos ? EROFS : 0;
  };
  std::string warning;
  m.adapter.onWait = [&] {
    for (int r = 1; r <= 25; ++r)
      if (m.Row(r).find("Error. Disk write-protected.") == 0) warning = m.Row(r);
  };
  AnswerDialogue(m);
  m.Run();
  const std::string first = "Error. Disk write-protected. Are you running the program from a CD-ROM?";
  const std::string second = "Please install the program on your harddisk in the GP directory.";
  EXPECT_EQ(warning, first + std::string(80 - first.size(), ' '));
  EXPECT_EQ(m.Row(1), second + std::string(80 - second.size(), ' '));
  EXPECT_EQ(m.Attr(1, 1), 0x07);
  EXPECT_EQ(m.program.state.lastError, 70);
  EXPECT_EQ(ReadFile(m.dir_(kConfig1200)), GpConfig());
  EXPECT_EQ(m.adapter.beeps(), 1);
}

TEST(ErrorCourses, FullDiskOrIoErrorIsSkippedAndLeavesTheOldFile) {
  for (int error : {ENOSPC, EIO}) {
    for (Op op : {Op::Write, Op::Fsync, Op::Rename}) {
      ProgramRun m;
      m.GpFiles();
      m.Settings("0");
      m.fs.fault = [&](Op o, const std::string& path) {
        return o == op && path.find("config.1k2") != std::string::npos ? error : 0;
      };
      AnswerDialogue(m);
      LeaveMenu(m);
      m.Run();
      SCOPED_TRACE(std::to_string(error) + " at op " + std::to_string(static_cast<int>(op)));
      EXPECT_EQ(ReadFile(m.dir_(kConfig1200)), GpConfig());       // untouched
      EXPECT_NE(ReadFile(m.dir_(kConfig9600)), GpConfig());       // rewritten
      EXPECT_EQ(ReadFile(m.dir_("velomar.cfg")), kNewSettings);  // written after
      EXPECT_EQ(m.program.state.lastError, error == ENOSPC ? 61 : 57);
    }
  }
}

TEST(ErrorCourses, MissingGpFileAbandonsTheRewriteAndTheSettingsFile) {
  ProgramRun m;
  WriteFile(m.dir_(kConfig1200), GpConfig());  // config.9k6 missing
  m.Settings("0");
  AnswerDialogue(m);
  AnswerDialogue(m, 20000);  // the restart point runs the dialogue again; it writes nothing
  LeaveMenu(m);
  m.Run();
  EXPECT_EQ(m.adapter.keysLeft(), 0u);  // both dialogues ran, and the menu after them
  EXPECT_EQ(m.Text(6, 1, 28), "Thank you for using VELOMAR!");
  EXPECT_NE(ReadFile(m.dir_(kConfig1200)), GpConfig());  // rewritten before the failure
  EXPECT_FALSE(Exists(m.dir_(kConfig9600)));
  EXPECT_EQ(ReadFile(m.dir_("velomar.cfg")), SettingsFile("0", "PA3XYZ", "C:\\GP", "GP286"));
  EXPECT_EQ(m.adapter.beeps(), 1);
  EXPECT_EQ(m.program.state.lastError, 10);
}

TEST(ErrorCourses, FailedOpenThatIsSkippedIsFollowedBy52) {
  ProgramRun m;
  m.Settings(" 2 ");
  m.GpFiles();
  bool failed = false;
  m.fs.fault = [&](Op op, const std::string& path) {
    if (op == Op::Open && path.find("config.1k2") != std::string::npos && !failed) {
      failed = true;
      return ENXIO;  // drive not ready: skipped
    }
    return 0;
  };
  for (int i = 0; i < 5; ++i) m.adapter.Key(kDown);
  m.adapter.Key(kEnter);  // View Settings
  LeaveMenu(m);
  m.Run();
  EXPECT_TRUE(failed);
  EXPECT_EQ(m.adapter.beeps(), 1);
  EXPECT_EQ(m.program.state.lastError, 10);
}

TEST(ErrorCourses, AFailureInsideTheHandlerStopsWithAReport) {
  ProgramRun m;
  m.GpFiles();
  m.Settings("0");
  MakeReadOnly(m.dir_("velomar.cfg"));
  m.fs.fault = [](Op op, const std::string&) { return op == Op::List ? EIO : 0; };
  AnswerDialogue(m);
  try {
    m.Run();
    FAIL() << "expected the program to stop";
  } catch (const FatalFailure& f) {
    EXPECT_EQ(f.code, 57);
    EXPECT_NE(f.report.find("inside the error handler"), std::string::npos);
  }
}

TEST(ErrorCourses, SkippedFailureInAWriterClearsWritePhaseSoALater75Restarts) {
  ProgramRun m;
  m.GpFiles();
  m.Settings("0");
  MakeReadOnly(m.dir_(kConfig9600));
  m.fs.fault = [](Op op, const std::string& path) {
    return op == Op::Write && path.find("config.1k2") != std::string::npos ? ENOSPC : 0;
  };
  AnswerDialogue(m);
  AnswerDialogue(m, 60000);  // at the restart point the port is still invalid
  LeaveMenu(m);
  m.Run();
  EXPECT_EQ(m.adapter.keysLeft(), 0u);  // both dialogues ran, and the menu after them
  EXPECT_EQ(m.Text(6, 1, 28), "Thank you for using VELOMAR!");
  EXPECT_EQ(ReadFile(m.dir_(kConfig9600)), GpConfig());  // not redone: restarted instead
  EXPECT_EQ(ReadFile(m.dir_("velomar.cfg")), SettingsFile("0", "PA3XYZ", "C:\\GP", "GP286"));
}

// A refusal by the directory (no new file may be made in it) is no read-only file:
// the file, which may be written, is written in place and the save succeeds.
TEST(ErrorCourses, DirectoryThatTakesNoNewFileGetsTheFilesWrittenInPlace) {
  ProgramRun m;
  m.GpFiles();
  m.Settings("0");
  m.fs.fault = [](Op o, const std::string& path) {
    return o == Op::Open && path.find(".new") != std::string::npos ? EACCES : 0;
  };
  int messages = 0;
  CountShown(m, "Files are set as 'read-only'!", messages);
  AnswerDialogue(m);
  LeaveMenu(m);
  m.Run();
  EXPECT_EQ(messages, 0);
  EXPECT_EQ(m.adapter.beeps(), 0);
  EXPECT_EQ(ReadFile(m.dir_("velomar.cfg")), kNewSettings);
  EXPECT_NE(ReadFile(m.dir_(kConfig1200)).find("SerNr = 3\r\n"), std::string::npos);
  EXPECT_NE(ReadFile(m.dir_(kConfig9600)).find("SerNr = 3\r\n"), std::string::npos);
  EXPECT_EQ(m.program.state.lastError, 0);
}

TEST(ErrorCourses, RefusedAccessAtAnyWriteStepIsTheReadOnlyCourse) {
  for (Op op : {Op::Write, Op::Fsync, Op::Rename}) {
    ProgramRun m;
    m.GpFiles();
    m.Settings("0");
    m.fs.fault = [&](Op o, const std::string& path) {
      if (o != op || path.find("config.1k2") == std::string::npos) return 0;
      if (o == Op::Open && path.find(".new") == std::string::npos) return 0;  // reading is fine
      return EACCES;
    };
    int messages = 0, given = 0;
    m.adapter.onWait = [&] {
      for (int r = 1; r <= 25; ++r) {
        if (m.Row(r).rfind("Files are set as 'read-only'! Trying to fix it....", 0) == 0) ++messages;
        if (m.Row(r).rfind(" config.1k2 cannot be written! Nothing was saved.", 0) == 0 && m.Attr(r, 2) == 0x49) ++given;
      }
    };
    AnswerDialogue(m);
    AnswerDialogue(m, 60000);  // back at the restart point: the dialogue again, no writing
    LeaveMenu(m);
    m.Run();
    SCOPED_TRACE(static_cast<int>(op));
    // Each try, and the notice that the fix could not help.
    EXPECT_EQ(m.adapter.beeps(), 2 + kMaxWriterRedos);
    EXPECT_GE(messages, 1 + kMaxWriterRedos);
    EXPECT_GT(given, 0);
    EXPECT_TRUE(m.program.state.saveIncomplete);
    EXPECT_EQ(ReadFile(m.dir_(kConfig1200)), GpConfig());
    EXPECT_EQ(ReadFile(m.dir_(kConfig9600)), GpConfig());
    EXPECT_EQ(ReadFile(m.dir_("velomar.cfg")), SettingsFile("0", "PA3XYZ", "C:\\GP", "GP286"));
    EXPECT_EQ(m.adapter.keysLeft(), 0u);
  }
}

}  // namespace
}  // namespace velomar
