// Whole runs: start-up, the command line, the main loop, the dispatcher, the
// deferred launch and the error courses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/transfers.h"
#include "flow/command_line.h"
#include "flow/dispatcher.h"
#include "flow/error_recovery.h"
#include "flow_fixture.h"
#include "launch/deferred_launch.h"

namespace velomar {
namespace {

using namespace velomar::testing;


TEST(StartUp, ValidPortShowsTheMenuOverTheBackgroundAndEscSaysFarewell) {
  ProgramRun m;
  m.Settings(" 2 ");
  std::string menuFrame;
  m.adapter.onWait = [&] { if (menuFrame.empty()) menuFrame = m.Dump(); };
  m.adapter.Key(kEsc);
  m.Run();
  ExpectGolden("main_menu", menuFrame);
  ExpectGolden("farewell", m.Dump());
  EXPECT_EQ(m.adapter.beeps(), 0);
  EXPECT_EQ(m.program.state.settings.comPort, 2);
  EXPECT_EQ(m.program.state.settings.callsign, "PA3XYZ");
  EXPECT_FALSE(m.Queued());
}

TEST(StartUp, SettingsAreNormalisedAtTheRestartPoint) {
  struct Case {
    const char* port;
    const char* call;
    const char* dir;
    const char* exe;
    int16_t comPort;
    const char* wantCall;
    const char* wantDir;
    const char* wantExe;
  };
  const Case cases[] = {
      {" 2 ", "  abc  ", "c:\\gp", "gp286.exe", 2, "ABC", "C:\\GP", "gp286.exe"},
      {"3.5", "   ", "", "   ", 4, "NOCALL", "C:\\GP", "   "},
      {"2.5", "pa3xyz", " d:\\radio ", "", 2, "PA3XYZ", "D:\\RADIO", "GP286"},
      {"0.4", "x", "y", "z", 0, "X", "Y", "z"},
  };
  for (const Case& c : cases) {
    ProgramRun m;
    m.Settings(c.port, c.call, c.dir, c.exe);
    m.adapter.Key(kEsc);
    m.Run();
    const Settings& s = m.program.state.settings;
    EXPECT_EQ(s.comPort, c.comPort) << c.port;
    EXPECT_EQ(s.callsign, c.wantCall) << c.port;
    EXPECT_EQ(s.gpDirectory, c.wantDir) << c.port;
    EXPECT_EQ(s.gpExecutable, c.wantExe) << c.port;
    EXPECT_EQ(m.adapter.beeps(), 0) << c.port;  // no dialogue: Esc went to the menu
  }
}

TEST(StartUp, InvalidStoredPortOpensTheSetupDialogue) {
  for (const char* port : {"", "0", "4.4", "COM2", "-1", "5"}) {
    ProgramRun m;
    m.Settings(port);
    m.adapter.Key(kEsc);  // port answer 0 at a fresh start ends the program
    m.Run();
    EXPECT_TRUE(m.ScreenIsBlankWhiteOnBlack()) << port;
    EXPECT_EQ(m.adapter.keysLeft(), 0u) << port;
  }
}

// The port line's rounding fails with code 6, which is skipped: the port stays 0, the
// dialogue follows, and with LastError 6 its accepted answers are not written.
TEST(StartUp, PortThatOverflowsIsCode6AndTheDialogueFollows) {
  ProgramRun m;
  m.GpFiles();
  m.Settings("40000");
  const std::string settings = ReadFile(m.dir_("velomar.cfg"));
  std::optional<int> errorAtDialogue, portAtDialogue;
  m.adapter.onWait = [&] {
    if (!errorAtDialogue && m.Row(7).find("Type the COM-port number") != std::string::npos) {
      errorAtDialogue = m.program.state.lastError;
      portAtDialogue = m.program.state.settings.comPort;
    }
  };
  m.adapter.Key(CharKey('2'), 100);
  m.adapter.Type("pa3abc");
  m.adapter.Key(kEnter);
  m.adapter.Key(kEnter);
  m.adapter.Key(kEsc, 20000);
  m.Run();
  EXPECT_EQ(errorAtDialogue, 6);
  EXPECT_EQ(portAtDialogue, 0);
  EXPECT_EQ(m.program.state.settings.callsign, "PA3ABC");  // accepted
  EXPECT_EQ(ReadFile(m.dir_("velomar.cfg")), settings);    // not written
  EXPECT_EQ(ReadFile(m.dir_(kConfig1200)), GpConfig());
  EXPECT_EQ(ReadFile(m.dir_(kConfig9600)), GpConfig());
}

TEST(StartUp, MissingSettingsFileBeepsOnceAndAppliesTheDefaults) {
  ProgramRun m;
  std::string dialogue;
  m.adapter.onWait = [&] { if (dialogue.empty()) dialogue = m.Dump(); };
  m.adapter.Key(kEsc);
  m.Run();
  EXPECT_EQ(m.adapter.beeps(), 1);
  EXPECT_EQ(m.program.state.lastError, 53);
  EXPECT_NE(dialogue.find("(was 0 )."), std::string::npos);
  EXPECT_EQ(m.program.state.settings.callsign, "NOCALL");
  EXPECT_EQ(m.program.state.settings.gpDirectory, "C:\\GP");
  EXPECT_EQ(m.program.state.settings.gpExecutable, "GP286");
}

TEST(StartUp, ShortSettingsFileIsCode62) {
  ProgramRun m;
  WriteFile(m.dir_("velomar.cfg"), "a\r\nb\r\nc\r\n 1 \r\n");
  m.adapter.Key(kEsc);
  m.Run();
  EXPECT_EQ(m.program.state.settings.comPort, 1);
  EXPECT_EQ(m.program.state.settings.callsign, "NOCALL");
  EXPECT_EQ(m.program.state.lastError, 62);
}

// ---------------------------------------------------------------- command line

struct TailCase {
  const char* tail;
  std::vector<std::string> commands;
  std::optional<std::string> queued;
  bool menu;  // the menu was shown (Esc then ends it with the farewell screen)
};

TEST(CommandLineActions, EachTailDoesWhatItSays) {
  const TailCase cases[] = {
      {"3", {"tovik config.1k2"}, std::nullopt, false},
      {"4", {"tovik config.9k6"}, std::nullopt, false},
      {"7", {"readme"}, std::nullopt, false},
      {" 7", {"readme"}, std::nullopt, false},
      {"1", {}, "talux -2 GP286", false},
      {"2", {}, "talux +2 GP286", false},
      {"8", {}, std::nullopt, false},
      {"9", {}, std::nullopt, false},
      {"0.4", {}, std::nullopt, false},
      {"7.5", {}, std::nullopt, false},
      {"1 2", {}, std::nullopt, false},
      {"40000", {}, std::nullopt, false},
      {"0", {}, std::nullopt, true},
      {"-1", {}, std::nullopt, true},
      {"abc", {}, std::nullopt, true},
      {"/x", {}, std::nullopt, true},
      {"/RESET more", {}, std::nullopt, true},
      {"", {}, std::nullopt, true},
  };
  for (const TailCase& c : cases) {
    ProgramRun m;
    m.Settings(" 2 ");
    m.GpFiles();
    if (c.menu) m.adapter.Key(kEsc);
    m.Run(c.tail);
    EXPECT_EQ(m.adapter.commands(), c.commands) << c.tail;
    EXPECT_EQ(m.Queued(), c.queued) << c.tail;
    if (c.menu) {
      EXPECT_EQ(m.Text(6, 1, 28), "Thank you for using VELOMAR!") << c.tail;
    } else {
      EXPECT_TRUE(m.ScreenIsBlankWhiteOnBlack()) << c.tail;
    }
  }
}

TEST(CommandLineActions, EditorRunsBeforeAnythingIsDrawn) {
  ProgramRun m;
  m.Settings(" 2 ");
  m.console.MoveCursor(3, 1);
  m.console.PrintText("C:\\GP>velomar 3");
  std::string atCommand;
  m.adapter.onCommand = [&](const std::string&) {
    atCommand = m.Row(3);
    return 0;
  };
  m.Run("3");
  EXPECT_EQ(atCommand.substr(0, 15), "C:\\GP>velomar 3");
}

TEST(CommandLineActions, AFailingActionRunsOnceAndEnds) {
  ProgramRun m;
  m.Settings(" 2 ");  // no config.1k2: the view fails with code 53
  m.Run("6");
  EXPECT_EQ(m.adapter.beeps(), 1);
  EXPECT_EQ(m.program.state.lastError, 53);
  EXPECT_TRUE(m.ScreenIsBlankWhiteOnBlack());
}

TEST(CommandLineActions, ResetRunsTheDialogueBeforeTheSettingsAreRead) {
  ProgramRun m;
  m.Settings(" 2 ", "PA3XYZ");
  std::string dialogue;
  m.adapter.onWait = [&] { if (dialogue.empty()) dialogue = m.Dump(); };
  m.adapter.Key(kEsc);
  m.Run("/reset");
  EXPECT_NE(dialogue.find("(was 0 )."), std::string::npos);
  EXPECT_NE(dialogue.find("*** VELOMAR 1.1 ***"), std::string::npos);  // the background was drawn
  EXPECT_EQ(dialogue.find("PA3XYZ"), std::string::npos);
}

// ---------------------------------------------------------------- the main loop

TEST(MainLoop, EditorAndHelpItemsRunTheirCommandsAndComeBack) {
  ProgramRun m;
  m.Settings(" 2 ");
  for (Keystroke k : {kDown, kDown, kEnter})  // item 3
    m.adapter.Key(k);
  m.adapter.Key(kUp);  // item 8 after the menu was shown again from item 1
  m.adapter.Key(kUp);  // item 7
  m.adapter.Key(kEnter);
  m.adapter.Key(CharKey('x'));  // unassigned: the help viewer too
  m.adapter.Key(kDown);
  m.adapter.Key(kDown);
  m.adapter.Key(kDown);
  m.adapter.Key(kEnter);  // item 4
  m.adapter.Key(kEsc);
  m.Run();
  const std::vector<std::string> expected = {"tovik config.1k2", "readme", "readme", "tovik config.9k6"};
  EXPECT_EQ(m.adapter.commands(), expected);
  EXPECT_EQ(m.Text(6, 1, 28), "Thank you for using VELOMAR!");
}

TEST(MainLoop, RunItemsQueueTheDriverCommandAndEnd) {
  struct Case {
    const char* port;
    const char* exe;
    int downs;
    std::optional<std::string> queued;
  };
  const Case cases[] = {
      {" 2 ", "GP286", 0, "talux -2 GP286"},     {" 4 ", "GP286", 1, "talux +4 GP286"},
      {" 1 ", "GP286.EXE", 0, "talux -1 GP286"}, {" 3 ", "GP", 1, "talux +3 GP"},
  };
  for (const Case& c : cases) {
    ProgramRun m;
    m.Settings(c.port, "PA3XYZ", "C:\\GP", c.exe);
    for (int i = 0; i < c.downs; ++i) m.adapter.Key(kDown);
    m.adapter.Key(kEnter);
    m.Run();
    EXPECT_EQ(m.Queued(), c.queued) << c.port;
    EXPECT_TRUE(m.ScreenIsBlankWhiteOnBlack()) << c.port;
  }
}

TEST(MainLoop, RunItemWithoutAValidPortComesBackToTheMenu) {
  ProgramRun m;
  m.Settings("0.4");
  m.adapter.Key(kEnter);
  m.adapter.Key(kEsc);
  m.Run();
  EXPECT_FALSE(m.Queued());
  EXPECT_EQ(m.Text(6, 1, 28), "Thank you for using VELOMAR!");
  EXPECT_EQ(m.program.state.lastError, 0);
}

TEST(MainLoop, BackgroundAndMenuComeBackAfterAnAction) {
  ProgramRun m;
  m.Settings(" 2 ");
  std::vector<std::string> frames;
  m.adapter.onWait = [&] { frames.push_back(m.Dump()); };
  m.adapter.onCommand = [&](const std::string&) {
    m.console.SetColour(7, 0);
    m.console.ClearScreen();
    m.console.PrintText("the help viewer was here");
    return 0;
  };
  m.adapter.Key(CharKey('h'));
  m.adapter.Key(kEsc);
  m.Run();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], frames[1]);
}

