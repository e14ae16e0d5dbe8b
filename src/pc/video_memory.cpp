#include "pc/video_memory.h"

namespace velomar {

void VideoMemory::Put(int page, int row, int col, Cell cell) {
  pages_[page].cells[row][col] = cell;
  pages_[page].touched[row][col] = true;
  if (page == 0) Changed();
}

void VideoMemory::PutRun(int page, int row, int col, std::string_view chars, uint8_t attr) {
  Page& p = pages_[page];
  for (char ch : chars) {
    p.cells[row][col] = Cell{static_cast<uint8_t>(ch), attr};
    p.touched[row][col++] = true;
  }
  if (page == 0) Changed();
}

void VideoMemory::Fill(int page, Cell cell) {
  Page& p = pages_[page];
  for (auto& row : p.cells) row.fill(cell);
  for (auto& row : p.touched) row.fill(true);
  if (page == 0) Changed();
}

void VideoMemory::ScrollUp(int top, int bottom, uint8_t attr) {
  Page& p = pages_[0];
  for (int r = top; r < bottom; ++r) {
    p.cells[r] = p.cells[r + 1];
    p.touched[r] = p.touched[r + 1];
  }
  p.cells[bottom].fill(Cell{' ', attr});
  p.touched[bottom].fill(true);
  Changed();
}

}  // namespace velomar
