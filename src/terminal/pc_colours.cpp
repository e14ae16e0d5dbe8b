#include "terminal/pc_colours.h"

#include <array>

namespace velomar {
namespace {

constexpr std::array<int32_t, 16> kVga = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The value of entry 16-255 of the 256-colour palette.
constexpr int32_t PaletteColour(int entry) {
  if (entry >= 232) {
    const int grey = 8 + 10 * (entry - 232);
    return grey << 16 | grey << 8 | grey;
  }
  constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
  const int cube = entry - 16;
  return kLevels[cube / 36] << 16 | kLevels[cube / 6 % 6] << 8 | kLevels[cube % 6];
}

constexpr int Distance(int32_t a, int32_t b) {
  int sum = 0;
  for (int shift : {16, 8, 0}) {
    const int d = (a >> shift & 0xFF) - (b >> shift & 0xFF);
    sum += d * d;
  }
  return sum;
}

constexpr std::array<uint8_t, 16> kNearest = [] {
  std::array<uint8_t, 16> nearest{};
  for (int pc = 0; pc < 16; ++pc) {
    int best = 16;
    for (int entry = 17; entry < 256; ++entry) {
      if (Distance(PaletteColour(entry), kVga[pc]) < Distance(PaletteColour(best), kVga[pc])) best = entry;
    }
    nearest[pc] = static_cast<uint8_t>(best);
  }
  return nearest;
}();

}  // namespace

int AnsiColour(int pc) { return (pc & 0b1010) | (pc & 1) << 2 | (pc & 4) >> 2; }

int32_t VgaColour(int pc) { return kVga[pc & 15]; }

int Nearest256(int pc) { return kNearest[pc & 15]; }

}  // namespace velomar
