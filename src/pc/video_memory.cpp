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
  p.touched.set();
  if (page == 0) Changed();
}

namespace {

// n set bits from bit `start` on.
std::bitset<VideoMemory::kCells> Bits(size_t start, size_t n) {
  if (n == 0) return {};
  return ~std::bitset<VideoMemory::kCells>() >> (VideoMemory::kCells - n) << start;
}

}  // namespace

void VideoMemory::ScrollUp(int top, int bottom, uint8_t attr) {
  Page& p = pages_[0];
  const auto rowStart = [&p](int row) { return p.cells.begin() + static_cast<long>(Index(row, 0)); };
  if (top < bottom) {
    std::copy(rowStart(top + 1), rowStart(bottom + 1), rowStart(top));
    const std::bitset<kCells> moved = Bits(Index(top, 0), Index(bottom, 0) - Index(top, 0));
    p.touched = (p.touched & ~moved) | ((p.touched >> kCols) & moved);
  }
  std::fill_n(rowStart(bottom), kCols, Cell{' ', attr});
  p.touched |= Bits(Index(bottom, 0), kCols);
  Changed();
}

}  // namespace velomar
