#include "terminal/sgr.h"

#include <string_view>

namespace velomar {
namespace {

constexpr SgrField kFields[] = {kFgBit, kBgBit, kBoldBit, kBlinkBit, kReverseBit};

// A sequence being built, in room for the longest: ESC [ ; 38;5;255 ; 48;5;255 ; 1 ;
// 5 ; 7 m is 29 bytes.
struct Sequence {
  char text[32] = {'\x1b', '['};
  std::size_t size = 2;

  void Add(std::string_view part) {
    for (char c : part) text[size++] = c;
  }
  void AddNumber(int n) {
    if (n >= 100) text[size++] = static_cast<char>('0' + n / 100);
    if (n >= 10) text[size++] = static_cast<char>('0' + n / 10 % 10);
    text[size++] = static_cast<char>('0' + n % 10);
  }
  // A colour's parameter; base 30 for the foreground, 40 for the background. The
  // bright foregrounds are 90-97; a background above 7 is only ever sent as a
  // palette entry.
  void AddColour(int c, int base) {
    if (c == kDefaultColour) return AddNumber(base + 9);
    if (c < 8) return AddNumber(base + c);
    if (c < 16 && base == 30) return AddNumber(90 + c - 8);
    AddNumber(base + 8);  // 38 or 48: a palette entry follows
    Add(";5;");
    AddNumber(c);
  }
  // One field's parameter as s has it ("93", "48;5;19", "1", "22").
  void AddField(SgrField field, const Sgr& s) {
    switch (field) {
      case kFgBit: return AddColour(s.fg, 30);
      case kBgBit: return AddColour(s.bg, 40);
      case kBoldBit: return Add(s.bold ? "1" : "22");
      case kBlinkBit: return Add(s.blink ? "5" : "25");
      case kReverseBit: return Add(s.reverse ? "7" : "27");
    }
  }
  std::string_view view() const { return {text, size}; }
};

// Whether a field differs from the terminal's default in s.
bool Set(const Sgr& s, SgrField field) { return !SameFields(s, Sgr{}, field); }

}  // namespace

int SgrChange(const Sgr& from, const Sgr& to, std::string* out) {
  if (!from.unknown && from == to) return 0;
  // A reset, its empty first parameter, then every field not at its default; or, from
  // a known state, only the fields that change.
  Sequence reset;
  Sequence diff;
  for (SgrField f : kFields) {
    if (Set(to, f)) {
      reset.Add(";");
      reset.AddField(f, to);
    }
    if (!SameFields(from, to, f)) {
      if (diff.size > 2) diff.Add(";");
      diff.AddField(f, to);
    }
  }
  reset.Add("m");
  diff.Add("m");
  const Sequence& shorter = !from.unknown && diff.size <= reset.size ? diff : reset;
  if (out != nullptr) out->append(shorter.view());
  return static_cast<int>(shorter.size);
}

}  // namespace velomar
