#include <gtest/gtest.h>

#include "core/transfers.h"
#include "fixture.h"

namespace velomar {
namespace {

using namespace velomar::testing;

class ConsoleTest : public ::testing::Test {
 protected:
  Machine m;
  Console& con = m.console;
  void SetUp() override {
    // Failures are skipped, as the error handler does for code 5.
    m.program.errorHandler = [](Program& p, int code) { p.state.lastError = static_cast<int16_t>(code); };
  }
  void At(int row, int col) { con.MoveCursor(row, col); }
  void ExpectCursor(int row, int col) {
    EXPECT_EQ(con.row(), row);
    EXPECT_EQ(con.col(), col);
  }
};

TEST_F(ConsoleTest, AttributeRule) {
  const struct { int fg, bg; uint8_t attr; } cases[] = {
      {7, 0, 0x07}, {15, 1, 0x1F}, {14, 4, 0x4E}, {0, 15, 0x70}, {9, 4, 0x49}, {31, 0, 0x8F}, {16, 9, 0x90},
  };
  for (auto c : cases) EXPECT_EQ(AttributeOf(c.fg, c.bg), c.attr) << c.fg << " on " << c.bg;
}

TEST_F(ConsoleTest, ColoursStartWhiteOnBlackAndAnOmittedOneStays) {
  EXPECT_EQ(con.foreground(), 7);
  EXPECT_EQ(con.background(), 0);
  con.SetColour(15, 4);
  con.SetColour(2, std::nullopt);
  EXPECT_EQ(con.foreground(), 2);
  EXPECT_EQ(con.background(), 4);
  con.SetColour(std::nullopt, 1);
  EXPECT_EQ(con.foreground(), 2);
  EXPECT_EQ(con.background(), 1);
}

TEST_F(ConsoleTest, OutOfRangeArgumentsFailWithCode5AndChangeNothing) {
  At(3, 4);
  con.SetColour(15, 1);
  const std::pair<std::optional<int>, std::optional<int>> moves[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, std::nullopt}};
  for (auto [r, c] : moves) {
    m.program.state.lastError = 0;
    con.MoveCursor(r, c);
    EXPECT_EQ(m.program.state.lastError, 5);
    ExpectCursor(3, 4);
  }
  const std::pair<std::optional<int>, std::optional<int>> colours[] = {{32, 0}, {0, 16}, {-1, 0}};
  for (auto [fg, bg] : colours) {
    m.program.state.lastError = 0;
    con.SetColour(fg, bg);
    EXPECT_EQ(m.program.state.lastError, 5);
    EXPECT_EQ(con.foreground(), 15);
    EXPECT_EQ(con.background(), 1);
  }
}

TEST_F(ConsoleTest, ClearScreenFillsAll25RowsAndHomesTheCursor) {
  At(10, 10);
  con.SetColour(15, 4);
  con.ClearScreen();
  ExpectCursor(1, 1);
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(m.Row(r), std::string(80, ' '));
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(m.Attr(r, c), 0x4F) << r << "," << c;
  }
}

TEST_F(ConsoleTest, TextThatDoesNotFitStartsOnTheNextRow) {
  con.ClearScreen();
  At(5, 60);
  con.PrintText(std::string(30, 'x'));
  EXPECT_EQ(m.Text(6, 1, 30), std::string(30, 'x'));
  EXPECT_EQ(m.Text(5, 60, 80), std::string(21, ' '));
  ExpectCursor(6, 31);
}

TEST_F(ConsoleTest, TextLongerThanARowWrapsFromColumnOne) {
  con.ClearScreen();
  At(5, 1);
  con.PrintText(std::string(80, 'a') + std::string(20, 'b'));
  EXPECT_EQ(m.Row(5), std::string(80, 'a'));
  EXPECT_EQ(m.Text(6, 1, 20), std::string(20, 'b'));
  ExpectCursor(6, 21);
}

