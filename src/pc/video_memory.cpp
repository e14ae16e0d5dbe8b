#include "pc/video_memory.h"

namespace velomar {

void VideoMemory::Put(int page, int row, int col, Cell cell) {
  pages_[page].cells[row][col] = cell;
  pages_[page].touched[row][col] = true;
  if (page == 0) Changed();
}

void VideoMemory::ScrollUp(int top, int bottom, uint8_t attr) {
  Page& p = pages_[0];
  for (int r = top; r < bottom; ++r) {
    p.cells[r] = p.cells[r + 1];
    p.touched[r] = p.touched[r + 1];
  }
  for (int c = 0; c < kCols; ++c) Put(0, bottom, c, Cell{' ', attr});
}

}  // namespace velomar