TEST(MainLoop, MissingConfigOnTheViewReturnsToTheRestartPoint) {
  ProgramRun m;
  m.Settings(" 2 ");
  std::vector<std::string> frames;
  m.adapter.onWait = [&] { frames.push_back(m.Dump()); };
  for (int i = 0; i < 5; ++i) m.adapter.Key(kDown);  // item 6
  m.adapter.Key(kEnter);
  m.adapter.Key(kEsc);
  m.Run();
  EXPECT_EQ(m.adapter.beeps(), 1);
  EXPECT_EQ(m.program.state.lastError, 10);
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames.back(), frames.front());  // background and menu, item 1 highlighted
}

// ---------------------------------------------------------------- the dispatcher

TEST(Dispatcher, ActionsWithoutAMeaningOnlySetTheColours) {
  for (int16_t choice : {int16_t{0}, int16_t{8}, int16_t{9}, int16_t{-2}}) {
    ProgramRun m;
    m.program.state.menuChoice = choice;
    m.program.state.lastError = 62;
    m.console.ClearScreen();
    RunChoice(m.program);
    EXPECT_TRUE(m.adapter.commands().empty()) << choice;
    EXPECT_EQ(m.program.state.lastError, 0) << choice;
    EXPECT_EQ(m.Text(1, 29, 49), " *** VELOMAR 1.1 *** ") << choice;
  }
}