TEST_F(ConsoleTest, TextThatFitsExactlyIsNotMoved) {
  con.ClearScreen();
  At(5, 71);
  con.PrintText("0123456789");
  EXPECT_EQ(m.Text(5, 71, 80), "0123456789");
  ExpectCursor(5, 81);
  EXPECT_EQ(m.pc.video.cursorCol(), 79);  // shown at column 80
}

TEST_F(ConsoleTest, CursorWaitsPastColumn80UntilTheNextCharacter) {
  con.ClearScreen();
  At(5, 80);
  con.PrintText("a");
  ExpectCursor(5, 81);
  con.PrintText("b");
  EXPECT_EQ(m.Text(6, 1, 1), "b");
  ExpectCursor(6, 2);
}

TEST_F(ConsoleTest, LineEndAfterAFullRowGoesDownOnlyOnce) {
  con.ClearScreen();
  At(5, 1);
  con.PrintText(std::string(80, 'a'), true);
  ExpectCursor(6, 1);
}

TEST_F(ConsoleTest, AMoveCancelsTheWaitPastTheRowsEnd) {
  con.ClearScreen();
  At(25, 1);
  con.PrintText(std::string(80, 'z'));
  EXPECT_EQ(m.Row(25), std::string(80, 'z'));
  EXPECT_EQ(m.Row(24), std::string(80, ' '));  // nothing scrolled
  ExpectCursor(25, 81);
  con.MoveCursor(25, std::nullopt);
  ExpectCursor(25, 80);
}

TEST_F(ConsoleTest, LineEndsScrollOnlyRows1To24) {
  struct Case {
    int row;
    int expectRow;
    bool scrolls;
  };
  for (Case c : {Case{23, 24, false}, Case{24, 24, true}, Case{25, 24, true}}) {
    con.SetColour(7, 0);
    con.ClearScreen();
    for (int r = 1; r <= 25; ++r) {
      At(r, 1);
      con.PrintText("row" + std::to_string(r));
    }
    con.SetColour(15, 1);
    At(c.row, 10);
    con.PrintText("", true);
    ExpectCursor(c.expectRow, 1);
    EXPECT_EQ(m.Text(1, 1, 4), c.scrolls ? "row2" : "row1") << c.row;
    EXPECT_EQ(m.Text(25, 1, 5), "row25") << c.row;
    if (c.scrolls) {
      EXPECT_EQ(m.Row(24), std::string(80, ' '));
      EXPECT_EQ(m.Attr(24, 1), 0x1F);  // the new row is blank in the current colours
      EXPECT_EQ(m.Text(23, 1, 5), "row24");
    }
  }
}

TEST_F(ConsoleTest, NumbersPrintInListFormat) {
  const std::pair<int16_t, const char*> cases[] = {{2, " 2 "}, {0, " 0 "}, {-12, "-12 "}, {32767, " 32767 "}, {-32768, "-32768 "}};
  for (auto [value, text] : cases) EXPECT_EQ(ListFormat(value), text);
  con.ClearScreen();
  con.PrintNumber(3);
  con.PrintText(").");
  EXPECT_EQ(m.Text(1, 1, 5), " 3 ).");
}

TEST_F(ConsoleTest, BeepChangesNothingOnTheScreen) {
  At(4, 4);
  std::string before = m.Dump();
  con.Beep();
  EXPECT_EQ(m.adapter.beeps(), 1);
  EXPECT_EQ(m.Dump(), before);
  ExpectCursor(4, 4);
}

TEST_F(ConsoleTest, PauseEndsAtOnceOnAKeyAndDropsIt) {
  m.adapter.KeyAt(1000, CharKey('x'));
  m.adapter.KeyAt(1500, CharKey('y'));
  con.Pause(30);
  EXPECT_EQ(m.adapter.NowMs(), 1000u);
  m.adapter.KeyAt(1000, CharKey('z'));
  EXPECT_EQ(con.PollKey(), "z");  // x was thrown away; y has not arrived yet at 1000 ms
}

