// The console's line editor: a line typed at the cursor with echo, laid out over the
// rows like printed text, with the usual editing keys.
#include <algorithm>

#include "screen/console.h"

namespace velomar {
namespace {

constexpr int kCols = VideoMemory::kCols;

constexpr char kEnter = 13, kEsc = 27, kBackspace = 8;

}  // namespace

struct Console::Edit {
  std::string text;
  std::size_t pos = 0;
  bool insert = false;
  int startRow = 1;
  int startCol = 1;

  // The room the line has: the whole line limit, or on row 25 (which never scrolls)
  // what is left of that row.
  std::size_t Limit() const {
    if (startRow > kScrollBottom) return std::min<std::size_t>(kLineLimit, kCols + 1 - startCol);
    return kLineLimit;
  }
  int RowOf(std::size_t index) const { return startRow + static_cast<int>((startCol - 1 + index) / kCols); }
  int ColOf(std::size_t index) const { return static_cast<int>((startCol - 1 + index) % kCols) + 1; }
};

// Scrolls rows 1 to 24 as printing would, until the cells up to index `upTo` (the one
// past the last character included) lie on the screen.
void Console::LayOut(Edit& edit, std::size_t upTo) {
  if (edit.startRow > kScrollBottom || upTo == 0) return;
  while (edit.RowOf(upTo - 1) > kScrollBottom) {
    pc_.video.ScrollUp(0, kScrollBottom - 1, Attribute());
    --edit.startRow;
  }
}

void Console::Redraw(Edit& edit, std::size_t oldLength) {
  std::size_t cells = std::max(edit.text.size(), oldLength);
  LayOut(edit, edit.text.size());
  for (std::size_t i = 0; i < cells; ++i) {
    int r = edit.RowOf(i);
    if (r < 1 || r > VideoMemory::kRows) continue;
    uint8_t ch = i < edit.text.size() ? static_cast<uint8_t>(edit.text[i]) : ' ';
    pc_.video.Put(0, r - 1, edit.ColOf(i) - 1, Cell{ch, Attribute()});
  }
}

// The cursor stands on the edit position; past a character in column 80 it waits at
// column 80, as after printing.
void Console::PlaceEditCursor(Edit& edit) {
  if (edit.pos > 0 && edit.ColOf(edit.pos) == 1 && edit.pos == edit.text.size()) {
    row_ = edit.RowOf(edit.pos - 1);
    col_ = kCols + 1;
  } else {
    row_ = edit.RowOf(edit.pos);
    col_ = edit.ColOf(edit.pos);
  }
  SyncCursor();
  SetCursorShape(edit.insert ? CursorShape::Block : CursorShape::Underline);
}

// Applies one key; false when the key ends the input (Enter).
bool Console::ApplyEditKey(Edit& edit, const std::string& key) {
  std::size_t oldLength = edit.text.size();
  if (key.size() == 2) {
    uint8_t scanCode = static_cast<uint8_t>(key[1]);
    switch (scanCode) {
      case scan::kLeft: if (edit.pos > 0) --edit.pos; edit.insert = false; break;
      case scan::kRight: if (edit.pos < edit.text.size()) ++edit.pos; edit.insert = false; break;
      case scan::kHome: edit.pos = 0; edit.insert = false; break;
      case scan::kEnd: edit.pos = edit.text.size(); edit.insert = false; break;
      case scan::kIns: edit.insert = !edit.insert; break;
      case scan::kDel: if (edit.pos < edit.text.size()) edit.text.erase(edit.pos, 1); break;
      default: break;
    }
  } else {
    char ch = key[0];
    if (ch == kEnter) return false;
    if (ch == kEsc) {
      edit.text.clear();
      edit.pos = 0;
      edit.insert = false;
    } else if (ch == kBackspace) {
      if (edit.pos > 0) edit.text.erase(--edit.pos, 1);
    } else if (static_cast<uint8_t>(ch) >= 32) {
      bool grows = edit.insert || edit.pos == edit.text.size();
      if (grows && edit.text.size() >= edit.Limit()) {
        Beep();
      } else if (grows) {
        edit.text.insert(edit.pos++, 1, ch);
      } else {
        edit.text[edit.pos++] = ch;
      }
    }
  }
  Redraw(edit, oldLength);
  return true;
}

std::string Console::ReadLine() {
  UseCursor(true);
  if (col_ > kCols) NextRow();
  Edit edit;
  edit.startRow = row_;
  edit.startCol = col_;
  for (;;) {
    PlaceEditCursor(edit);
    if (!ApplyEditKey(edit, WaitKey())) break;
  }
  SetCursorShape(CursorShape::Hidden);
  if (transcript_) transcript_(edit.text + "\n");
  // The line end comes after the typed text, as after printing it.
  row_ = edit.text.empty() ? edit.startRow : edit.RowOf(edit.text.size() - 1);
  col_ = edit.text.empty() ? edit.startCol : edit.ColOf(edit.text.size() - 1) + 1;
  NextRow();
  SyncCursor();
  return edit.text;
}

}  // namespace velomar
