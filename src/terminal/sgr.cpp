#include "terminal/sgr.h"

#include <string_view>

namespace velomar {
namespace {

constexpr SgrField kFields[] = {kFgBit, kBgBit, kBoldBit, kBlinkBit, kReverseBit};

// One field's parameter as text ("93", "48;5;19"), in the fixed
// room of the longest.
class Param {
 public:
  Param(SgrField field, const Sgr& s) {
    switch (field) {
      case kFgBit: Colour(s.fg, 30); break;
      case kBgBit: Colour(s.bg, 40); break;
      case kBoldBit: Number(s.bold ? 1 : 22); break;
      case kBlinkBit: Number(s.blink ? 5 : 25); break;
      case kReverseBit: Number(s.reverse ? 7 : 27); break;
    }
  }
  std::string_view text() const { return {text_, size_}; }

 private:
  // base: 30 for the foreground, 40 for the background. The bright foregrounds are
  // 90-97; a background above 7 is never sent but as an extended colour.
  void Colour(int c, int base) {
    if (c == kDefaultColour) return Number(base + 9);
    if (c < 8) return Number(base + c);
    if (c < 16 && base == 30) return Number(90 + c - 8);
    Number(base + 8);  // 38 or 48: a palette entry follows
    Text(";5;");
    Number(c);
  }
  void Number(int n) {
    if (n >= 100) text_[size_++] = static_cast<char>('0' + n / 100);
    if (n >= 10) text_[size_++] = static_cast<char>('0' + n / 10 % 10);
    text_[size_++] = static_cast<char>('0' + n % 10);
  }
  void Text(std::string_view t) {
    for (char c : t) text_[size_++] = c;
  }

  char text_[20] = {};
  uint8_t size_ = 0;
};

// The length of a colour's parameter as Param writes it.
int ColourLength(int c, bool fg) {
  if (c == kDefaultColour || c < 8 || (fg && c < 16)) return 2;
  return 5 + (c < 10 ? 1 : c < 100 ? 2 : 3);  // 38;5;N
}

// The lengths of the two ways of sending a state, a field at a time. Each parameter
// comes with its ";": the first one's stands for the third byte of ESC [ m, or
// follows the reset's empty parameter.
struct Lengths {
  int reset = 3;
  int diff = 2;

  void Add(bool inReset, bool inDiff, int length) {
    if (inReset) reset += length + 1;
    if (inDiff) diff += length + 1;
  }
  // Whether only the changed parameters are sent, coming from `from`.
  bool Diff(const Sgr& from) const { return !from.unknown && diff <= reset; }
};

// The lengths of both ways from `from` to `to`, field by field rather than in a loop
// over the fields: prices are asked for far more often than sequences are written.
Lengths Measure(const Sgr& from, const Sgr& to) {
  const bool known = !from.unknown && !to.unknown;
  Lengths l;
  l.Add(to.fg != kDefaultColour, !known || from.fg != to.fg, ColourLength(to.fg, true));
  l.Add(to.bg != kDefaultColour, !known || from.bg != to.bg, ColourLength(to.bg, false));
  l.Add(to.bold, !known || from.bold != to.bold, to.bold ? 1 : 2);
  l.Add(to.blink, !known || from.blink != to.blink, to.blink ? 1 : 2);
  l.Add(to.reverse, !known || from.reverse != to.reverse, to.reverse ? 1 : 2);
  return l;
}

bool Get(const Sgr& s, SgrField f) {
  switch (f) {
    case kFgBit: return s.fg != kDefaultColour;
    case kBgBit: return s.bg != kDefaultColour;
    case kBoldBit: return s.bold;
    case kBlinkBit: return s.blink;
    case kReverseBit: return s.reverse;
  }
  return false;
}

}  // namespace

int SgrChangeLength(const Sgr& from, const Sgr& to) {
  if (!from.unknown && from == to) return 0;
  const Lengths l = Measure(from, to);
  return l.Diff(from) ? l.diff : l.reset;
}

int SgrChange(const Sgr& from, const Sgr& to, std::string* out) {
  if (!from.unknown && from == to) return 0;
  const Lengths l = Measure(from, to);
  const bool diff = l.Diff(from);
  if (out != nullptr) {
    out->append("\x1b[");
    bool first = true;
    for (SgrField f : kFields) {
      if (diff ? SameFields(from, to, f) : !Get(to, f)) continue;
      if (!diff || !first) *out += ';';  // the reset is the empty first parameter
      out->append(Param(f, to).text());
      first = false;
    }
    *out += 'm';
  }
  return diff ? l.diff : l.reset;
}

}  // namespace velomar
