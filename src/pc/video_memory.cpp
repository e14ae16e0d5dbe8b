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
  const auto at = [](auto& cells, int row) { return cells.begin() + static_cast<long>(Index(row, 0)); };
  if (top < bottom) {
    std::copy(at(p.cells, top + 1), at(p.cells, bottom + 1), at(p.cells, top));
    std::copy(at(p.touched, top + 1), at(p.touched, bottom + 1), at(p.touched, top));
  }
  std::fill_n(at(p.cells, bottom), kCols, Cell{' ', attr});
  std::fill_n(at(p.touched, bottom), kCols, true);
  Changed();
}

}  // namespace velomar