// ---------------------------------------------------------------- the deferred launch

TEST(DeferredLaunch, QueueCommandWritesTheLineAndCarriageReturnAndNothingElse) {
  BiosDataArea bios;
  bios.PushKey(CharKey('q'));  // waiting before: lost
  BiosDataArea untouched = bios;
  QueueCommand(bios, "talux -1 GP286");
  EXPECT_EQ(bios.Peek(0x1A), 0x1E);
  EXPECT_EQ(bios.Peek(0x1C), 0x3C);
  const std::string expected = "talux -1 GP286\r";
  for (int i = 0; i < 15; ++i) EXPECT_EQ(bios.Peek(static_cast<uint16_t>(0x1E + 2 * i)), expected[i]) << i;
  // Nothing else changed: the high bytes of head and tail, and every scan-code byte.
  for (int off = 0; off < 256; ++off) {
    bool written = off == 0x1A || off == 0x1C || (off >= 0x1E && off <= 0x3A && off % 2 == 0);
    if (!written) {
      EXPECT_EQ(bios.Peek(static_cast<uint16_t>(off)), untouched.Peek(static_cast<uint16_t>(off))) << off;
    }
  }
  EXPECT_EQ(bios.TypedLine(), "talux -1 GP286");
}

TEST(DeferredLaunch, TheCommandIsCutTo14Characters) {
  struct Case {
    const char* command;
    uint8_t tail;
    const char* line;
  };
  const Case cases[] = {
      {"talux +3 GP286.EXE", 0x3C, "talux +3 GP286"},
      {"talux +3 GP", 0x36, "talux +3 GP"},
      {"", 0x20, ""},
  };
  for (const Case& c : cases) {
    BiosDataArea bios;
    QueueCommand(bios, c.command);
    EXPECT_EQ(bios.Peek(0x1C), c.tail) << c.command;
    EXPECT_EQ(bios.TypedLine(), c.line) << c.command;
  }
}

}  // namespace
}  // namespace velomar
