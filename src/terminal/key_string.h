#pragma once
// A key that has no character, as a terminal's description names it, and the bytes
// the terminal sends for it. The terminfo reader makes these, the key decoder takes
// them.
#include <cstdint>
#include <string>

namespace velomar {

// The cursor, editing and function keys, in the order of the decoder's code table,
// and Backspace.
enum class NamedKey : uint8_t {
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kBackspace,
};

struct KeyString {
  NamedKey key;
  std::string bytes;
  friend bool operator==(const KeyString&, const KeyString&) = default;
};

}  // namespace velomar
