#include "terminal/sgr.h"

namespace velomar {
namespace {

constexpr SgrField kFields[] = {kFgBit, kBgBit, kBoldBit, kBlinkBit, kReverseBit};

// A colour's parameter; base 30 for the foreground, 40 for the background. The bright
// foregrounds are 90-97; a background above 7 is only ever sent as a palette entry.
std::string ColourParam(int c, int base) {
  if (c == kDefaultColour) return std::to_string(base + 9);
  if (c < 8) return std::to_string(base + c);
  if (c < 16 && base == 30) return std::to_string(90 + c - 8);
  return std::to_string(base + 8) + ";5;" + std::to_string(c);  // 38;5;N or 48;5;N
}

// One field's parameter as s has it ("93", "48;5;19", "1", "22").
std::string Param(SgrField field, const Sgr& s) {
  switch (field) {
    case kFgBit: return ColourParam(s.fg, 30);
    case kBgBit: return ColourParam(s.bg, 40);
    case kBoldBit: return s.bold ? "1" : "22";
    case kBlinkBit: return s.blink ? "5" : "25";
    case kReverseBit: return s.reverse ? "7" : "27";
  }
  return {};
}

// Whether a field differs from the terminal's default in s.
bool Set(const Sgr& s, SgrField field) { return !SameFields(s, Sgr{}, field) && !s.unknown; }

}  // namespace

int SgrChange(const Sgr& from, const Sgr& to, std::string* out) {
  if (!from.unknown && from == to) return 0;
  // A reset, its empty first parameter, then every field not at its default; or, from
  // a known state, only the fields that change.
  std::string reset = "\x1b[";
  std::string diff = "\x1b[";
  for (SgrField f : kFields) {
    if (Set(to, f)) reset += ";" + Param(f, to);
    if (!SameFields(from, to, f)) diff += (diff.size() > 2 ? ";" : "") + Param(f, to);
  }
  reset += 'm';
  diff += 'm';
  const std::string& shorter = !from.unknown && diff.size() <= reset.size() ? diff : reset;
  if (out != nullptr) out->append(shorter);
  return static_cast<int>(shorter.size());
}

}  // namespace velomar
