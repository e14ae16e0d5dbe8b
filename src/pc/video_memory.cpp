#include "pc/video_memory.h"

#include <algorithm>

namespace velomar {

void VideoMemory::Put(int page, int row, int col, Cell cell) {
  pages_[page].cells[Index(row, col)] = cell;
  pages_[page].touched[Index(row, col)] = true;
  if (page == 0) Changed();
}

void VideoMemory::PutRun(int page, int row, int col, std::string_view chars, uint8_t attr) {
  Page& p = pages_[page];
  size_t i = Index(row, col);
  for (char ch : chars) {
    p.cells[i] = Cell{static_cast<uint8_t>(ch), attr};
    p.touched[i++] = true;
  }
  if (page == 0) Changed();
}

void VideoMemory::Fill(int page, Cell cell) {
  Page& p = pages_[page];
  p.cells.fill(cell);
  p.touched.fill(true);
  if (page == 0) Changed();
}

void VideoMemory::ScrollUp(int top, int bottom, uint8_t attr) {
  Page& p = pages_[0];
  const auto start = [](int row) { return static_cast<long>(Index(row, 0)); };
  // Each row takes the cells of the one below it, and with them whether they were
  // written; the freed bottom row is written with blanks.
  if (top < bottom) {
    std::copy(p.cells.begin() + start(top + 1), p.cells.begin() + start(bottom + 1), p.cells.begin() + start(top));
    std::copy(p.touched.begin() + start(top + 1), p.touched.begin() + start(bottom + 1),
              p.touched.begin() + start(top));
  }
  std::fill_n(p.cells.begin() + start(bottom), kCols, Cell{' ', attr});
  std::fill_n(p.touched.begin() + start(bottom), kCols, true);
  Changed();
}

}  // namespace velomar
