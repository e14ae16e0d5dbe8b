#include "screen/main_menu.h"

#include <algorithm>

#include "pc/keystroke.h"

namespace velomar {
namespace {

constexpr char kTitle[] = "Main Menu";
constexpr uint8_t kHorizontal = 205, kVertical = 186;
constexpr uint8_t kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188;
constexpr uint8_t kTitleLeft = 185, kTitleRight = 204;

struct Geometry {
  int width;   // W: the longest item text
  int half;    // H
  int top;     // T
  int bottom;  // B
  int ItemRow(int i) const { return top + 2 * i; }
  int TextCol() const { return 40 - half; }
};

Geometry Measure(const std::vector<std::string>& items, int count) {
  int width = 0;
  for (int i = 0; i < count; ++i) width = std::max(width, static_cast<int>(items[i].size()));
  return Geometry{width, width / 2, 13 - count, count + 14};
}

std::string Repeat(uint8_t ch, int n) { return std::string(std::max(n, 0), static_cast<char>(ch)); }

void PrintAt(Console& con, int row, int col, const std::string& text, bool lineEnd = false) {
  con.MoveCursor(row, col);
  con.PrintText(text, lineEnd);
}

// The item text without its trailing blanks, padded with blanks to the item width.
std::string BarText(const std::string& item, int width) {
  std::string bar = item.substr(0, item.find_last_not_of(' ') + 1);
  if (item.find_last_not_of(' ') == std::string::npos) bar.clear();
  bar.resize(std::max<std::size_t>(bar.size(), width), ' ');
  return bar;
}

void DrawBox(Console& con, const Geometry& g, const std::vector<std::string>& items, int count) {
  int left = 38 - g.half, right = 41 + g.half;
  con.SetColour(14, 1);
  for (int r = g.top; r <= g.bottom; ++r) {
    PrintAt(con, r, left, Repeat(' ', g.width + 4));
    if (r != g.top) {
      con.SetColour(0, 0);
      con.PrintText(" ");
      con.SetColour(14, 1);
    }
    if (r != g.top && r != g.bottom) {
      PrintAt(con, r, left, Repeat(kVertical, 1));
      PrintAt(con, r, right, Repeat(kVertical, 1));
    }
  }
  con.SetColour(0, 0);
  PrintAt(con, g.bottom + 1, 39 - g.half, Repeat(' ', g.width + 4));
  con.SetColour(14, 1);
  PrintAt(con, g.top, 39 - g.half, Repeat(kHorizontal, g.width + 2), true);
  PrintAt(con, g.bottom, 39 - g.half, Repeat(kHorizontal, g.width + 2), true);
  PrintAt(con, g.top, left, Repeat(kTopLeft, 1));
  PrintAt(con, g.top, right, Repeat(kTopRight, 1));
  PrintAt(con, g.bottom, left, Repeat(kBottomLeft, 1));
  PrintAt(con, g.bottom, right, Repeat(kBottomRight, 1));
  std::string title = kTitle;
  con.MoveCursor(g.top, 38 - static_cast<int>(title.size()) / 2);
  con.PrintText(Repeat(kTitleLeft, 1));
  con.PrintText(" ");
  con.PrintText(title);
  con.PrintText(" ");
  con.PrintText(Repeat(kTitleRight, 1));
  con.SetColour(15, 1);
  for (int i = 1; i <= count; ++i) PrintAt(con, g.ItemRow(i), g.TextCol(), items[i - 1], true);
}

// The key code: a one-character key gives its code, a two-character key minus the
// code of its second character (its scan code).
int KeyCode(const std::string& key) {
  if (key.size() == 2) return -static_cast<uint8_t>(key[1]);
  return static_cast<uint8_t>(key[0]);
}

// The keys the menu knows, as KeyCode gives them: 8 and 2 move like the arrows on
// a keypad without Num Lock.
constexpr int kEnterKey = 13, kEscKey = 27, kDigit8 = '8', kDigit2 = '2';
constexpr int kUpKey = -scan::kUp, kDownKey = -scan::kDown;

}  // namespace

int MainMenu(Console& con, const std::vector<std::string>& items, int count) {
  con.SavePage();
  Geometry g = Measure(items, count);
  DrawBox(con, g, items, count);
  int current = 1, previous = 1;
  for (;;) {
    con.SetColour(15, 1);
    PrintAt(con, g.ItemRow(previous), g.TextCol(), BarText(items[previous - 1], g.width), true);
    con.SetColour(0, 15);
    PrintAt(con, g.ItemRow(current), g.TextCol(), BarText(items[current - 1], g.width), true);
    int code = KeyCode(con.WaitKey());
    int result = 0;
    if (code == kEnterKey) {
      result = current;
    } else if (code == kEscKey) {
      result = count;
    } else if (code == kDigit8 || code == kUpKey) {
      previous = current;
      current = current - 1 < 1 ? count : current - 1;
      continue;
    } else if (code == kDigit2 || code == kDownKey) {
      previous = current;
      current = current + 1 > count ? 1 : current + 1;
      continue;
    } else {
      result = -1;
    }
    con.RestorePage();
    return result;
  }
}

}  // namespace velomar
