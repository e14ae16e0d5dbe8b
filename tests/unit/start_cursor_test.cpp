// The console's first use of its cursor: it tells the adapter whether the place the
// cursor stood at the start is needed (a print or a read there) or not (a clear, a
// move to a row and a column), and takes the start place only then. The terminal
// adapter awaits the terminal's report only when it is needed, so a start that
// clears first (the menu) never waits for it.
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"
#include "flow_fixture.h"

namespace velomar {
namespace {

using namespace velomar::testing;

// A headless adapter that notes each FirstCursorUse and, as the terminal adapter
// does, puts the start place into the video cursor only when it is needed.
class NotingAdapter : public HeadlessAdapter {
 public:
  NotingAdapter(Pc& pc, int row, int col) : HeadlessAdapter(pc), pc_(pc), row_(row), col_(col) {}
  void FirstCursorUse(bool needsStart) override {
    uses.push_back(needsStart);
    if (needsStart) pc_.video.SetCursor(row_, col_);
  }
  std::vector<bool> uses;

 private:
  Pc& pc_;
  int row_, col_;
};

struct Start {
  Pc pc;
  NotingAdapter adapter{pc, 6, 9};  // the terminal's cursor at row 7, column 10
  Console console{pc, adapter};
};

TEST(StartCursorTest, EachFirstUseSaysWhetherTheStartPlaceIsNeeded) {
  struct Case {
    const char* what;
    void (*use)(Console&);
    bool needed;
    int row, col;  // the console's cursor afterwards
  };
  const Case cases[] = {
      {"clear", [](Console& c) { c.ClearScreen(); }, false, 1, 1},
      {"move to a row and a column", [](Console& c) { c.MoveCursor(3, 4); }, false, 3, 4},
      {"move to a row only", [](Console& c) { c.MoveCursor(3, std::nullopt); }, true, 3, 10},
      {"move to a column only", [](Console& c) { c.MoveCursor(std::nullopt, 4); }, true, 7, 4},
      {"print", [](Console& c) { c.PrintText("ab"); }, true, 7, 12},
      {"print a number", [](Console& c) { c.PrintNumber(5); }, true, 7, 13},
      {"ask where it is", [](Console& c) { (void)c.row(); }, true, 7, 10},
  };
  for (const Case& c : cases) {
    Start s;
    c.use(s.console);
    c.use(s.console);  // the second use asks nothing
    ASSERT_EQ(s.adapter.uses, std::vector<bool>{c.needed}) << c.what;
    if (std::string(c.what).rfind("print", 0) != 0) {
      EXPECT_EQ(s.console.row(), c.row) << c.what;
      EXPECT_EQ(s.console.col(), c.col) << c.what;
    }
  }
}

TEST(StartCursorTest, TextPrintedFirstStartsWhereTheTerminalsCursorStood) {
  Start s;
  s.console.PrintText("HERE");
  EXPECT_EQ(s.pc.video.At(0, 6, 9).ch, 'H');   // row 7, column 10
  EXPECT_EQ(s.pc.video.At(0, 6, 12).ch, 'E');
  EXPECT_EQ(s.console.row(), 7);
  EXPECT_EQ(s.console.col(), 14);
}

TEST(StartCursorTest, ColoursAndKeysNeedNoStartPlace) {
  Start s;
  s.console.SetColour(15, 4);
  s.adapter.Key(Keystroke{'a', 30});
  EXPECT_EQ(s.console.WaitKey(), "a");
  EXPECT_EQ(s.console.PollKey(), "");
  s.console.Beep();
  s.console.SavePage();
  EXPECT_TRUE(s.adapter.uses.empty());
}

// Whole starts: the menu's start clears before it prints, so it never needs the start
// place; /RESET draws the background where the cursor stands, so it does.

TEST(StartCursorTest, TheMenuStartNeverNeedsTheStartPlaceAndResetDoes) {
  for (const char* tail : {"", "/RESET"}) {
    Pc pc;
    NotingAdapter adapter(pc, 3, 0);
    Console console(pc, adapter);
    TempDir dir;
    FaultyFs fs;
    Disk disk(dir.path(), fs);
    Program program(console, disk, adapter, pc);
    console.SetFailureHandler([&program](int code) { Raise(program, code); });
    WriteFile(dir.File("velomar.cfg"), SettingsFile("2", "PA3XYZ", "C:\\GP", "GP286"));
    adapter.Key(kEsc, 100);  // at the menu: Exit; in the dialogue: the port question
    adapter.Key(kEsc, 100);
    adapter.Key(kEsc, 100);
    adapter.Key(kEsc, 100);
    program.rawCommandTail = tail;
    try {
      RunProgram(program);
    } catch (const ScriptExhausted&) {
    }
    ASSERT_FALSE(adapter.uses.empty()) << tail;
    EXPECT_EQ(adapter.uses.front(), std::string(tail) == "/RESET") << "tail '" << tail << "'";
  }
}

}  // namespace
}  // namespace velomar
