#pragma once
#include <cstdint>

namespace velomar {

// One keystroke as the PC BIOS stores it: the character code and the scan code.
// Keys that produce no character (cursor and function keys) have ch 0 and their
// scan code, for example Up 72, Down 80, F1 59.
struct Keystroke {
  uint8_t ch = 0;
  uint8_t scan = 0;
  friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// Scan codes of the keys that produce no character.
namespace scan {
constexpr uint8_t kF1 = 59, kF10 = 68, kF11 = 133, kF12 = 134;
constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77;
constexpr uint8_t kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
}  // namespace scan

inline Keystroke CharKey(uint8_t ch) { return Keystroke{ch, 0}; }
inline Keystroke ExtendedKey(uint8_t scanCode) { return Keystroke{0, scanCode}; }

}  // namespace velomar
