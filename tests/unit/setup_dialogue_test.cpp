// The setup dialogue: its three question blocks on rows 5 to 23, the answers it
// accepts and how it stores them, the rejections that restart the program, the ways
// of leaving early, the write gate, and what a failing write does to the files.
#include <gtest/gtest.h>

#include <vector>

#include "core/transfers.h"
#include "flow/error_recovery.h"
#include "flow_fixture.h"
#include "screen/background.h"
#include "settings/settings_file.h"
#include "settings/setup_dialogue.h"

namespace velomar {
namespace {

using namespace velomar::testing;

constexpr uint8_t kWhiteOnBlue = 0x1F, kYellowOnBlue = 0x1E, kLightBlueOnRed = 0x49;

const char kPortError[] = "Wrong COM-port number! YOU NEED TO TYPE A NUMBER BETWEEN 1 AND 4.";
const char kCallError[] = "Invallid Callsign!";
const char kDirError[] = "Invallid GP-Directory!";
const char kWriting[] = "Writing configurationfiles...";

// The screen at one wait of the program, with the fake time it began.
struct Shot {
  VideoMemory video;
  uint64_t timeMs;
  std::string Row(int r) const {
    std::string text;
    for (int c = 0; c < VideoMemory::kCols; ++c) text += static_cast<char>(video.At(0, r - 1, c).ch);
    return text;
  }
  uint8_t Attr(int r, int c) const { return video.At(0, r - 1, c - 1).attr; }
};

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// Row r holds the text from column 1 and blanks after it, all in white on blue except
// columns from..to, which are in the given colour.
void ExpectRow(const Shot& shot, int r, const std::string& text, int from = 0, int to = -1,
               uint8_t attr = kYellowOnBlue) {
  EXPECT_EQ(shot.Row(r), Padded(text)) << "row " << r;
  for (int c = 1; c <= 80; ++c) {
    uint8_t want = c >= from && c <= to ? attr : kWhiteOnBlue;
    if (shot.Attr(r, c) != want) {
      ADD_FAILURE() << "row " << r << " column " << c << ": attribute " << int(shot.Attr(r, c)) << ", want "
                    << int(want);
      return;
    }
  }
}

// A whole run that keeps the screen of every wait.
struct DialogueRun : ProgramRun {
  std::vector<Shot> shots;
  uint64_t rewriteStartMs = 0;  // when config.1k2 was first opened
  DialogueRun() {
    adapter.onWait = [this] { shots.push_back(Shot{pc.video, adapter.NowMs()}); };
    fs.fault = [this](Op op, const std::string& path) {
      if (op == Op::Open && rewriteStartMs == 0 && path.size() > 10 && path.substr(path.size() - 10) == kConfig1200)
        rewriteStartMs = adapter.NowMs();
      return 0;
    };
  }
  // For a dialogue called directly: the error handler and the settings the start-up
  // would have installed and read (those of Settings(" 2 ")).
  void Direct(int16_t menuChoice, int16_t lastError = 0) {
    InstallErrorRecovery(program);
    program.settings() = velomar::Settings{" 2 ", 2, "PA3XYZ", "C:\\GP", "GP286"};
    program.state.menuChoice = menuChoice;
    program.state.lastError = lastError;
  }
  // The index of the first screen whose row r begins with the text at column c.
  int First(int r, const std::string& text, int c = 1) const {
    for (std::size_t i = 0; i < shots.size(); ++i)
      if (shots[i].Row(r).compare(c - 1, text.size(), text) == 0) return static_cast<int>(i);
    return -1;
  }
  int Count(int r, const std::string& text, int c = 1) const {
    int n = 0;
    for (const Shot& s : shots) n += s.Row(r).compare(c - 1, text.size(), text) == 0;
    return n;
  }
  // The shots that show `text` from column 2 of some row in light blue on red: a
  // notice.
  int Notices(const std::string& text) const {
    int n = 0;
    for (const Shot& s : shots)
      for (int r = 1; r <= 25; ++r)
        if (s.Row(r).compare(1, text.size(), text) == 0 && s.Attr(r, 2) == 0x49) {
          ++n;
          break;
        }
    return n;
  }
  void Answer(char port, const std::string& call, const std::string& gpDir, uint64_t firstAfterMs = 100) {
    adapter.Key(CharKey(static_cast<uint8_t>(port)), firstAfterMs);
    adapter.Type(call);
    adapter.Key(kEnter);
    adapter.Type(gpDir);
    adapter.Key(kEnter);
  }
  std::string File(const char* name) const { return ReadFile(dir.File(name)); }
  bool NoFileWritten(const std::string& settings) const {
    return File(kConfig1200) == GpConfig() && File(kConfig9600) == GpConfig() && File(kSettingsFileName) == settings;
  }
};

// GpConfig() rewritten for the given settings.
std::string Rewritten(const std::string& call, int port, const std::string& dir) {
  const std::string& c = call;
  return "; GP settings\r\nMyCall = " + c + "," + c + "," + c + "-1," + c + "-2," + c + "\r\nSerNr = " +
         std::to_string(port) + "\r\nBaud = 1200\r\nUserDir = " + dir + "\\USER\\\r\nExternalDir = " + dir +
         "\\EXTERNAL\\\r\nSaveDir = " + dir + "\\SAVE\\\r\nLogDir = " + dir + "\\LOG\\\r\nSpyDir = " + dir +
         "\\SPY\\\r\n; end\r\n";
}

const std::string kOldSettings = SettingsFile("0", "PA3XYZ", "C:\\GP", "GP286");

// Rows 1 to 4, 24 and 25 of the background.
Shot BackgroundShot() {
  Machine m;
  DrawBackground(m.console);
  return Shot{m.pc.video, 0};
}

void ExpectBackgroundRowsKept(const Shot& shot) {
  static const Shot background = BackgroundShot();
  for (int r : {1, 2, 3, 4, 24, 25})
    for (int c = 1; c <= 80; ++c)
      ASSERT_EQ(shot.video.At(0, r - 1, c - 1), background.video.At(0, r - 1, c - 1)) << r << "," << c;
}

// ---------------------------------------------------------------- the screen

TEST(SetupDialogueScreen, ThreeAcceptedAnswers) {
  DialogueRun m;
  m.GpFiles();
  m.Settings("0");
  m.Answer('3', "pa3abc", "d:\\radio\\");
  m.adapter.Key(kEsc, 20000);
  m.Run();
  int at = m.First(21, kWriting);
  ASSERT_GE(at, 0);
  const Shot& s = m.shots[at];
  ExpectGolden("setup_dialogue_accepted", DumpScreen(s.video));
  ExpectBackgroundRowsKept(s);
  ExpectRow(s, 5, "");
  ExpectRow(s, 6, " You need to enter the serial COM-port you want to use (was 0 ).");
  ExpectRow(s, 7, " Type the COM-port number (1, 2, 3 or 4):");
  ExpectRow(s, 8, "");
  ExpectRow(s, 9, " You selected serial port  3 ", 2, 29);
  ExpectRow(s, 10, "");
  ExpectRow(s, 11, " You need to enter your callsign (was PA3XYZ).");
  ExpectRow(s, 12, " Type your callsign: pa3abc");
  ExpectRow(s, 13, "");
  ExpectRow(s, 14, " Your Callsign is PA3ABC", 2, 24);
  ExpectRow(s, 15, "");
  ExpectRow(s, 16, " You need to enter the GP-directory (was C:\\GP).");
  ExpectRow(s, 17, " What is the GP-directory: d:\\radio\\");
  ExpectRow(s, 18, "");
  ExpectRow(s, 19, " The GP-directory you entered is D:\\RADIO", 2, 41);
  ExpectRow(s, 20, "");
  ExpectRow(s, 21, kWriting, 1, 29);
  ExpectRow(s, 22, "");
  ExpectRow(s, 23, "");
  // The message stays two seconds before the rewrite begins.
  EXPECT_EQ(m.rewriteStartMs, s.timeMs + 2000);
  EXPECT_EQ(m.File(kConfig1200), Rewritten("PA3ABC", 3, "D:\\RADIO"));
  EXPECT_EQ(m.File(kConfig9600), Rewritten("PA3ABC", 3, "D:\\RADIO"));
  EXPECT_EQ(m.File(kSettingsFileName), SettingsFile(" 3 ", "PA3ABC", "D:\\RADIO", "GP286"));
  EXPECT_EQ(m.Text(6, 1, 28), "Thank you for using VELOMAR!");
  EXPECT_EQ(m.adapter.beeps(), 0);
}

// The port is taken before the callsign question is shown; the port key is not echoed.
TEST(SetupDialogueScreen, PortIsStoredBeforeTheCallsignQuestion) {
  DialogueRun m;
  m.GpFiles();
  m.Settings(" 2 ");
  m.Direct(5);
  m.adapter.Key(CharKey('4'));
  m.adapter.Key(kEnter);
  int16_t portAtCallsign = -1;
  m.adapter.onWait = [&] {
    if (m.Row(12).find("Type your callsign:") == 1) portAtCallsign = m.program.state.settings.comPort;
    m.shots.push_back(Shot{m.pc.video, 0});
  };
  SetupDialogue(m.program);
  EXPECT_EQ(portAtCallsign, 4);
  EXPECT_EQ(m.shots.back().Row(7), Padded(" Type the COM-port number (1, 2, 3 or 4):"));
}

// A good key that cuts the two seconds short starts the rewrite at once.
TEST(SetupDialogueScreen, KeyCutsTheWritingPauseShort) {
  DialogueRun m;
  m.GpFiles();
  m.Settings("0");
  m.Answer('1', "abc", "");
  m.adapter.Key(CharKey('x'), 500);  // thrown away by the pause
  m.adapter.Key(kEsc, 20000);
  m.Run();
  int at = m.First(21, kWriting);
  ASSERT_GE(at, 0);
  EXPECT_EQ(m.rewriteStartMs, m.shots[at].timeMs + 500);
  EXPECT_EQ(m.File(kSettingsFileName), SettingsFile(" 1 ", "ABC", "C:\\GP", "GP286"));
}

// Over a screen that DOS left (command line 5) only rows 5 to 23 change.
TEST(SetupDialogueScreen, CommandLineFiveLeavesTheOtherRowsAlone) {
  DialogueRun m;
  m.GpFiles();
  m.Settings(" 2 ");
  for (int r : {1, 2, 3, 4, 24}) {
    m.console.MoveCursor(r, 1);
    m.console.PrintText("C:\\GP>dos row " + std::to_string(r));
  }
  m.console.MoveCursor(24, 1);
  Shot before{m.pc.video, 0};
  m.Answer('2', "pa3abc", "");
  m.Run("5");
  int at = m.First(21, kWriting);
  ASSERT_GE(at, 0);
  for (int r : {1, 2, 3, 4, 24, 25})
    for (int c = 1; c <= 80; ++c)
      ASSERT_EQ(m.shots[at].video.At(0, r - 1, c - 1), before.video.At(0, r - 1, c - 1)) << r << "," << c;
  ExpectRow(m.shots[at], 6, " You need to enter the serial COM-port you want to use (was 2 ).");
  EXPECT_EQ(m.File(kSettingsFileName), SettingsFile(" 2 ", "PA3ABC", "C:\\GP", "GP286"));
  EXPECT_TRUE(m.ScreenIsBlankWhiteOnBlack());  // the command-line action ends the program
}

// ---------------------------------------------------------------- rejections

TEST(SetupDialogueRejection, ShowsTheMessageWaitsAndRestartsTheProgram) {
  struct Case {
    const char* name;
    char port;
    const char* call;  // nullptr: not asked
    const char* dir;
    int row;
    const char* message;
    uint64_t cutAfterMs;  // a key cuts the pause short after this long; 0: none
    const char* golden = nullptr;
  };
  const Case cases[] = {
      {"port 5", '5', nullptr, nullptr, 10, kPortError, 0},
      {"port 7", '7', nullptr, nullptr, 10, kPortError, 0, "setup_dialogue_port_rejected"},
      {"port 9, pause cut short", '9', nullptr, nullptr, 10, kPortError, 1000},
      {"callsign of two", '3', "ab", nullptr, 15, kCallError, 0},
      {"callsign of two between blanks", '3', "  ab  ", nullptr, 15, kCallError, 0},
      {"directory of two", '3', "abc", "ab", 20, kDirError, 0},
      {"directory of blanks only", '3', "abc", "     ", 20, kDirError, 0},
      {"drive alone", '3', "abc", " c: ", 20, kDirError, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogueRun m;
    m.GpFiles();
    m.Settings("0");
    m.adapter.Key(CharKey(static_cast<uint8_t>(c.port)));
    if (c.call) {
      m.adapter.Type(c.call);
      m.adapter.Key(kEnter);
    }
    if (c.dir) {
      m.adapter.Type(c.dir);
      m.adapter.Key(kEnter);
    }
    if (c.cutAfterMs) m.adapter.Key(CharKey('k'), c.cutAfterMs);
    m.adapter.Key(kEsc, 40000);  // for the dialogue of the new start: ends the program
    m.Run();
    int at = m.First(c.row, c.message, 2);
    ASSERT_GE(at, 0);
    const Shot& s = m.shots[at];
    if (c.golden) ExpectGolden(c.golden, DumpScreen(s.video));
    ExpectRow(s, c.row, std::string(" ") + c.message, 2, 1 + static_cast<int>(strlen(c.message)), kLightBlueOnRed);
    ExpectBackgroundRowsKept(s);
    EXPECT_EQ(m.adapter.beeps(), 1);
    // The pause, then a new start: the settings file read again, the dialogue asked
    // again from the top with the stored port, the program's state reset.
    ASSERT_LT(at + 1, static_cast<int>(m.shots.size()));
    const Shot& next = m.shots[at + 1];
    EXPECT_EQ(next.timeMs - s.timeMs, c.cutAfterMs ? c.cutAfterMs : 30000);
    ExpectRow(next, 6, " You need to enter the serial COM-port you want to use (was 0 ).");
    ExpectRow(next, 11, "");
    ExpectRow(next, c.row, "");
    EXPECT_TRUE(m.NoFileWritten(kOldSettings));
    EXPECT_TRUE(m.ScreenIsBlankWhiteOnBlack());
    EXPECT_EQ(m.adapter.keysLeft(), 0u);
    EXPECT_EQ(m.program.state.settings.comPort, 0);
  }
}

// From the menu, a rejected answer also starts the whole program again: with a valid
// stored port that brings the menu back, not the dialogue.
TEST(SetupDialogueRejection, FromTheMenuTheNewStartShowsTheMenu) {
  DialogueRun m;
  m.GpFiles();
  m.Settings(" 2 ");
  for (int i = 0; i < 4; ++i) m.adapter.Key(kDown);
  m.adapter.Key(kEnter);  // Change Settings
  m.adapter.Key(CharKey('6'));
  m.adapter.Key(kEsc, 40000);
  m.Run();
  EXPECT_EQ(m.Count(10, kPortError, 2), 1);
  EXPECT_EQ(m.Text(6, 1, 28), "Thank you for using VELOMAR!");
  EXPECT_EQ(m.program.state.menuChoice, 8);
  EXPECT_TRUE(m.NoFileWritten(SettingsFile(" 2 ", "PA3XYZ", "C:\\GP", "GP286")));
}

// ---------------------------------------------------------------- leaving early

TEST(SetupDialogueLeaving, PortZeroOrEmptyCallsign) {
  struct Case {
    const char* name;
    std::vector<Keystroke> keys;
    int16_t portAfter;  // ComPort when the dialogue returns to the menu
  };
  const Case cases[] = {
      {"0", {CharKey('0')}, 2},
      {"Enter", {kEnter}, 2},
      {"Esc", {kEsc}, 2},
      {"a letter", {CharKey('x')}, 2},
      {"a blank", {CharKey(' ')}, 2},
      {"a sign", {CharKey('-')}, 2},
      {"F1", {kF1}, 2},
      {"empty callsign", {CharKey('3'), kEnter}, 3},
      {"callsign of blanks", {CharKey('4'), CharKey(' '), CharKey(' '), kEnter}, 4},
      {"callsign typed and cleared with Esc", {CharKey('1'), CharKey('a'), CharKey('b'), CharKey('c'), kEsc, kEnter}, 1},
  };
  for (const Case& c : cases) {
    {
      SCOPED_TRACE(std::string(c.name) + ", at a start: the program ends");
      DialogueRun m;
      m.GpFiles();
      m.Settings("0");
      for (Keystroke k : c.keys) m.adapter.Key(k);
      m.Run();
      EXPECT_TRUE(m.ScreenIsBlankWhiteOnBlack());
      EXPECT_EQ(m.adapter.keysLeft(), 0u);
      EXPECT_EQ(m.Count(21, kWriting), 0);
      EXPECT_TRUE(m.NoFileWritten(kOldSettings));
      EXPECT_EQ(m.adapter.beeps(), 0);
    }
    {
      SCOPED_TRACE(std::string(c.name) + ", from the menu: back to the menu");
      DialogueRun m;
      m.GpFiles();
      const std::string settings = SettingsFile(" 2 ", "PA3XYZ", "C:\\GP", "GP286");
      m.Settings(" 2 ");
      for (int i = 0; i < 4; ++i) m.adapter.Key(kDown);
      m.adapter.Key(kEnter);
      for (Keystroke k : c.keys) m.adapter.Key(k);
      m.adapter.Key(kEsc);
      m.Run();
      EXPECT_EQ(m.Text(6, 1, 28), "Thank you for using VELOMAR!");
      EXPECT_EQ(m.adapter.keysLeft(), 0u);
      EXPECT_EQ(m.program.state.settings.comPort, c.portAfter);
      EXPECT_EQ(m.program.state.settings.callsign, "PA3XYZ");
      EXPECT_TRUE(m.NoFileWritten(settings));
      EXPECT_EQ(m.program.state.lastError, 0);
    }
  }
}

// ---------------------------------------------------------------- the answers

TEST(SetupDialogueAnswers, AreTrimmedUpperCasedAndStored) {
  struct Case {
    const char* call;
    const char* dir;
    const char* wantCall;
    const char* wantDir;
  };
  const Case cases[] = {
      {"  pa3abc  ", "", "PA3ABC", "C:\\GP"},
      {"abc", "c:\\gp\\", "ABC", "C:\\GP"},
      {"abc", "c:\\", "ABC", "C:"},
      {"abc", "d:\\radio\\\\", "ABC", "D:\\RADIO\\"},
      {"abc", "  e:\\x y  ", "ABC", "E:\\X Y"},
      {"a b", "abc", "A B", "ABC"},
      {"pa\x94-1", "\\\\\\", "PA\x94-1", "\\\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " / " + c.dir);
    DialogueRun m;
    m.GpFiles();
    m.Settings(" 2 ");
    m.Direct(5);
    m.Answer('3', c.call, c.dir);
    SetupDialogue(m.program);
    const Settings& s = m.program.state.settings;
    EXPECT_EQ(s.comPort, 3);
    EXPECT_EQ(s.callsign, c.wantCall);
    EXPECT_EQ(s.gpDirectory, c.wantDir);
    EXPECT_EQ(m.Text(14, 2, 80), Padded(std::string("Your Callsign is ") + c.wantCall).substr(0, 79));
    EXPECT_EQ(m.Text(19, 2, 80), Padded(std::string("The GP-directory you entered is ") + c.wantDir).substr(0, 79));
    EXPECT_EQ(m.File(kSettingsFileName), SettingsFile(" 3 ", c.wantCall, c.wantDir, "GP286"));
    EXPECT_EQ(m.File(kConfig9600), Rewritten(c.wantCall, 3, c.wantDir));
  }
}

// The line editor stops at 255 characters; the dialogue takes what it got, without
// an upper limit of its own, and writes it.
TEST(SetupDialogueAnswers, VeryLongAnswersAreCutByTheLineEditorOnly) {
  DialogueRun m;
  m.GpFiles();
  m.Settings(" 2 ");
  m.Direct(5);
  m.Answer('2', std::string(300, 'a'), std::string(300, 'b'));
  SetupDialogue(m.program);
  const Settings& s = m.program.state.settings;
  EXPECT_EQ(s.callsign, std::string(255, 'A'));
  EXPECT_EQ(s.gpDirectory, std::string(255, 'B'));
  EXPECT_EQ(m.adapter.beeps(), 2 * 45);
  EXPECT_EQ(m.File(kSettingsFileName), SettingsFile(" 2 ", std::string(255, 'A'), std::string(255, 'B'), "GP286"));
  EXPECT_EQ(m.File(kConfig1200), Rewritten(std::string(255, 'A'), 2, std::string(255, 'B')));
}

// ---------------------------------------------------------------- the write gate

TEST(SetupDialogueWriteGate, FilesAreWrittenOnlyAfterNoFailureOrAMissingFile) {
  struct Case {
    int16_t lastError;
    bool writes;
  };
  const Case cases[] = {{0, true}, {52, true}, {53, true}, {62, false}, {10, false}, {6, false}, {75, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("LastError " + std::to_string(c.lastError));
    DialogueRun m;
    m.GpFiles();
    const std::string old = SettingsFile(" 2 ", "PA3XYZ", "C:\\GP", "GP286");
    m.Settings(" 2 ");
    m.Direct(5, c.lastError);
    m.Answer('4', "pa3new", "d:\\gp");
    SetupDialogue(m.program);
    const Settings& s = m.program.state.settings;
    EXPECT_EQ(s.comPort, 4);
    EXPECT_EQ(s.callsign, "PA3NEW");
    EXPECT_EQ(s.gpDirectory, "D:\\GP");
    EXPECT_EQ(m.Row(21), c.writes ? Padded(kWriting) : Padded(""));
    if (c.writes) {
      EXPECT_EQ(m.File(kConfig1200), Rewritten("PA3NEW", 4, "D:\\GP"));
      EXPECT_EQ(m.File(kConfig9600), Rewritten("PA3NEW", 4, "D:\\GP"));
      EXPECT_EQ(m.File(kSettingsFileName), SettingsFile(" 4 ", "PA3NEW", "D:\\GP", "GP286"));
    } else {
      EXPECT_TRUE(m.NoFileWritten(old));
      EXPECT_EQ(m.rewriteStartMs, 0u);
    }
  }
}

// A settings file of four lines leaves LastError 62: the forced dialogue and the
// first menu action write nothing; once an action has finished they write again.
TEST(SetupDialogueWriteGate, ShortSettingsFileClosesTheGateUntilAnActionHasFinished) {
  DialogueRun m;
  m.GpFiles();
  const std::string shortFile = ";\r\n;\r\n;\r\n0\r\n";
  WriteFile(m.dir_(kSettingsFileName), shortFile);
  m.Answer('1', "one", "");  // forced: the port line is 0
  for (int i = 0; i < 4; ++i) m.adapter.Key(kDown);
  m.adapter.Key(kEnter);
  m.Answer('2', "two", "");  // the first menu action
  for (int i = 0; i < 4; ++i) m.adapter.Key(kDown);
  m.adapter.Key(kEnter);
  m.Answer('3', "three", "");  // after an action has finished
  m.adapter.Key(kEsc, 20000);
  m.Run();
  EXPECT_GT(m.Count(14, "Your Callsign is ONE", 2), 0);
  EXPECT_GT(m.Count(14, "Your Callsign is TWO", 2), 0);
  EXPECT_EQ(m.Count(21, kWriting), 1);
  EXPECT_EQ(m.File(kSettingsFileName), SettingsFile(" 3 ", "THREE", "C:\\GP", "GP286"));
  EXPECT_EQ(m.File(kConfig1200), Rewritten("THREE", 3, "C:\\GP"));
}

// ---------------------------------------------------------------- /RESET

TEST(SetupDialogueReset, AsksWithEmptyValuesAndWritesAnEmptyExecutableLine) {
  DialogueRun m;
  m.GpFiles();
  m.Settings(" 2 ", "PA3XYZ", "D:\\OLD", "GP386");
  m.Answer('4', "pa3abc", "");
  m.adapter.Key(kEsc, 20000);
  m.Run("/RESET");
  int at = m.First(21, kWriting);
  ASSERT_GE(at, 0);
  ExpectGolden("setup_dialogue_reset", DumpScreen(m.shots[at].video));
  ExpectRow(m.shots[at], 6, " You need to enter the serial COM-port you want to use (was 0 ).");
  ExpectRow(m.shots[at], 11, " You need to enter your callsign (was ).");
  ExpectRow(m.shots[at], 16, " You need to enter the GP-directory (was ).");
  EXPECT_EQ(m.File(kSettingsFileName), SettingsFile(" 4 ", "PA3ABC", "C:\\GP", ""));
  // The start reads the file it has just written and takes the default executable.
  EXPECT_EQ(m.program.state.settings.gpExecutable, "GP286");
  EXPECT_EQ(m.program.state.settings.comPort, 4);
  EXPECT_EQ(m.Text(6, 1, 28), "Thank you for using VELOMAR!");
}

// ---------------------------------------------------------------- failing writes

// Each write-side call failing for each of the three files: a full disk or an I/O
// error at the open of the new file is skipped and then meets the closed channel
// (52, the restart point); at the write, the flush or the rename it is skipped and
// the writers go on; a read-only file system ends the program with its messages. The
// file concerned is never replaced by a part of the new one.
TEST(SetupDialogueWriteFaults, EachCallOfEachFile) {
  enum class Course { Skip, Restart, End };
  const char* files[] = {kConfig1200, kConfig9600, kSettingsFileName};
  const std::string fresh[] = {Rewritten("PA3ABC", 3, "C:\\GP"), Rewritten("PA3ABC", 3, "C:\\GP"),
                               SettingsFile(" 3 ", "PA3ABC", "C:\\GP", "GP286")};
  const std::string old[] = {GpConfig(), GpConfig(), kOldSettings};
  for (int f = 0; f < 3; ++f) {
    for (Op op : {Op::Open, Op::Write, Op::Fsync, Op::Rename}) {
      for (int error : {ENOSPC, EIO, EROFS}) {
        const Course course = error == EROFS ? Course::End : op == Op::Open ? Course::Restart : Course::Skip;
        const int code = error == ENOSPC ? 61 : error == EIO ? 57 : 70;
        SCOPED_TRACE(std::string(files[f]) + " op " + std::to_string(static_cast<int>(op)) + " code " +
                     std::to_string(code));
        DialogueRun m;
        m.GpFiles();
        m.Settings("0");
        const std::string name = files[f];
        m.fs.fault = [&](Op o, const std::string& path) {
          if (o != op || path.find(name) == std::string::npos) return 0;
          if (o == Op::Open && path.find(".new") == std::string::npos) return 0;  // reading is fine
          return error;
        };
        m.Answer('3', "pa3abc", "");
        if (course == Course::Restart) m.Answer('3', "pa3abc", "", 20000);  // asked again, writes nothing
        if (course != Course::End) m.adapter.Key(kEsc, 20000);
        m.Run();
        // A failure that is skipped (or, at the open, followed by the restart) is
        // told: which file, and why.
        const std::string notice = name + " was not written: " + (code == 61 ? "Disk full" : "Device I/O error") + "!";
        EXPECT_EQ(m.Notices(notice) > 0, course != Course::End);
        for (int i = 0; i < 3; ++i) {
          bool replaced = course == Course::Skip ? i != f : i < f;
          EXPECT_EQ(m.File(files[i]), replaced ? fresh[i] : old[i]) << files[i];
        }
        std::vector<std::string> names;
        ASSERT_EQ(RealFileSystem().List(m.dir.path(), names), 0);
        EXPECT_EQ(names.size(), 3u) << "a temporary file was left behind";
        switch (course) {
          case Course::Skip:
            EXPECT_EQ(m.program.state.lastError, code);
            EXPECT_EQ(m.program.state.writePhase, 0);
            EXPECT_EQ(m.adapter.beeps(), 1);  // the notice's
            EXPECT_EQ(m.Text(6, 1, 28), "Thank you for using VELOMAR!");
            break;
          case Course::Restart:
            EXPECT_EQ(m.program.state.lastError, 10);
            EXPECT_EQ(m.program.state.writePhase, 0);
            EXPECT_EQ(m.adapter.beeps(), 2);  // the notice's, then code 52's
            EXPECT_EQ(m.Count(21, kWriting) - m.Notices(notice), 1);
            EXPECT_EQ(m.Text(6, 1, 28), "Thank you for using VELOMAR!");
            break;
          case Course::End: {
            const std::string warning = "Error. Disk write-protected. Are you running the program from a CD-ROM?";
            EXPECT_EQ(m.Count(23, warning), 1);
            EXPECT_EQ(m.Row(1), Padded("Please install the program on your harddisk in the GP directory."));
            EXPECT_EQ(m.Attr(1, 1), 0x07);
            EXPECT_EQ(m.program.state.lastError, 70);
            EXPECT_EQ(m.program.state.writePhase, f < 2 ? 1 : 2);
            EXPECT_EQ(m.adapter.beeps(), 1);
            break;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace velomar