TEST_F(ConsoleTest, PauseIsNotEndedByKeysTypedBeforeIt) {
  m.adapter.KeyAt(0, CharKey('a'));
  m.adapter.PumpInput();
  con.Pause(2);
  EXPECT_EQ(m.adapter.NowMs(), 2000u);
  EXPECT_EQ(con.PollKey(), "");  // the waiting key was thrown away
}

TEST_F(ConsoleTest, PauseRunsItsFullTimeWithoutKeys) {
  con.Pause(60);
  EXPECT_EQ(m.adapter.NowMs(), 60000u);
}

TEST_F(ConsoleTest, PauseThrowsAwayOnlyOneKey) {
  m.adapter.KeyAt(500, CharKey('1'));
  m.adapter.KeyAt(500, CharKey('2'));
  con.Pause(5);
  EXPECT_EQ(con.PollKey(), "2");
}

TEST_F(ConsoleTest, PollKeyGivesOneOrTwoCharacters) {
  EXPECT_EQ(con.PollKey(), "");
  m.adapter.KeyAt(0, kUp);
  m.adapter.KeyAt(0, CharKey('q'));
  EXPECT_EQ(con.PollKey(), std::string("\0\x48", 2));
  EXPECT_EQ(con.PollKey(), "q");
  EXPECT_EQ(con.PollKey(), "");
}

TEST_F(ConsoleTest, ReadKeyNoEchoGivesOneCharacterAndShowsNothing) {
  con.ClearScreen();
  std::string before = m.Dump();
  m.adapter.Key(kF1);
  m.adapter.Key(CharKey('7'));
  EXPECT_EQ(con.ReadKeyNoEcho(), std::string(1, '\0'));
  EXPECT_EQ(con.ReadKeyNoEcho(), "7");
  EXPECT_EQ(m.Dump(), before);
  EXPECT_EQ(m.pc.video.cursorShape(), CursorShape::Hidden);
}

TEST_F(ConsoleTest, KeysBeyondTheRingsRoomWaitAndAreNotLost) {
  std::string typed;
  for (int i = 0; i < 40; ++i) typed += static_cast<char>('A' + i % 26);
  for (char ch : typed) m.adapter.KeyAt(0, CharKey(static_cast<uint8_t>(ch)));
  std::string read;
  while (true) {
    std::string key = con.PollKey();
    if (key.empty()) break;
    read += key;
  }
  EXPECT_EQ(read, typed);
}

TEST_F(ConsoleTest, SaveAndRestorePageBringBackEveryCellButKeepCursorAndColours) {
  con.SetColour(14, 4);
  con.ClearScreen();
  At(3, 3);
  con.PrintText("saved");
  std::string before = m.Dump();
  con.SavePage();
  con.SetColour(0, 15);
  con.ClearScreen();
  At(20, 20);
  con.PrintText("drawn over");
  con.RestorePage();
  EXPECT_EQ(m.Dump(), before);
  ExpectCursor(20, 30);
  EXPECT_EQ(con.foreground(), 0);
  EXPECT_EQ(con.background(), 15);
}

// ---------------------------------------------------------------- line editor

struct EditCase {
  const char* name;
  std::vector<Keystroke> keys;
  std::string result;
};

Keystroke K(char ch) { return CharKey(static_cast<uint8_t>(ch)); }

