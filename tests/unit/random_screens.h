#pragma once
// Random changes to the PC's screen of the kinds programs make, for the renderer's
// tests: single cells, a bar recoloured, a line of text, a filled box, a scroll, a
// cursor change.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "pc/video_memory.h"

namespace velomar::testing {

inline void PutText(VideoMemory& v, int row, int col, std::string_view text, uint8_t attr) {
  for (char c : text) {
    if (col >= VideoMemory::kCols) break;
    v.Put(0, row, col++, Cell{static_cast<uint8_t>(c), attr});
  }
}

inline void Fill(VideoMemory& v, int top, int left, int bottom, int right, uint8_t ch, uint8_t attr) {
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) v.Put(0, r, c, Cell{ch, attr});
  }
}

inline void SetAttr(VideoMemory& v, int row, int left, int right, uint8_t attr) {
  for (int c = left; c <= right; ++c) v.Put(0, row, c, Cell{v.At(0, row, c).ch, attr});
}

inline int Pick(std::mt19937& rng, int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }

// Mostly the attributes the program uses, sometimes any.
inline uint8_t RandomAttr(std::mt19937& rng) {
  constexpr uint8_t kPalette[] = {0x07, 0x17, 0x1F, 0x1E, 0x70, 0x71, 0x74, 0x4F,
                                  0x8E, 0x00, 0x77, 0x08, 0x30, 0xF0, 0x2A, 0x9F};
  return Pick(rng, 4) == 0 ? static_cast<uint8_t>(Pick(rng, 256)) : kPalette[Pick(rng, sizeof kPalette)];
}

// Half the time any byte, else blanks, letters, shades, box lines, NUL and 255.
inline uint8_t RandomChar(std::mt19937& rng) {
  constexpr uint8_t kCommon[] = {' ', ' ', '.', 'a', 'b', 0xB0, 0xB2, 0xC4, 0xCD, 0x00, 0xFF};
  return Pick(rng, 2) == 0 ? static_cast<uint8_t>(Pick(rng, 256)) : kCommon[Pick(rng, sizeof kCommon)];
}

inline void RandomChange(std::mt19937& rng, VideoMemory& v) {
  constexpr int kRows = VideoMemory::kRows;
  constexpr int kCols = VideoMemory::kCols;
  const int row = Pick(rng, kRows);
  const int col = Pick(rng, kCols);
  switch (Pick(rng, 6)) {
    case 0:
      for (int k = Pick(rng, 6); k >= 0; --k) {
        v.Put(0, Pick(rng, kRows), Pick(rng, kCols), Cell{RandomChar(rng), RandomAttr(rng)});
      }
      break;
    case 1:
      SetAttr(v, row, col, std::min(kCols - 1, col + Pick(rng, 40)), RandomAttr(rng));
      break;
    case 2: {
      std::string text;
      for (int k = Pick(rng, 30); k >= 0; --k) text += static_cast<char>(0x20 + Pick(rng, 95));
      PutText(v, row, col, text, RandomAttr(rng));
      break;
    }
    case 3:
      Fill(v, row, col, std::min(kRows - 1, row + Pick(rng, 8)), std::min(kCols - 1, col + Pick(rng, 30)),
           RandomChar(rng), RandomAttr(rng));
      break;
    case 4: {
      v.SetCursorShape(static_cast<CursorShape>(Pick(rng, 3)));
      v.SetCursor(Pick(rng, 10) == 0 ? kRows : row, col);  // sometimes off the screen
      break;
    }
    case 5: {
      const int bottom = std::min(kRows - 1, row + 1 + Pick(rng, 10));
      if (bottom > row) v.ScrollUp(row, bottom, RandomAttr(rng));
      break;
    }
  }
}

// Every CP437 code once, in the first rows.
inline void PutEveryCode(VideoMemory& v, uint8_t attr) {
  for (int ch = 0; ch < 256; ++ch) v.Put(0, ch / VideoMemory::kCols, ch % VideoMemory::kCols, Cell{static_cast<uint8_t>(ch), attr});
}

}  // namespace velomar::testing
