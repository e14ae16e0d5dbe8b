#include "terminal/key_table.h"

#include <algorithm>
#include <array>

namespace velomar {
namespace {

using Key = NamedKey;

struct KeyCodes {
  uint8_t plain, shift, ctrl, alt;
};

// The BIOS scan codes of the keys that have no character, alone and with Shift, Ctrl
// and Alt; indexed by Key. The cursor and editing keys have no Shift or Alt codes of
// their own, so those give the plain code.
constexpr std::array<KeyCodes, 22> kKeyCodes = {{
    {scan::kUp, scan::kUp, 141, scan::kUp},
    {scan::kDown, scan::kDown, 145, scan::kDown},
    {scan::kLeft, scan::kLeft, 115, scan::kLeft},
    {scan::kRight, scan::kRight, 116, scan::kRight},
    {scan::kHome, scan::kHome, 119, scan::kHome},
    {scan::kEnd, scan::kEnd, 117, scan::kEnd},
    {scan::kPgUp, scan::kPgUp, 132, scan::kPgUp},
    {scan::kPgDn, scan::kPgDn, 118, scan::kPgDn},
    {scan::kIns, scan::kIns, 146, scan::kIns},
    {scan::kDel, scan::kDel, 147, scan::kDel},
    {scan::kF1, 84, 94, 104},      {scan::kF1 + 1, 85, 95, 105},  {scan::kF1 + 2, 86, 96, 106},
    {scan::kF1 + 3, 87, 97, 107},  {scan::kF1 + 4, 88, 98, 108},  {scan::kF1 + 5, 89, 99, 109},
    {scan::kF1 + 6, 90, 100, 110}, {scan::kF1 + 7, 91, 101, 111}, {scan::kF1 + 8, 92, 102, 112},
    {scan::kF10, 93, 103, 113},    {scan::kF11, 135, 137, 139},   {scan::kF12, 136, 138, 140},
}};

// Modifier bits as the xterm modifier parameter carries them (parameter - 1).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

// The keystroke of a key with the given modifier bits. A single Shift, Ctrl or Alt
// selects that code; any other combination gives the plain key.
Keystroke Resolve(Key key, int mods) {
  const KeyCodes& codes = kKeyCodes[static_cast<size_t>(key)];
  switch (mods) {
    case kShift: return ExtendedKey(codes.shift);
    case kCtrl: return ExtendedKey(codes.ctrl);
    case kAlt: return ExtendedKey(codes.alt);
    default: return ExtendedKey(codes.plain);
  }
}

// Modifier bits from an xterm modifier parameter (1 or missing: none).
int ModifierBits(int param) { return param >= 2 && param <= 16 ? param - 1 : 0; }

// US keyboard scan codes of the printable ASCII characters, indexed by code.
constexpr std::array<uint8_t, 128> MakeCharScanCodes() {
  std::array<uint8_t, 128> scans{};
  auto row = [&scans](const char* chars, uint8_t first) {
    for (int i = 0; chars[i] != '\0'; ++i) scans[static_cast<uint8_t>(chars[i])] = static_cast<uint8_t>(first + i);
  };
  row("1234567890-=", 2);
  row("!@#$%^&*()_+", 2);
  row("qwertyuiop[]", 16);
  row("QWERTYUIOP{}", 16);
  row("asdfghjkl;'`", 30);
  row("ASDFGHJKL:\"~", 30);
  row("\\zxcvbnm,./", 43);
  row("|ZXCVBNM<>?", 43);
  scans[' '] = 57;
  return scans;
}
constexpr std::array<uint8_t, 128> kCharScanCodes = MakeCharScanCodes();

// One built-in sequence: ESC, an introducer of `introducers`, parameters, `final`.
// number: for the numbered forms (final '~') the first parameter; kAnyParams where
// the parameters only carry a modifier, kNoParams where there must be none. mods: the
// modifiers the form itself means; `only`: those and no others (the parameters'
// modifier is not read).
constexpr int kAnyParams = -1, kNoParams = 0;
struct Form {
  std::string_view introducers;
  uint8_t final;
  int number;
  Key key;
  int mods = 0;
  bool only = false;
};

// The one table of built-in sequences. The numbered keys of the VT220 family
// (ESC [ n ~; 25 to 34 are F13..F20, which these terminals send for Shift-F3 to
// Shift-F10), the cursor keys and PF1-PF4 in both cursor modes, and rxvt's arrows
// (ESC [ a..d Shift, ESC O a..d Ctrl).
constexpr Form kForms[] = {
    {"[", '~', 1, Key::kHome},        {"[", '~', 7, Key::kHome},        {"[", '~', 2, Key::kIns},
    {"[", '~', 3, Key::kDel},         {"[", '~', 4, Key::kEnd},         {"[", '~', 8, Key::kEnd},
    {"[", '~', 5, Key::kPgUp},        {"[", '~', 6, Key::kPgDn},        {"[", '~', 11, Key::kF1},
    {"[", '~', 12, Key::kF2},         {"[", '~', 13, Key::kF3},         {"[", '~', 14, Key::kF4},
    {"[", '~', 15, Key::kF5},         {"[", '~', 17, Key::kF6},         {"[", '~', 18, Key::kF7},
    {"[", '~', 19, Key::kF8},         {"[", '~', 20, Key::kF9},         {"[", '~', 21, Key::kF10},
    {"[", '~', 23, Key::kF11},        {"[", '~', 24, Key::kF12},        {"[", '~', 25, Key::kF3, kShift},
    {"[", '~', 26, Key::kF4, kShift}, {"[", '~', 28, Key::kF5, kShift}, {"[", '~', 29, Key::kF6, kShift},
    {"[", '~', 31, Key::kF7, kShift}, {"[", '~', 32, Key::kF8, kShift}, {"[", '~', 33, Key::kF9, kShift},
    {"[", '~', 34, Key::kF10, kShift},
    {"[O", 'A', kAnyParams, Key::kUp},   {"[O", 'B', kAnyParams, Key::kDown}, {"[O", 'C', kAnyParams, Key::kRight},
    {"[O", 'D', kAnyParams, Key::kLeft}, {"[O", 'H', kAnyParams, Key::kHome}, {"[O", 'F', kAnyParams, Key::kEnd},
    {"[O", 'P', kAnyParams, Key::kF1},   {"[O", 'Q', kAnyParams, Key::kF2},   {"[O", 'R', kAnyParams, Key::kF3},
    {"[O", 'S', kAnyParams, Key::kF4},
    {"[", 'a', kNoParams, Key::kUp, kShift, true},    {"[", 'b', kNoParams, Key::kDown, kShift, true},
    {"[", 'c', kNoParams, Key::kRight, kShift, true}, {"[", 'd', kNoParams, Key::kLeft, kShift, true},
    {"O", 'a', kAnyParams, Key::kUp, kCtrl, true},    {"O", 'b', kAnyParams, Key::kDown, kCtrl, true},
    {"O", 'c', kAnyParams, Key::kRight, kCtrl, true}, {"O", 'd', kAnyParams, Key::kLeft, kCtrl, true},
};

// Numeric parameters of a sequence; the first two are kept.
struct Params {
  bool numeric = true;  // only digits and ';' (no private marker, no intermediate)
  int count = 0;
  std::array<int, 2> value{-1, -1};  // -1: left out
  int last = -1;
};

Params ParseParams(std::string_view text) {
  Params p;
  if (text.empty()) return p;
  int current = -1;
  for (char c : text) {
    if (c == ';') {
      if (p.count < 2) p.value[static_cast<size_t>(p.count)] = current;
      ++p.count;
      current = -1;
    } else if (c >= '0' && c <= '9') {
      current = std::min(std::max(current, 0) * 10 + (c - '0'), 100000);
    } else {
      p.numeric = false;
      return p;
    }
  }
  if (p.count < 2) p.value[static_cast<size_t>(p.count)] = current;
  ++p.count;
  p.last = current;
  return p;
}

// The table's key for the sequence, with `extra` modifiers (rxvt's ^ and @ forms).
std::optional<Keystroke> FromTable(char introducer, const Params& p, uint8_t final, int extra) {
  // ESC O carries its modifier last (ESC O 5 A, ESC O 1 ; 5 A), ESC [ second.
  const int mods = ModifierBits(introducer == 'O' ? p.last : p.value[1]) | extra;
  for (const Form& f : kForms) {
    if (f.final != final || f.introducers.find(introducer) == std::string_view::npos) continue;
    if (f.number == kNoParams ? p.count != 0 : f.number != kAnyParams && f.number != p.value[0]) continue;
    return Resolve(f.key, f.only ? f.mods : f.mods | mods);
  }
  return std::nullopt;
}

// What ESC [ means beyond the table: Shift-Tab, rxvt's Ctrl (^) and Ctrl-Shift (@)
// numbered keys, and F3, whose ESC [ 1 ; m R is also the cursor position report for
// row 1: only a column that is a valid modifier (2..8) is read as F3 with it.
std::optional<Keystroke> CsiKey(const Params& p, uint8_t final) {
  switch (final) {
    case 'Z': return kShiftTabKey;
    case '^': return FromTable('[', p, '~', kCtrl);
    case '@': return FromTable('[', p, '~', kCtrl | kShift);
    case 'R':
      if (p.count == 0) return Resolve(Key::kF3, 0);
      if (p.count == 2 && p.value[0] == 1 && p.value[1] >= 2 && p.value[1] <= 8)
        return Resolve(Key::kF3, ModifierBits(p.value[1]));
      return std::nullopt;
    default: return FromTable('[', p, final, 0);
  }
}

// What ESC O means beyond the table: the keypad in application mode (ESC O M is
// Enter, j..y are * + , - . / 0..9, X is =).
std::optional<Keystroke> Ss3Key(const Params& p, uint8_t final) {
  if (final == 'M') return kEnterKey;
  if (final >= 'j' && final <= 'y') return PrintableKey(static_cast<uint8_t>(final - 0x40));
  if (final == 'X') return PrintableKey('=');
  return FromTable('O', p, final, 0);
}

}  // namespace

Keystroke DescribedKey(NamedKey key) { return key == Key::kBackspace ? kBackspaceKey : Resolve(key, 0); }

Keystroke PrintableKey(uint8_t ch) { return Keystroke{ch, kCharScanCodes[ch & 0x7F]}; }

Keystroke AltKey(uint8_t ch) {
  if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) return ExtendedKey(kCharScanCodes[ch]);
  if (ch >= '1' && ch <= '9') return ExtendedKey(static_cast<uint8_t>(120 + (ch - '1')));
  if (ch == '0') return ExtendedKey(129);
  if (ch == '-') return ExtendedKey(130);
  if (ch == '=') return ExtendedKey(131);
  return PrintableKey(ch);
}

std::optional<Keystroke> BuiltInKey(char introducer, std::string_view params, uint8_t final) {
  const Params p = ParseParams(params);
  if (!p.numeric) return std::nullopt;
  return introducer == '[' ? CsiKey(p, final) : Ss3Key(p, final);
}

std::optional<Keystroke> ConsoleFunctionKey(uint8_t final) {
  if (final < 'A' || final > 'E') return std::nullopt;
  return Resolve(static_cast<Key>(static_cast<int>(Key::kF1) + (final - 'A')), 0);
}

std::optional<Keystroke> RxvtShiftKey(std::string_view number) {
  return FromTable('[', ParseParams(number), '~', kShift);
}

}  // namespace velomar
