// The settings view: the settings in memory on rows 6 to 19, the sub-directory lines
// for the keys config.1k2 holds, the slots it leaves alone, the wait, and a missing
// config.1k2.
#include <gtest/gtest.h>

#include <vector>

#include "core/transfers.h"
#include "flow/error_recovery.h"
#include "flow_fixture.h"
#include "gpconfig/gp_config.h"
#include "screen/background.h"
#include "settings/settings_view.h"

namespace velomar {
namespace {

using namespace velomar::testing;

constexpr uint8_t kWhiteOnBlue = 0x1F, kYellowOnBlue = 0x1E;
const std::string kIndent(30, ' ');

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// A machine with settings in memory, the real error handler, and the screen kept as
// it stands when the view waits.
struct ViewMachine : Machine {
  VideoMemory atPause;
  uint64_t pauseStartMs = 0;
  int waits = 0;
  ViewMachine(const std::string& gpDir = "C:\\GP") {
    InstallErrorRecovery(program);
    program.settings() = Settings{"", 2, "PA3ABC", gpDir, "GP286"};
    adapter.onWait = [this] {
      ++waits;
      atPause = pc.video;
      pauseStartMs = adapter.NowMs();
    };
  }
  void Config(const std::string& bytes) { WriteFile(dir.File(kConfig1200), bytes); }
  std::string RowAtPause(int r) const {
    std::string text;
    for (int c = 0; c < 80; ++c) text += static_cast<char>(atPause.At(0, r - 1, c).ch);
    return text;
  }
  uint8_t AttrAtPause(int r, int c) const { return atPause.At(0, r - 1, c - 1).attr; }
  // Rows 6 to 19 as the view showed them.
  std::vector<std::string> ViewRows() const {
    std::vector<std::string> rows;
    for (int r = 6; r <= 19; ++r) rows.push_back(RowAtPause(r));
    return rows;
  }
};

std::vector<std::string> Expected(const std::string& gpDir, const std::string slots[5]) {
  std::vector<std::string> rows = {
      " These are the current settings:",
      "",
      " Serial COM-port is COM 2 ",
      "",
      " Your callsign is PA3ABC",
      "",
      " Your GP directory is " + gpDir,
      " and it's sub-directories are " + slots[0],
      kIndent + slots[1],
      kIndent + slots[2],
      kIndent + slots[3],
      kIndent + slots[4],
      "",
      " GP-executable filename is GP286",
  };
  for (std::string& row : rows) row = Padded(row);
  return rows;
}

TEST(SettingsViewScreen, RowsSixToNineteen) {
  ViewMachine m;
  m.Config(GpConfig());  // names D:\OLD: the view shows the directory in memory
  m.adapter.Key(kEsc, 1000);
  ShowSettings(m.program);
  const std::string slots[5] = {"UserDir = C:\\GP\\USER\\", "ExternalDir = C:\\GP\\EXTERNAL\\",
                                "SaveDir = C:\\GP\\SAVE\\", "LogDir = C:\\GP\\LOG\\", "SpyDir = C:\\GP\\SPY\\"};
  EXPECT_EQ(m.ViewRows(), Expected("C:\\GP", slots));
  ExpectGolden("settings_view", DumpScreen(m.atPause));
  // Colours: the title in white on blue, everything below it in yellow on blue, the
  // cells not printed on in the white on blue of the blanked rows.
  for (int c = 1; c <= 32; ++c) EXPECT_EQ(m.AttrAtPause(6, c), kWhiteOnBlue) << c;
  for (int c = 1; c <= 26; ++c) EXPECT_EQ(m.AttrAtPause(8, c), kYellowOnBlue) << c;
  EXPECT_EQ(m.AttrAtPause(8, 27), kWhiteOnBlue);
  for (int c = 1; c <= 30 + 29; ++c) EXPECT_EQ(m.AttrAtPause(14, c), kYellowOnBlue) << c;
  for (int r : {5, 7, 9, 11, 18, 20, 21, 22, 23}) {
    EXPECT_EQ(m.RowAtPause(r), std::string(80, ' ')) << r;
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(m.AttrAtPause(r, c), kWhiteOnBlue) << r << "," << c;
  }
  // The key ended the wait after a second; then the background came back.
  EXPECT_EQ(m.adapter.NowMs() - m.pauseStartMs, 1000u);
  EXPECT_EQ(m.adapter.keysLeft(), 0u);
  Machine fresh;
  DrawBackground(fresh.console);
  EXPECT_EQ(m.Dump(), fresh.Dump());
  EXPECT_FALSE(m.disk.IsOpen());
}

TEST(SettingsViewScreen, WithoutAKeyTheViewStaysSixtySeconds) {
  ViewMachine m;
  m.Config("");
  ShowSettings(m.program);
  EXPECT_EQ(m.waits, 1);
  EXPECT_EQ(m.adapter.NowMs() - m.pauseStartMs, 60000u);
}

// Which lines of config.1k2 set which slots: keys in any case from the first
// character; slots whose key is missing keep what they held.
TEST(SettingsViewKeys, MatchedFromTheFirstCharacterInAnyCase) {
  struct Case {
    const char* name;
    std::string config;
    std::string slots[5];
  };
  const std::string u = "UserDir = C:\\GP\\USER\\", e = "ExternalDir = C:\\GP\\EXTERNAL\\",
                    s = "SaveDir = C:\\GP\\SAVE\\", l = "LogDir = C:\\GP\\LOG\\", y = "SpyDir = C:\\GP\\SPY\\";
  const Case cases[] = {
      {"lower and mixed case", "userdir\r\nExTeRnAlDiR = x\r\nsavedir\r\nlOgDiR\r\nSPYDIR=\r\n", {u, e, s, l, y}},
      {"EXTERNAL with anything after it", "externalxyz\r\n", {"slot 3", e, "slot 5", "slot 6", "slot 7"}},
      {"preceded by a blank or a tab", " UserDir\r\n\tSpyDir\r\n;LogDir\r\n", {"slot 3", "slot 4", "slot 5", "slot 6", "slot 7"}},
      {"shorter than the key", "USERDI\r\nEXTERNA\r\nSPYDI\r\n", {"slot 3", "slot 4", "slot 5", "slot 6", "slot 7"}},
      {"no SpyDir", "UserDir\r\nExternalDir\r\nSaveDir\r\nLogDir\r\n", {u, e, s, l, "slot 7"}},
      {"after Ctrl-Z nothing counts", "UserDir\r\n\x1aSpyDir\r\n", {u, "slot 4", "slot 5", "slot 6", "slot 7"}},
      {"empty file", "", {"slot 3", "slot 4", "slot 5", "slot 6", "slot 7"}},
      // Lines ended by LF alone are lines here as in the rewrite, which replaces all five.
      {"LF-only file", "; GP\nUserDir\nExternalDir\nSaveDir\nLogDir\nSpyDir\n", {u, e, s, l, y}},
      {"mixed line ends: lines as the rewrite reads them", "; GP\nUserDir\r\nSpyDir\r\n", {u, "slot 4", "slot 5", "slot 6", y}},
      {"keys of the rewrite that are not shown", "MyCall\r\nSerNr\r\n", {"slot 3", "slot 4", "slot 5", "slot 6", "slot 7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewMachine m;
    m.Config(c.config);
    auto& table = m.program.state.lineTable;
    for (int slot = 0; slot < kLineTableSlots; ++slot) table[slot] = "slot " + std::to_string(slot);
    ShowSettings(m.program);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(table[3 + i], c.slots[i]) << "slot " << 3 + i;
    EXPECT_EQ(table[2], "slot 2");
    EXPECT_EQ(table[8], "slot 8");
    EXPECT_EQ(m.ViewRows(), Expected("C:\\GP", c.slots));
  }
}

// Right after the start nothing is in the slots: a missing key shows the indent
// alone. After a rewrite, the slot shows whatever line of a GP file was left there.
TEST(SettingsViewKeys, MissingKeyShowsWhatTheSlotHolds) {
  const std::string noSpy = "; GP\r\nMyCall = X\r\nSerNr = 1\r\nUserDir\r\nExternalDir\r\nSaveDir\r\nLogDir\r\nBaud = 1200\r\n";
  {
    SCOPED_TRACE("fresh start");
    ViewMachine m;
    m.Config(noSpy);
    ShowSettings(m.program);
    EXPECT_EQ(m.RowAtPause(17), std::string(80, ' '));
  }
  {
    SCOPED_TRACE("after a rewrite");
    ViewMachine m;
    m.Config(noSpy);
    WriteFile(m.dir.File(kConfig9600), noSpy);
    RewriteGpConfig(m.program);
    ShowSettings(m.program);
    EXPECT_EQ(m.RowAtPause(17), Padded(kIndent + "Baud = 1200"));
    EXPECT_EQ(m.RowAtPause(13), Padded(" and it's sub-directories are UserDir = C:\\GP\\USER\\"));
  }
}

// Each piece that does not fit in what is left of its row starts on the next row,
// and the rows below move down.
TEST(SettingsViewScreen, LongValuesWrapAsPrinted) {
  const std::string dir = "D:\\AMATEUR\\RADIO\\PACKET\\GP1234";  // 30 characters
  ASSERT_EQ(dir.size(), 30u);
  ViewMachine m(dir);
  m.Config("UserDir\r\nExternalDir\r\nSaveDir\r\nLogDir\r\nSpyDir\r\n");
  ShowSettings(m.program);
  const std::vector<std::string> want = {
      Padded(" Your GP directory is " + dir),
      Padded(" and it's sub-directories are UserDir = " + dir + "\\USER\\"),  // 46: fits
      Padded(kIndent),                                                       // 54: does not
      Padded("ExternalDir = " + dir + "\\EXTERNAL\\"),
      Padded(kIndent + "SaveDir = " + dir + "\\SAVE\\"),
      Padded(kIndent + "LogDir = " + dir + "\\LOG\\"),
      Padded(kIndent + "SpyDir = " + dir + "\\SPY\\"),
      Padded(""),
      Padded(" GP-executable filename is GP286"),
  };
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(m.RowAtPause(12 + static_cast<int>(i)), want[i]) << 12 + i;

  // A directory so long that the rows run past row 24 and the screen scrolls.
  ViewMachine longer("C:\\" + std::string(70, 'D'));
  longer.Config("UserDir\r\nExternalDir\r\nSaveDir\r\nLogDir\r\nSpyDir\r\n");
  ShowSettings(longer.program);
  ExpectGolden("settings_view_long_directory", DumpScreen(longer.atPause));
}

TEST(SettingsViewFailures, MissingConfigBeepsAndGoesToTheRestartPoint) {
  ViewMachine m;
  m.console.SetColour(15, 4);
  m.console.ClearScreen();
  const std::string before = m.Dump();
  m.program.state.lineTable[5] = "kept";
  EXPECT_THROW(ShowSettings(m.program), RestartPointTransfer);
  EXPECT_EQ(m.adapter.beeps(), 1);
  EXPECT_EQ(m.program.state.lastError, 53);
  EXPECT_EQ(m.Dump(), before);  // nothing of the view was shown
  EXPECT_EQ(m.program.state.lineTable[5], "kept");
  EXPECT_EQ(m.waits, 0);
}

// The view from the menu after the settings were changed without writing: the new
// directory everywhere, although config.1k2 still names the old one.
TEST(SettingsViewFlow, ShowsTheSettingsInMemoryAfterChangeSettings) {
  ProgramRun m;
  m.GpFiles();
  WriteFile(m.dir_("velomar.cfg"), ";\r\n;\r\n;\r\n 2 \r\n");  // short: LastError 62, nothing written
  std::vector<std::string> view;
  m.adapter.onWait = [&] {
    if (m.Row(6).find(" These are the current settings:") == 0)
      for (int r = 6; r <= 19; ++r) view.push_back(m.Row(r));
  };
  for (int i = 0; i < 4; ++i) m.adapter.Key(kDown);
  m.adapter.Key(kEnter);  // Change Settings
  m.adapter.Key(CharKey('4'));
  m.adapter.Type("pa3new");
  m.adapter.Key(kEnter);
  m.adapter.Type("e:\\gp2");
  m.adapter.Key(kEnter);
  for (int i = 0; i < 5; ++i) m.adapter.Key(kDown);
  m.adapter.Key(kEnter);  // View Settings
  m.adapter.Key(kEsc);    // ends the view
  m.adapter.Key(kEsc);    // ends the menu
  m.Run();
  EXPECT_EQ(ReadFile(m.dir_(kConfig1200)), GpConfig());
  const std::string slots[5] = {"UserDir = E:\\GP2\\USER\\", "ExternalDir = E:\\GP2\\EXTERNAL\\",
                                "SaveDir = E:\\GP2\\SAVE\\", "LogDir = E:\\GP2\\LOG\\", "SpyDir = E:\\GP2\\SPY\\"};
  std::vector<std::string> want = Expected("E:\\GP2", slots);
  want[2] = Padded(" Serial COM-port is COM 4 ");
  want[4] = Padded(" Your callsign is PA3NEW");
  EXPECT_EQ(view, want);
}

}  // namespace
}  // namespace velomar
