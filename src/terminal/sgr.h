#pragma once
// The terminal's graphic rendition (SGR) as far as the renderer uses it: the
// foreground and background colours, bold, blink and reverse video; and the shortest
// sequence that takes a terminal from one such state to another.
#include <cstdint>
#include <string>

namespace velomar {

// A colour as a terminal is told it: kDefaultColour (its own default), an index 0 to
// 255 (0-15 the terminal's sixteen, 16-255 the fixed entries of a 256-colour
// palette).
constexpr int16_t kDefaultColour = -1;

struct Sgr {
  int16_t fg = kDefaultColour;
  int16_t bg = kDefaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool unknown = false;  // nothing known: the next change must start with a reset
  friend bool operator==(const Sgr&, const Sgr&) = default;

  static Sgr Unknown() {
    Sgr s;
    s.unknown = true;
    return s;
  }
};

// The fields of a state, in the order their parameters are sent, as bits of a mask.
enum SgrField : uint8_t { kFgBit = 1, kBgBit = 2, kBoldBit = 4, kBlinkBit = 8, kReverseBit = 16 };

// Whether the fields in `mask` are the same in a and b (an unknown state matches none).
inline bool SameFields(const Sgr& a, const Sgr& b, uint8_t mask) {
  if (a.unknown || b.unknown) return false;
  return !((mask & kFgBit) && a.fg != b.fg) && !((mask & kBgBit) && a.bg != b.bg) &&
         !((mask & kBoldBit) && a.bold != b.bold) && !((mask & kBlinkBit) && a.blink != b.blink) &&
         !((mask & kReverseBit) && a.reverse != b.reverse);
}

// `to` with the fields in `mask` taken from `from`.
inline Sgr WithFields(Sgr to, const Sgr& from, uint8_t mask) {
  if (mask & kFgBit) to.fg = from.fg;
  if (mask & kBgBit) to.bg = from.bg;
  if (mask & kBoldBit) to.bold = from.bold;
  if (mask & kBlinkBit) to.blink = from.blink;
  if (mask & kReverseBit) to.reverse = from.reverse;
  return to;
}

// The bytes that take the terminal from state `from` to `to` (nothing when they are
// the same): either only the parameters that change, or a reset followed by the
// parameters that differ from the defaults, whichever is shorter. Appends them to
// out when given; returns their number (without out: the price of the change).
int SgrChange(const Sgr& from, const Sgr& to, std::string* out);

}  // namespace velomar
