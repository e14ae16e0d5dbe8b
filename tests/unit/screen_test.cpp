// The background, the boxed menu and the farewell screen, cell by cell.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fixture.h"
#include "flow/startup.h"
#include "screen/background.h"
#include "screen/main_menu.h"

namespace velomar {
namespace {

using namespace velomar::testing;

std::size_t TrimLength(const std::string& row) { return row.find_last_not_of(' ') + 1; }

constexpr uint8_t kShade = 178;
constexpr uint8_t kWhiteOnBlue = 0x1F, kYellowOnRed = 0x4E, kWhiteOnGreen = 0x2F;
constexpr uint8_t kYellowOnBlue = 0x1E, kBlack = 0x00, kBar = 0x70;

void ExpectBackground(const Machine& m) {
  for (int r = 1; r <= 24; ++r) {
    for (int c = 1; c <= 80; ++c) {
      bool banner = r == 1 && c >= 29 && c <= 49;
      bool info = (r == 2 || r == 3) && c >= 14 && c <= 65;
      if (banner || info) continue;
      ASSERT_EQ(m.pc.video.At(0, r - 1, c - 1), (Cell{kShade, kWhiteOnBlue})) << r << "," << c;
    }
  }
  EXPECT_EQ(m.Text(1, 29, 49), kBanner);
  EXPECT_EQ(m.Text(2, 14, 65), kInformationRow);
  EXPECT_EQ(m.Text(3, 14, 65), kCreditRow);
  for (int c = 29; c <= 49; ++c) EXPECT_EQ(m.Attr(1, c), kYellowOnRed);
  for (int c = 14; c <= 65; ++c) EXPECT_EQ(m.Attr(2, c), kWhiteOnGreen);
  for (int c = 14; c <= 65; ++c) EXPECT_EQ(m.Attr(3, c), kWhiteOnGreen);
  EXPECT_EQ(m.Row(25), std::string(11, ' ') + kStatusNotice + std::string(13, ' '));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(m.Attr(25, c), kYellowOnRed);
}

// The start draws the background a second time only over the setup dialogue: drawn
// over itself it must leave every cell, the cursor and the console as they were.
TEST(Background, DrawnOverItselfChangesNothing) {
  Machine once, twice;
  for (Machine* m : {&once, &twice}) {
    m->console.SetColour(15, 4);
    m->console.ClearScreen();
    DrawBackground(m->console);
  }
  DrawBackground(twice.console);
  EXPECT_EQ(twice.Dump(), once.Dump());
  for (int r = 0; r < VideoMemory::kRows; ++r)
    for (int c = 0; c < VideoMemory::kCols; ++c)
      ASSERT_EQ(twice.pc.video.Touched(0, r, c), once.pc.video.Touched(0, r, c)) << r << "," << c;
  EXPECT_EQ(twice.pc.video.cursorRow(), once.pc.video.cursorRow());
  EXPECT_EQ(twice.pc.video.cursorCol(), once.pc.video.cursorCol());
  EXPECT_EQ(twice.console.row(), once.console.row());
  EXPECT_EQ(twice.console.col(), once.console.col());
  twice.console.PrintText("x");
  once.console.PrintText("x");
  EXPECT_EQ(twice.Dump(), once.Dump()) << "the colour in force differs";
}

// As drawn: the credit line's words stand centred in row 3 and the notice in row 25
// starts at column 40 - L/2, rounded with halves to the even neighbour.
TEST(Background, CreditAndNoticeStandCentred) {
  Machine m;
  m.console.ClearScreen();
  DrawBackground(m.console);
  const std::string credit = m.Text(3, 14, 65);
  const std::size_t first = credit.find_first_not_of(' '), last = credit.find_last_not_of(' ');
  EXPECT_EQ(first, credit.size() - 1 - last) << credit;
  const std::string row = m.Row(25);
  const double half = 40.0 - static_cast<double>(std::strlen(kStatusNotice)) / 2.0;
  const auto column = static_cast<std::size_t>(std::nearbyint(half));  // halves to even
  EXPECT_EQ(row.find(kStatusNotice) + 1, column);
  EXPECT_EQ(row.find_first_not_of(' ') + 1, column);
  EXPECT_EQ(m.console.col(), static_cast<int>(column + std::strlen(kStatusNotice)));
}

TEST(Background, DrawnFromAnyStartLooksTheSame) {
  struct Start {
    const char* name;
    int row, col;
    bool clearFirst;
  };
  for (Start s : {Start{"after a clear", 1, 1, true}, Start{"mid-row of old text", 12, 40, false},
                  Start{"on row 25", 25, 1, false}, Start{"row 25 behind text", 25, 68, false},
                  Start{"row 24 end", 24, 80, false}}) {
    Machine m;
    m.console.SetColour(7, 0);
    for (int r = 1; r <= 25; ++r) {
      m.console.MoveCursor(r, 1);
      m.console.PrintText("old text of row " + std::to_string(r));
    }
    if (s.clearFirst) m.console.ClearScreen();
    m.console.MoveCursor(s.row, s.col);
    DrawBackground(m.console);
    SCOPED_TRACE(s.name);
    ExpectBackground(m);
    EXPECT_EQ(m.console.row(), 25);
    EXPECT_EQ(m.console.col(), 68);
    EXPECT_EQ(m.console.foreground(), 15);
    EXPECT_EQ(m.console.background(), 1);
  }
}

TEST(Background, DrawnTwiceInARowLooksTheSame) {
  Machine m;
  m.console.ClearScreen();
  DrawBackground(m.console);
  std::string once = m.Dump();
  DrawBackground(m.console);
  EXPECT_EQ(m.Dump(), once);
  ExpectGolden("background", once);
}

class MenuTest : public ::testing::Test {
 protected:
  Machine m;
  void SetUp() override {
    m.console.SetColour(15, 4);
    m.console.ClearScreen();
    DrawBackground(m.console);
  }
  int Run() { return MainMenu(m.console, MenuTexts(), 8); }
};

TEST_F(MenuTest, FirstFrameMatchesTheLayout) {
  std::string frame;
  m.adapter.onWait = [&] { frame = m.Dump(); };
  m.adapter.Key(kEsc);
  Run();
  ExpectGolden("main_menu", frame);
  EXPECT_NE(frame.find("╔══════════╣ Main Menu ╠═════════╗"), std::string::npos);
  EXPECT_NE(frame.find("╚════════════════════════════════╝"), std::string::npos);
}

TEST_F(MenuTest, BoxShadowAndItemsStandWhereTheyBelong) {
  std::string before = m.Dump();
  Machine* mm = &m;
  bool checked = false;
  m.adapter.onWait = [&] {
    if (checked) return;
    checked = true;
    EXPECT_EQ(mm->pc.video.At(0, 4, 22).ch, 201);
    EXPECT_EQ(mm->pc.video.At(0, 4, 55).ch, 187);
    EXPECT_EQ(mm->pc.video.At(0, 21, 22).ch, 200);
    EXPECT_EQ(mm->pc.video.At(0, 21, 55).ch, 188);
    EXPECT_EQ(mm->pc.video.At(0, 4, 33).ch, 185);
    EXPECT_EQ(mm->Text(5, 35, 45), " Main Menu ");
    EXPECT_EQ(mm->pc.video.At(0, 4, 45).ch, 204);
    for (int r = 6; r <= 21; ++r) {
      EXPECT_EQ(mm->pc.video.At(0, r - 1, 22).ch, 186) << r;
      EXPECT_EQ(mm->pc.video.At(0, r - 1, 55).ch, 186) << r;
      EXPECT_EQ(mm->Attr(r, 57), kYellowOnBlue) << r;  // the blank fill column
      EXPECT_EQ(mm->Attr(r, 58), kBlack) << r;         // the shadow
    }
    EXPECT_EQ(mm->Attr(22, 58), kBlack);
    EXPECT_EQ(mm->Attr(5, 58), kWhiteOnBlue);  // no shadow beside the top row
    for (int c = 24; c <= 58; ++c) EXPECT_EQ(mm->Attr(23, c), kBlack) << c;
    EXPECT_EQ(mm->Attr(23, 23), kWhiteOnBlue);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(mm->Text(5 + 2 * i, 25, 24 + static_cast<int>(MenuTexts()[i - 1].size())), MenuTexts()[i - 1]);
    for (int c = 25; c <= 55; ++c) EXPECT_EQ(mm->Attr(7, c), kBar) << c;
    EXPECT_EQ(mm->Attr(9, 25), kWhiteOnBlue);
  };
  m.adapter.Key(kEsc);
  EXPECT_EQ(Run(), 8);
  EXPECT_TRUE(checked);
  EXPECT_EQ(m.Dump(), before);  // nothing of the menu remains
  EXPECT_EQ(m.console.foreground(), 0);
  EXPECT_EQ(m.console.background(), 15);
  EXPECT_EQ(m.console.row(), 8);
  EXPECT_EQ(m.console.col(), 1);
}

TEST_F(MenuTest, KeysMoveTheBarAndDecideTheResult) {
  struct Case {
    const char* name;
    std::vector<Keystroke> keys;
    int result;
  };
  const Case cases[] = {
      {"enter on the first item", {kEnter}, 1},
      {"down twice", {kDown, kDown, kEnter}, 3},
      {"digit 2 moves down", {CharKey('2'), kEnter}, 2},
      {"up wraps to the last", {kUp, kEnter}, 8},
      {"digit 8 moves up", {CharKey('8'), CharKey('8'), kEnter}, 7},
      {"down wraps to the first", {kUp, kDown, kEnter}, 1},
      {"esc anywhere gives the count", {kDown, kDown, kEsc}, 8},
      {"enter on exit", {kUp, kEnter}, 8},
      {"a letter", {CharKey('x')}, -1},
      {"a blank", {CharKey(' ')}, -1},
      {"tab", {CharKey('\t')}, -1},
      {"another digit", {CharKey('5')}, -1},
      {"left", {kLeft}, -1},
      {"right", {kRight}, -1},
      {"a function key", {kF1}, -1},
  };
  for (const Case& c : cases) {
    SetUp();
    for (Keystroke k : c.keys) m.adapter.Key(k);
    EXPECT_EQ(Run(), c.result) << c.name;
    EXPECT_EQ(m.adapter.keysLeft(), 0u) << c.name;
  }
}

TEST_F(MenuTest, OnlyOneBarShowsAfterEachMove) {
  std::vector<std::vector<int>> frames;
  m.adapter.onWait = [this, &frames] {
    std::vector<int> bars;
    for (int i = 1; i <= 8; ++i)
      if (m.Attr(5 + 2 * i, 25) == kBar) bars.push_back(i);
    frames.push_back(bars);
  };
  for (Keystroke k : {kDown, kDown, kUp, kUp, kUp, kEsc}) m.adapter.Key(k);
  Run();
  const std::vector<std::vector<int>> expected = {{1}, {2}, {3}, {2}, {1}, {8}};
  EXPECT_EQ(frames, expected);
}

TEST_F(MenuTest, ASecondCallStartsOnTheFirstItemAgain) {
  m.adapter.Key(kDown);
  m.adapter.Key(CharKey('x'));
  EXPECT_EQ(Run(), -1);
  m.adapter.Key(kEnter);
  EXPECT_EQ(Run(), 1);
}

TEST(MenuBar, TheBarIsAlwaysTheItemWidth) {
  Machine m;
  m.console.ClearScreen();
  const std::vector<std::string> items = {"Alpha     ", "Be", "Gamma"};  // W 10, H 5, T 10
  m.adapter.Key(kDown);
  m.adapter.Key(kEnter);
  int waits = 0;
  m.adapter.onWait = [&] {
    if (++waits != 2) return;
    for (int c = 35; c <= 44; ++c) EXPECT_EQ(m.Attr(14, c), 0x70) << c;
    EXPECT_EQ(m.Attr(14, 45), 0x1E);
    EXPECT_EQ(m.pc.video.At(0, 13, 45).ch, 186);
    EXPECT_EQ(m.Text(12, 35, 44), "Alpha     ");
    EXPECT_EQ(m.Attr(12, 35), 0x1F);
  };
  EXPECT_EQ(MainMenu(m.console, items, 3), 2);
  EXPECT_EQ(waits, 2);
}

TEST(FarewellScreen, RowsAndColours) {
  Machine m;
  m.console.SetColour(15, 1);
  m.console.ClearScreen();
  DrawBackground(m.console);
  ShowExitScreen(m.console);
  EXPECT_EQ(m.Text(1, 1, 19), "        VELOMAR 1.0");
  EXPECT_EQ(m.Text(2, 1, 19), "        -----------");
  EXPECT_EQ(m.Row(3)[0], ' ');
  EXPECT_EQ(TrimLength(m.Row(3)), 26u);
  EXPECT_EQ(m.Row(4).substr(0, 5), "     ");
  EXPECT_EQ(TrimLength(m.Row(4)), 22u);
  EXPECT_EQ(m.Row(5), std::string(80, ' '));
  EXPECT_EQ(m.Text(6, 1, 28), "Thank you for using VELOMAR!");
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(m.Attr(r, 1), 0x0E) << r;
  EXPECT_EQ(m.Attr(6, 1), 0x02);
  EXPECT_EQ(m.Attr(25, 80), 0x07);
  EXPECT_EQ(m.console.row(), 7);
  EXPECT_EQ(m.console.col(), 1);
  EXPECT_EQ(m.console.foreground(), 7);
  EXPECT_EQ(m.console.background(), 0);
  ExpectGolden("farewell", m.Dump());
}

}  // namespace
}  // namespace velomar
