// The settings file velomar.cfg, and the text-file channel it is read and written
// through: the reading rules for line ends, NUL and Ctrl-Z, the failure codes, and
// the crash-safe writing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "core/text_rules.h"
#include "core/transfers.h"
#include "core/writers.h"
#include "flow/error_recovery.h"
#include "flow_fixture.h"
#include "host/dos_errors.h"
#include "settings/settings_file.h"

namespace velomar {
namespace {

using namespace velomar::testing;

// A machine with the real error handler installed, recording every code it meets.
struct SettingsMachine : Machine {
  std::vector<int> codes;
  SettingsMachine() {
    InstallErrorRecovery(program);
    program.errorHandler = [this](Program& p, int code) {
      codes.push_back(code);
      OnError(p, code);
    };
  }
  std::string path() const { return dir.File(kSettingsFileName); }
};

// ---------------------------------------------------------------- writing

TEST(SettingsFileWrite, ThirteenLinesByteForByte) {
  SettingsMachine m;
  Settings& s = m.program.settings();
  s.comPort = 3;
  s.callsign = "PA3ABC";
  s.gpDirectory = "D:\\RADIO\\GP";
  s.gpExecutable = "gp386.exe";
  int16_t phaseWhileWriting = -1;
  m.fs.fault = [&](Op op, const std::string& path) {
    if (op == Op::Open && path.find(".new") != std::string::npos) phaseWhileWriting = m.program.state.writePhase;
    return 0;
  };
  WriteSettingsFile(m.program);
  const std::string expected =
      ";VELOMAR config\r\n"
      ";Serial com-port selection\r\n"
      ";valid are com-port 1, 2, 3 or 4.\r\n"
      " 3 \r\n"
      ";\r\n"
      ";Your Callsign\r\n"
      "PA3ABC\r\n"
      ";\r\n"
      ";Graphic Packet directory (default C:\\GP)\r\n"
      "D:\\RADIO\\GP\r\n"
      ";\r\n"
      ";GP-executable filename (default GP286)\r\n"
      "gp386.exe\r\n";
  EXPECT_EQ(ReadFile(m.path()), expected);
  EXPECT_EQ(phaseWhileWriting, 2);
  EXPECT_EQ(m.program.state.writePhase, 0);
  EXPECT_TRUE(m.codes.empty());
  EXPECT_FALSE(m.disk.IsOpen());
}

TEST(SettingsFileWrite, ReplacesAnExistingFileAndKeepsItsPermissions) {
  SettingsMachine m;
  WriteFile(m.path(), std::string(5000, 'x'));
  ASSERT_EQ(chmod(m.path().c_str(), 0640), 0);
  m.program.settings() = Settings{"", 1, "ABC", "C:\\GP", ""};
  WriteSettingsFile(m.program);
  EXPECT_EQ(ReadFile(m.path()), SettingsFile(" 1 ", "ABC", "C:\\GP", ""));
  struct stat st {};
  ASSERT_EQ(stat(m.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(SettingsFileWrite, WhatIsWrittenReadsBackTheSame) {
  for (int16_t port : {int16_t{1}, int16_t{2}, int16_t{3}, int16_t{4}}) {
    SettingsMachine m;
    m.program.settings() = Settings{"", port, "PA3ABC-12", "E:\\PROGS\\GP", "GP286.EXE"};
    WriteSettingsFile(m.program);
    m.program.settings() = Settings{};
    LoadSettingsFile(m.program);
    const Settings& s = m.program.settings();
    EXPECT_EQ(s.portText, ListFormat(port));
    EXPECT_EQ(NumericValue(s.portText), port);
    EXPECT_EQ(s.callsign, "PA3ABC-12");
    EXPECT_EQ(s.gpDirectory, "E:\\PROGS\\GP");
    EXPECT_EQ(s.gpExecutable, "GP286.EXE");
    EXPECT_TRUE(m.codes.empty());
  }
}

// A read-only settings file is made writable and written again; when the fix does
// not take, the write is tried a bounded number of times and then given up for the
// restart point, the old file untouched.
TEST(SettingsFileWrite, ReadOnlyFileIsRefusedEvenForRootAndRetriedABoundedNumberOfTimes) {
  SettingsMachine m;
  const std::string old = SettingsFile(" 2 ", "OLD", "C:\\GP", "GP286");
  WriteFile(m.path(), old);
  ASSERT_EQ(chmod(m.path().c_str(), 0444), 0);
  m.fs.fault = [](Op op, const std::string&) { return op == Op::Chmod ? EPERM : 0; };
  m.program.settings() = Settings{"", 3, "NEW", "C:\\GP", "GP286"};
  EXPECT_THROW(RunWriter(m.program, kSettingsWriter), RestartPointTransfer);
  EXPECT_EQ(m.codes, std::vector<int>(1 + kMaxWriterRedos, 75));
  EXPECT_EQ(ReadFile(m.path()), old);
  EXPECT_EQ(m.adapter.beeps(), 2 + kMaxWriterRedos);  // each try, and the notice after the last

  m.fs.fault = [](Op, const std::string&) { return 0; };  // now the fix takes
  m.codes.clear();
  RunWriter(m.program, kSettingsWriter);
  EXPECT_EQ(m.codes, std::vector<int>{75});
  EXPECT_EQ(ReadFile(m.path()), SettingsFile(" 3 ", "NEW", "C:\\GP", "GP286"));
  EXPECT_EQ(m.program.state.writePhase, 0);
}

// ---------------------------------------------------------------- reading

struct ReadCase {
  const char* name;
  std::string file;
  Settings want;  // the four texts read; comPort is not looked at
  int pastEnd;    // reads that failed with code 62
};

TEST(SettingsFileRead, LinesAreTakenByPositionExactlyAsTheyStand) {
  const std::string written = SettingsFile(" 2 ", "PA3XYZ", "C:\\GP", "GP286");
  const ReadCase cases[] = {
      {"as written", written, {" 2 ", 0, "PA3XYZ", "C:\\GP", "GP286"}, 0},
      {"other comment lines",
       "x\r\n\r\n,a,b,c,\r\n4\r\nport line above\r\n;\r\n  pa3 xyz  \r\n\r\n\r\n d:\\gp \r\n,\r\n\r\n gp 286 \r\n",
       {"4", 0, "  pa3 xyz  ", " d:\\gp ", " gp 286 "}, 0},
      {"values with commas and blanks", SettingsFile("3.5", "a, b", " ", ""), {"3.5", 0, "a, b", " ", ""}, 0},
      {"extra lines ignored", written + "MORE\r\nLINES\r\n", {" 2 ", 0, "PA3XYZ", "C:\\GP", "GP286"}, 0},
      {"last line without line end", written.substr(0, written.size() - 2), {" 2 ", 0, "PA3XYZ", "C:\\GP", "GP286"}, 0},
      {"four lines", "a\r\nb\r\nc\r\n 1 \r\n", {" 1 ", 0, "", "", ""}, 9},
      {"eight lines", "a\r\nb\r\nc\r\n 4 \r\n;\r\n;\r\ncall\r\n;\r\n", {" 4 ", 0, "call", "", ""}, 5},
      {"empty file", "", {"", 0, "", "", ""}, 13},
      {"Ctrl-Z after line 7", "a\r\nb\r\nc\r\n 1 \r\n;\r\n;\r\nCALL\r\n\x1a;\r\n;\r\nDIR\r\n", {" 1 ", 0, "CALL", "", ""}, 6},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsMachine m;
    WriteFile(m.path(), c.file);
    LoadSettingsFile(m.program);
    const Settings& s = m.program.settings();
    EXPECT_EQ(s.portText, c.want.portText);
    EXPECT_EQ(s.callsign, c.want.callsign);
    EXPECT_EQ(s.gpDirectory, c.want.gpDirectory);
    EXPECT_EQ(s.gpExecutable, c.want.gpExecutable);
    EXPECT_EQ(m.codes, std::vector<int>(static_cast<std::size_t>(c.pastEnd), 62));
    EXPECT_EQ(m.program.state.lastError, c.pastEnd ? 62 : 0);
    EXPECT_FALSE(m.disk.IsOpen());
    EXPECT_EQ(m.adapter.beeps(), 0);
  }
}

// A read that fails leaves its field as it was: a short file keeps what the fields
// held before.
TEST(SettingsFileRead, FieldsOfMissingLinesKeepTheirValues) {
  SettingsMachine m;
  m.program.settings() = Settings{"9", 0, "KEEP", "KEEP\\DIR", "KEEP.EXE"};
  m.program.state.writePhase = 2;
  WriteFile(m.path(), "a\r\nb\r\nc\r\n 3 \r\n;\r\n;\r\nNEW\r\n");
  LoadSettingsFile(m.program);
  const Settings& s = m.program.settings();
  EXPECT_EQ(s.portText, " 3 ");
  EXPECT_EQ(s.callsign, "NEW");
  EXPECT_EQ(s.gpDirectory, "KEEP\\DIR");
  EXPECT_EQ(s.gpExecutable, "KEEP.EXE");
  EXPECT_EQ(m.program.state.lastError, 62);
  EXPECT_EQ(m.program.state.writePhase, 0);  // every skipped code clears it
}

// No settings file is no failure of the read (the start takes the course itself):
// nothing read, raised or heard.
TEST(SettingsFileRead, MissingFileReadsNothingAndRaisesNothing) {
  SettingsMachine m;
  EXPECT_FALSE(LoadSettingsFile(m.program));
  EXPECT_TRUE(m.codes.empty());
  EXPECT_EQ(m.adapter.beeps(), 0);
  EXPECT_EQ(m.program.settings().portText, "");
  EXPECT_FALSE(m.disk.IsOpen());
}

// A whole start with a file of four lines: the port from line 4, the defaults for
// the rest, and LastError still 62 when the menu shows.
TEST(SettingsFileRead, FourLineFileGivesThePortAndTheDefaults) {
  ProgramRun m;
  WriteFile(m.dir_(kSettingsFileName), ";\r\n;\r\n;\r\n 4 \r\n");
  m.adapter.Key(kEsc);
  m.Run();
  const Settings& s = m.program.state.settings;
  EXPECT_EQ(s.comPort, 4);
  EXPECT_EQ(s.callsign, "NOCALL");
  EXPECT_EQ(s.gpDirectory, "C:\\GP");
  EXPECT_EQ(s.gpExecutable, "GP286");
  EXPECT_EQ(m.program.state.lastError, 62);
  EXPECT_EQ(m.Text(6, 1, 28), "Thank you for using VELOMAR!");  // the menu, not the dialogue
}

// ---------------------------------------------------------------- the channel

struct ChannelCase {
  const char* name;
  std::string bytes;
  LineEnds lineEnds;
  std::vector<std::string> lines;
};

std::vector<std::string> ReadAll(Disk& disk) {
  std::vector<std::string> lines;
  bool atEnd = false;
  while (disk.AtEnd(atEnd) == 0 && !atEnd) {
    std::string line;
    EXPECT_EQ(disk.ReadLine(line), 0);
    lines.push_back(line);
    if (lines.size() > 100) break;
  }
  return lines;
}

TEST(SettingsFileChannel, ReadingRules) {
  using L = LineEnds;
  const ChannelCase cases[] = {
      {"CR LF", "a\r\nbc\r\n", L::Dos, {"a", "bc"}},
      {"lone CR", "a\rbc\r", L::Dos, {"a", "bc"}},
      {"CR CR LF", "a\r\r\nb\r\n", L::Dos, {"a", "", "b"}},
      {"stray LF stays in the line", "a\nb\r\nc\r\n", L::Dos, {"a\nb", "c"}},
      {"CR right after a stray LF stays too", "a\n\rb\r\nc\r\n", L::Dos, {"a\n\rb", "c"}},
      {"LF at the start of a line", "a\r\n\nb\r\n", L::Dos, {"a", "\nb"}},
      {"LF only under the DOS rules is one line", "a\nb\n", L::Dos, {"a\nb\n"}},
      {"NUL dropped", std::string("a\0b\r\n\0\0c\r\n", 10), L::Dos, {"ab", "c"}},
      {"NUL after the last line end", std::string("a\r\n\0", 4), L::Dos, {"a"}},
      {"Ctrl-Z ends the file", "a\r\nb\x1a\r\nc\r\n", L::Dos, {"a", "b"}},
      {"Ctrl-Z first", "\x1a" "a\r\n", L::Dos, {}},
      {"last line without line end", "a\r\nlast", L::Dos, {"a", "last"}},
      {"empty lines", "\r\n\r\nx\r\n\r\n", L::Dos, {"", "", "x", ""}},
      {"empty file", "", L::Dos, {}},
      {"commas and blanks kept", " a, b ,c \r\n", L::Dos, {" a, b ,c "}},
      {"long line", std::string(70000, 'q') + "\r\n", L::Dos, {std::string(70000, 'q')}},
      {"LF only, lines by LF", "a\nbc\n\nd\n", L::DosOrUnix, {"a", "bc", "", "d"}},
      {"LF only without a final LF", "a\nb", L::DosOrUnix, {"a", "b"}},
      {"LF only with Ctrl-Z", "a\nb\n\x1a" "c\n", L::DosOrUnix, {"a", "b"}},
      {"mixed line ends", "a\nb\r\nc\n", L::DosOrUnix, {"a", "b", "c"}},
      {"a CR behind Ctrl-Z does not count", "a\nb\n\x1a\r\n", L::DosOrUnix, {"a", "b"}},
      {"CR LF file read either way", "a\r\nb\r\n", L::DosOrUnix, {"a", "b"}},
      {"LF CR is one line end", "a\n\rb\n\rc", L::DosOrUnix, {"a", "b", "c"}},
      {"LF CR then CR LF: an empty line between", "a\n\r\r\nb", L::DosOrUnix, {"a", "", "b"}},
  };
  for (const ChannelCase& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    WriteFile(m.dir.File("t.txt"), c.bytes);
    ASSERT_EQ(m.disk.OpenForReading("t.txt", c.lineEnds), 0);
    EXPECT_EQ(ReadAll(m.disk), c.lines);
    std::string line = "unchanged";
    EXPECT_EQ(m.disk.ReadLine(line), dos::kInputPastEnd);
    EXPECT_EQ(line, "unchanged");
    bool atEnd = false;
    EXPECT_EQ(m.disk.AtEnd(atEnd), 0);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(m.disk.CloseAll(), 0);
  }
}

TEST(SettingsFileChannel, EndOfFileTestIsTrueAtCtrlZ) {
  Machine m;
  WriteFile(m.dir.File("t.txt"), "a\r\n\x1azzz\r\n");
  ASSERT_EQ(m.disk.OpenForReading("t.txt"), 0);
  bool atEnd = true;
  ASSERT_EQ(m.disk.AtEnd(atEnd), 0);
  EXPECT_FALSE(atEnd);
  std::string line;
  ASSERT_EQ(m.disk.ReadLine(line), 0);
  ASSERT_EQ(m.disk.AtEnd(atEnd), 0);
  EXPECT_TRUE(atEnd);
}

TEST(SettingsFileChannel, FailureCodes) {
  Machine m;
  std::string line = "unchanged";
  bool atEnd = false;
  // Nothing open: every use of the channel is code 52; closing is harmless.
  EXPECT_EQ(m.disk.AtEnd(atEnd), dos::kBadFileNameOrNumber);
  EXPECT_EQ(m.disk.ReadLine(line), dos::kBadFileNameOrNumber);
  EXPECT_EQ(m.disk.WriteLine("x"), dos::kBadFileNameOrNumber);
  EXPECT_EQ(m.disk.CloseAll(), 0);
  EXPECT_EQ(line, "unchanged");
  // A missing file is 53 and leaves the channel closed.
  EXPECT_EQ(m.disk.OpenForReading("missing.txt"), dos::kFileNotFound);
  EXPECT_FALSE(m.disk.IsOpen());
  EXPECT_EQ(m.disk.ReadLine(line), dos::kBadFileNameOrNumber);
  // Closed again after a file was read.
  WriteFile(m.dir.File("t.txt"), "a\r\n");
  ASSERT_EQ(m.disk.OpenForReading("t.txt"), 0);
  ASSERT_EQ(m.disk.CloseAll(), 0);
  EXPECT_EQ(m.disk.ReadLine(line), dos::kBadFileNameOrNumber);
  EXPECT_EQ(m.disk.AtEnd(atEnd), dos::kBadFileNameOrNumber);
}

TEST(SettingsFileChannel, ReadOnlyTargetRefusesWritingWith75) {
  // The owner's write bit decides, not a try at opening: root is refused as well.
  Machine m;
  const std::string path = m.dir.File("ro.txt");
  WriteFile(path, "old\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(m.disk.OpenForWriting("ro.txt"), dos::kPathFileAccess);
  EXPECT_FALSE(m.disk.IsOpen());
  EXPECT_EQ(ReadFile(path), "old\r\n");
  EXPECT_EQ(m.disk.ClearReadOnly(), 0);
  ASSERT_EQ(m.disk.OpenForWriting("ro.txt"), 0);
  ASSERT_EQ(m.disk.WriteLine("new"), 0);
  ASSERT_EQ(m.disk.CloseAll(), 0);
  EXPECT_EQ(ReadFile(path), "new\r\n");
}

// The target keeps its old content until the file is closed, and a file that was
// never closed (the process died, or the end was abnormal) leaves it untouched and
// no temporary file behind.
TEST(SettingsFileChannel, WritingReplacesTheTargetOnlyAtTheClose) {
  Machine m;
  const std::string path = m.dir.File("w.txt");
  WriteFile(path, "old\r\n");
  ASSERT_EQ(m.disk.OpenForWriting("w.txt"), 0);
  ASSERT_EQ(m.disk.WriteLine("one"), 0);
  ASSERT_EQ(m.disk.WriteLine(""), 0);
  ASSERT_EQ(m.disk.WriteLine("three, with commas"), 0);
  EXPECT_EQ(ReadFile(path), "old\r\n");
  ASSERT_EQ(m.disk.CloseAll(), 0);
  EXPECT_EQ(ReadFile(path), "one\r\n\r\nthree, with commas\r\n");

  ASSERT_EQ(m.disk.OpenForWriting("w.txt"), 0);
  ASSERT_EQ(m.disk.WriteLine("cut short"), 0);
  m.disk.DiscardAll();
  EXPECT_EQ(ReadFile(path), "one\r\n\r\nthree, with commas\r\n");
  std::vector<std::string> names;
  ASSERT_EQ(RealFileSystem().List(m.dir.path(), names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"w.txt"});
}

TEST(SettingsFileChannel, OpeningForWritingWithNothingWrittenGivesAnEmptyFile) {
  Machine m;
  const std::string path = m.dir.File("e.txt");
  WriteFile(path, "old\r\n");
  ASSERT_EQ(m.disk.OpenForWriting("e.txt"), 0);
  ASSERT_EQ(m.disk.CloseAll(), 0);
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(ReadFile(path), "");
}

}  // namespace
}  // namespace velomar