TEST_F(ConsoleTest, ReadLineEditingKeys) {
  const EditCase cases[] = {
      {"plain", {K('a'), K('b'), K('c')}, "abc"},
      {"backspace", {K('a'), K('b'), kBackspace, K('c')}, "ac"},
      {"overwrite", {K('a'), K('b'), K('c'), kHome, K('X')}, "Xbc"},
      {"insert", {K('a'), K('c'), kLeft, kIns, K('b')}, "abc"},
      {"insert ends on move", {K('a'), K('c'), kHome, kIns, kRight, K('X')}, "aX"},
      {"delete", {K('a'), K('b'), K('c'), kHome, kDel}, "bc"},
      {"end", {K('a'), K('b'), kHome, kEnd, K('c')}, "abc"},
      {"escape clears", {K('a'), K('b'), kEsc, K('c')}, "c"},
      {"blanks kept", {K(' '), K('a'), K(' ')}, " a "},
      {"backspace at start", {kBackspace, K('a')}, "a"},
      {"right at end", {K('a'), kRight, K('b')}, "ab"},
      {"unknown keys ignored", {K('a'), kF1, K('\t'), K('b')}, "ab"},
      {"empty", {}, ""},
  };
  for (const EditCase& c : cases) {
    Machine fresh;
    for (Keystroke k : c.keys) fresh.adapter.Key(k);
    fresh.adapter.Key(kEnter);
    fresh.console.MoveCursor(12, 20);
    EXPECT_EQ(fresh.console.ReadLine(), c.result) << c.name;
    EXPECT_EQ(fresh.Text(12, 20, 19 + static_cast<int>(c.result.size() + 3)), c.result + "   ") << c.name;
    EXPECT_EQ(fresh.console.row(), 13) << c.name;
    EXPECT_EQ(fresh.console.col(), 1) << c.name;
  }
}

TEST_F(ConsoleTest, ReadLineEchoesInTheCurrentColoursAndShowsTheCursorOnlyWhileWaiting) {
  con.SetColour(15, 1);
  con.ClearScreen();
  At(12, 22);
  m.adapter.Type("ab");
  m.adapter.Key(kEnter);
  EXPECT_EQ(con.ReadLine(), "ab");
  EXPECT_EQ(m.Text(12, 22, 23), "ab");
  EXPECT_EQ(m.Attr(12, 22), 0x1F);
  EXPECT_EQ(m.pc.video.cursorShape(), CursorShape::Hidden);
}

TEST_F(ConsoleTest, ReadLineRefusesThe256thCharacterWithTheBell) {
  con.ClearScreen();
  At(1, 1);
  m.adapter.Type(std::string(256, 'x'), 1);
  m.adapter.Key(kEnter);
  EXPECT_EQ(con.ReadLine(), std::string(255, 'x'));
  EXPECT_EQ(m.adapter.beeps(), 1);
}

TEST_F(ConsoleTest, ReadLineRunsOnOverTheFollowingRowsAndScrollsAtTheBottom) {
  con.ClearScreen();
  At(24, 70);
  m.adapter.Type(std::string(20, 'y'), 1);
  m.adapter.Key(kEnter);
  EXPECT_EQ(con.ReadLine(), std::string(20, 'y'));
  // Running past row 24 scrolled once, the line end after the text once more.
  EXPECT_EQ(m.Text(22, 70, 80), std::string(11, 'y'));
  EXPECT_EQ(m.Text(23, 1, 9), std::string(9, 'y'));
  EXPECT_EQ(m.Row(24), std::string(80, ' '));
  ExpectCursor(24, 1);
}

TEST_F(ConsoleTest, ReadLineOnAnEmptyLineGoesToTheNextRow) {
  At(7, 40);
  m.adapter.Key(kEnter);
  EXPECT_EQ(con.ReadLine(), "");
  ExpectCursor(8, 1);
}

TEST_F(ConsoleTest, ReadLineCursorShapeFollowsTheMode) {
  At(7, 40);
  std::vector<CursorShape> seen;
  m.adapter.onWait = [&] { seen.push_back(m.pc.video.cursorShape()); };
  m.adapter.Key(K('a'));
  m.adapter.Key(kIns);
  m.adapter.Key(kLeft);
  m.adapter.Key(kEnter);
  EXPECT_EQ(con.ReadLine(), "a");
  const std::vector<CursorShape> expected = {CursorShape::Underline, CursorShape::Underline, CursorShape::Block,
                                             CursorShape::Underline};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(m.pc.video.cursorShape(), CursorShape::Hidden);
}

}  // namespace
}  // namespace velomar
