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

int SgrChange(const Sgr& from, const Sgr& to, std::string* out) {
  if (!from.unknown && from == to) return 0;
  // Each parameter comes with its ";": the first one's stands for the third byte of
  // ESC [ m, or follows the reset's empty parameter.
  int resetLength = 3;
  int diffLength = 2;
  for (SgrField f : kFields) {
    const bool inReset = Get(to, f);
    const bool inDiff = !SameFields(from, to, f);
    if (!inReset && !inDiff) continue;
    const int length = static_cast<int>(Param(f, to).text().size()) + 1;
    if (inReset) resetLength += length;
    if (inDiff) diffLength += length;
  }
  const bool diff = !from.unknown && diffLength <= resetLength;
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
  return diff ? diffLength : resetLength;
}

}  // namespace velomar
