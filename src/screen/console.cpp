#include "screen/console.h"

#include <algorithm>

namespace velomar {
namespace {

constexpr int kRows = VideoMemory::kRows;
constexpr int kCols = VideoMemory::kCols;
constexpr int kBadArgument = 5;

std::string KeyText(Keystroke key) {
  if (key.ch != 0) return std::string(1, static_cast<char>(key.ch));
  return std::string{'\0', static_cast<char>(key.scan)};
}

}  // namespace

uint8_t AttributeOf(int fg, int bg) {
  int attr = (bg % 8) * 16 + fg % 16 + (fg >= 16 ? 128 : 0);
  return static_cast<uint8_t>(attr);
}

std::string ListFormat(int16_t value) {
  std::string digits = std::to_string(value < 0 ? -static_cast<int>(value) : value);
  return (value < 0 ? "-" : " ") + digits + " ";
}

Console::Console(Pc& pc, Adapter& adapter) : pc_(pc), adapter_(adapter) {}

void Console::UseCursor(bool needsStart) const {
  if (cursorUsed_) return;
  cursorUsed_ = true;
  adapter_.FirstCursorUse(needsStart);
  row_ = std::clamp(pc_.video.cursorRow() + 1, 1, kRows);
  col_ = std::clamp(pc_.video.cursorCol() + 1, 1, kCols);
}

void Console::Fail(int code) {
  if (fail_) fail_(code);
}

void Console::SyncCursor() { pc_.video.SetCursor(row_ - 1, std::min(col_, kCols) - 1); }

void Console::SetCursorShape(CursorShape shape) { pc_.video.SetCursorShape(shape); }

// ---------------------------------------------------------------- screen output

void Console::SetColour(std::optional<int> fg, std::optional<int> bg) {
  if ((fg && (*fg < 0 || *fg > 31)) || (bg && (*bg < 0 || *bg > 15))) return Fail(kBadArgument);
  if (fg) fg_ = *fg;
  if (bg) bg_ = *bg;
}

void Console::MoveCursor(std::optional<int> row, std::optional<int> col) {
  if ((row && (*row < 1 || *row > kRows)) || (col && (*col < 1 || *col > kCols))) {
    return Fail(kBadArgument);
  }
  UseCursor(!row || !col);
  if (transcript_ && row && *row != row_) transcript_("\n");
  if (row) row_ = *row;
  col_ = col ? *col : std::min(col_, kCols);  // any move ends the wait past column 80
  SyncCursor();
}

void Console::ClearScreen() {
  UseCursor(false);
  pc_.video.Fill(0, Cell{' ', Attribute()});
  row_ = 1;
  col_ = 1;
  SyncCursor();
}

// Goes to column 1 of the following row; from row 24 or 25 rows 1 to 24 scroll up.
void Console::NextRow() {
  if (row_ < kScrollBottom) {
    ++row_;
  } else {
    pc_.video.ScrollUp(0, kScrollBottom - 1, Attribute());
    row_ = kScrollBottom;
  }
  col_ = 1;
}

void Console::PrintText(std::string_view text, bool lineEnd) {
  UseCursor(true);
  if (transcript_) {
    transcript_(text);
    if (lineEnd) transcript_("\n");
  }
  auto room = static_cast<std::size_t>(kCols + 1 - col_);  // 0 while waiting past column 80
  if (text.size() > room && col_ != 1) NextRow();
  // In runs that fit the row: the same as putting one character after the other.
  while (!text.empty()) {
    if (col_ > kCols) NextRow();
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(kCols + 1 - col_));
    pc_.video.PutRun(0, row_ - 1, col_ - 1, text.substr(0, n), Attribute());
    col_ += static_cast<int>(n);
    text.remove_prefix(n);
  }
  if (lineEnd) NextRow();
  SyncCursor();
}

void Console::PrintNumber(int16_t value, bool lineEnd) { PrintText(ListFormat(value), lineEnd); }

// ---------------------------------------------------------------- bell, time, keys

void Console::Beep() { adapter_.Beep(); }

void Console::Pause(int seconds) {
  if (seconds < 1) return Fail(kBadArgument);
  adapter_.PumpInput();
  uint64_t deadline = adapter_.NowMs() + static_cast<uint64_t>(seconds) * 1000;
  adapter_.WaitForKeyPress(deadline);
  adapter_.PumpInput();
  pc_.bios.PopKey();  // the key that ended the pause does not reach the next read
}

std::string Console::PollKey() {
  adapter_.PumpInput();
  std::optional<Keystroke> key = pc_.bios.PopKey();
  return key ? KeyText(*key) : std::string();
}

std::string Console::WaitKey() {
  for (;;) {
    std::string key = PollKey();
    if (!key.empty()) return key;
    adapter_.WaitForKeyPress(std::nullopt);
  }
}

std::string Console::ReadKeyNoEcho() {
  SetCursorShape(CursorShape::Hidden);
  return WaitKey().substr(0, 1);
}

// ---------------------------------------------------------------- pages

void Console::SavePage() { pc_.video.CopyPage(0, 1); }

void Console::RestorePage() { pc_.video.CopyPage(1, 0); }

}  // namespace velomar
