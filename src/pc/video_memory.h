#pragma once
// The colour text display of the emulated PC: two pages of 25 x 80 cells and the
// hardware cursor. Page 0 is the one the adapters show.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace velomar {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape : uint8_t { Hidden, Underline, Block };

class VideoMemory {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr int kPages = 2;

  // Rows and columns here are 0-based.
  const Cell& At(int page, int row, int col) const { return pages_[page].cells[Index(row, col)]; }
  // A cell the program has written since it started; cells never written keep what
  // the real screen showed before the program started.
  bool Touched(int page, int row, int col) const { return pages_[page].touched[Index(row, col)]; }
  // The same by the cell's index in screen order (row * kCols + col), for a pass over
  // the screen.
  static constexpr int kCells = kRows * kCols;
  const Cell& CellAt(int page, int i) const { return pages_[page].cells[static_cast<size_t>(i)]; }
  bool TouchedAt(int page, int i) const { return pages_[page].touched[static_cast<size_t>(i)]; }
  bool AllTouched(int page) const {
    const auto& touched = pages_[page].touched;
    return std::all_of(touched.begin(), touched.end(), [](bool t) { return t; });
  }
  void Put(int page, int row, int col, Cell cell);
  // Puts the characters in a row from col on, all with the attribute; they must fit.
  void PutRun(int page, int row, int col, std::string_view chars, uint8_t attr);
  // Every cell of the page the same.
  void Fill(int page, Cell cell);
  void CopyPage(int from, int to) {
    pages_[to] = pages_[from];
    if (to == 0) Changed();
  }

  // Moves rows top..bottom (inclusive) of page 0 up by one; the bottom row is filled
  // with blanks of the given attribute.
  void ScrollUp(int top, int bottom, uint8_t attr);

  int cursorRow() const { return cursorRow_; }
  int cursorCol() const { return cursorCol_; }
  CursorShape cursorShape() const { return shape_; }
  void SetCursor(int row, int col) {
    if (row == cursorRow_ && col == cursorCol_) return;
    cursorRow_ = row;
    cursorCol_ = col;
    Changed();
  }
  void SetCursorShape(CursorShape shape) {
    if (shape == shape_) return;
    shape_ = shape;
    Changed();
  }

  // A stamp that changes with every change to page 0 or the cursor, drawn from one
  // counter for all video memories: two with the same nonzero stamp show the same
  // (one is an unchanged copy of the other). Lets a renderer skip a frame without
  // looking at it. Not for memories changed from several threads at once.
  uint64_t version() const { return version_; }

 private:
  struct Page {
    std::array<Cell, kCells> cells{};
    std::array<bool, kCells> touched{};
  };
  static size_t Index(int row, int col) { return static_cast<size_t>(row * kCols + col); }
  void Changed() { version_ = ++lastVersion_; }

  static inline uint64_t lastVersion_ = 0;
  std::array<Page, kPages> pages_{};
  uint64_t version_ = 0;
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  CursorShape shape_ = CursorShape::Hidden;
};

}  // namespace velomar
