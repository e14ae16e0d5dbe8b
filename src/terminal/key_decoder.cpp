#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cwchar>
#include <optional>

#include "pc/cp437.h"

namespace velomar {
namespace {

constexpr uint8_t kEscByte = 0x1B;
constexpr uint8_t kDelByte = 0x7F;

constexpr Keystroke kEnterKey{13, 0x1C};
constexpr Keystroke kTabKey{9, 0x0F};
constexpr Keystroke kShiftTabKey{0, 0x0F};
constexpr Keystroke kBackspaceKey{8, 0x0E};
constexpr Keystroke kEscKey{27, 0x01};
constexpr Keystroke kNulKey{0, 0x03};  // what the BIOS gives for Ctrl-@

// The keys that have no character, with the BIOS scan codes they give alone
// and with Shift, Ctrl and Alt (Backspace, the last of them, has a character).
using Key = NamedKey;

struct KeyCodes {
  uint8_t plain, shift, ctrl, alt;
};

// Indexed by Key. The cursor and editing keys have no Shift or Alt codes of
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

constexpr Key FunctionKey(int n) {  // n = 1..12
  return static_cast<Key>(static_cast<int>(Key::kF1) + n - 1);
}

// The keystroke of a key with the given modifier bits. A single Shift, Ctrl
// or Alt selects that code; any other combination gives the plain key.
Keystroke Resolve(Key key, int mods) {
  const KeyCodes& codes = kKeyCodes[static_cast<size_t>(key)];
  switch (mods) {
    case kShift: return ExtendedKey(codes.shift);
    case kCtrl: return ExtendedKey(codes.ctrl);
    case kAlt: return ExtendedKey(codes.alt);
    default: return ExtendedKey(codes.plain);
  }
}

// The keystroke of a key the terminal's description names.
Keystroke DescribedKey(Key key) { return key == Key::kBackspace ? kBackspaceKey : Resolve(key, 0); }

// Modifier bits from an xterm modifier parameter (1 or missing: none).
int ModifierBits(int param) { return param >= 2 && param <= 16 ? param - 1 : 0; }

// US keyboard scan codes of the printable ASCII characters, indexed by code.
constexpr std::array<uint8_t, 128> MakeCharScanCodes() {
  std::array<uint8_t, 128> scans{};
  auto row = [&scans](const char* chars, uint8_t first) {
    for (int i = 0; chars[i] != '\0'; ++i)
      scans[static_cast<uint8_t>(chars[i])] = static_cast<uint8_t>(first + i);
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

Keystroke PrintableKey(uint8_t ch) { return Keystroke{ch, kCharScanCodes[ch & 0x7F]}; }

// ESC followed by a printable character: the Alt form of its key.
Keystroke AltKey(uint8_t ch) {
  if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) return ExtendedKey(kCharScanCodes[ch]);
  if (ch >= '1' && ch <= '9') return ExtendedKey(static_cast<uint8_t>(120 + (ch - '1')));
  if (ch == '0') return ExtendedKey(129);
  if (ch == '-') return ExtendedKey(130);
  if (ch == '=') return ExtendedKey(131);
  // The BIOS has no Alt code for the other characters; the character stands.
  return PrintableKey(ch);
}

// The numbered keys of the VT220 family (ESC [ n ~ and the rxvt $ ^ @ forms).
// 25 to 34 are F13..F20, which these terminals send for Shift-F3..Shift-F10.
struct NumberedKey {
  Key key;
  int mods;
};

std::optional<NumberedKey> KeyByNumber(int n) {
  switch (n) {
    case 1: case 7: return NumberedKey{Key::kHome, 0};
    case 2: return NumberedKey{Key::kIns, 0};
    case 3: return NumberedKey{Key::kDel, 0};
    case 4: case 8: return NumberedKey{Key::kEnd, 0};
    case 5: return NumberedKey{Key::kPgUp, 0};
    case 6: return NumberedKey{Key::kPgDn, 0};
    case 11: case 12: case 13: case 14: case 15: return NumberedKey{FunctionKey(n - 10), 0};
    case 17: case 18: case 19: case 20: case 21: return NumberedKey{FunctionKey(n - 11), 0};
    case 23: case 24: return NumberedKey{FunctionKey(n - 12), 0};
    case 25: case 26: return NumberedKey{FunctionKey(n - 22), kShift};
    case 28: case 29: return NumberedKey{FunctionKey(n - 23), kShift};
    case 31: case 32: case 33: case 34: return NumberedKey{FunctionKey(n - 24), kShift};
    default: return std::nullopt;
  }
}

// Numeric parameters of a CSI or SS3 sequence; the first two are kept.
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

std::optional<Keystroke> NumberedKeystroke(int n, int mods) {
  const auto key = KeyByNumber(n);
  if (!key) return std::nullopt;
  return Resolve(key->key, key->mods | mods);
}

std::optional<Key> CursorKey(uint8_t final) {
  switch (final) {
    case 'A': return Key::kUp;
    case 'B': return Key::kDown;
    case 'C': return Key::kRight;
    case 'D': return Key::kLeft;
    case 'H': return Key::kHome;
    case 'F': return Key::kEnd;
    default: return std::nullopt;
  }
}

// rxvt's lower-case arrows: ESC [ a..d are Shift, ESC O a..d Ctrl.
std::optional<Key> RxvtArrow(uint8_t final) {
  if (final < 'a' || final > 'd') return std::nullopt;
  return CursorKey(static_cast<uint8_t>(final - 'a' + 'A'));
}

std::optional<Key> Pf(uint8_t final) {  // P Q R S: F1..F4
  if (final < 'P' || final > 'S') return std::nullopt;
  return FunctionKey(final - 'P' + 1);
}

// A complete ESC [ sequence: the key it stands for, or none for reports and
// sequences that are no key.
std::optional<Keystroke> DecodeCsi(std::string_view seq, uint8_t final) {
  const Params p = ParseParams(seq);
  if (!p.numeric) return std::nullopt;
  const int n = p.value[0];
  const int mods = ModifierBits(p.value[1]);
  switch (final) {
    case '~': return NumberedKeystroke(n, mods);
    case '^': return NumberedKeystroke(n, mods | kCtrl);        // rxvt Ctrl
    case '@': return NumberedKeystroke(n, mods | kCtrl | kShift);  // rxvt Ctrl+Shift
    case 'Z': return kShiftTabKey;
    case 'R':
      // ESC [ r ; c R is the cursor position report. Only row 1 with a column
      // that is a valid modifier (2..8) is read as F3 with modifiers.
      if (p.count == 0) return Resolve(Key::kF3, 0);
      if (p.count == 2 && n == 1 && p.value[1] >= 2 && p.value[1] <= 8)
        return Resolve(Key::kF3, mods);
      return std::nullopt;
    default: break;
  }
  if (auto key = CursorKey(final)) return Resolve(*key, mods);
  if (auto key = Pf(final)) return Resolve(*key, mods);
  if (p.count == 0) {
    if (auto key = RxvtArrow(final)) return Resolve(*key, kShift);
  }
  return std::nullopt;
}

// A complete ESC O sequence. A parameter before the final byte is a
// modifier, as some terminals send ESC O 5 A or ESC O 1 ; 5 A.
std::optional<Keystroke> DecodeSs3(std::string_view seq, uint8_t final) {
  const Params p = ParseParams(seq);
  if (!p.numeric) return std::nullopt;
  const int mods = ModifierBits(p.last);
  if (auto key = CursorKey(final)) return Resolve(*key, mods);
  if (auto key = Pf(final)) return Resolve(*key, mods);
  if (auto key = RxvtArrow(final)) return Resolve(*key, kCtrl);
  if (final == 'M') return kEnterKey;
  // Keypad application keys j..y are * + , - . / 0..9, X is =.
  if (final >= 'j' && final <= 'y') return PrintableKey(static_cast<uint8_t>(final - 0x40));
  if (final == 'X') return PrintableKey('=');
  return std::nullopt;
}

void Emit(std::optional<Keystroke> key, std::vector<Keystroke>& out) {
  if (key) out.push_back(*key);
}

bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }

}  // namespace

KeyDecoder::KeyDecoder(uint8_t erase) : erase_(kDelByte) {
  // A printable erase character would make that character impossible to
  // type, and ESC, CR, LF and Tab have meanings of their own.
  const bool control = (erase >= 0x01 && erase < 0x20) || erase == kDelByte;
  if (control && erase != kEscByte && erase != '\r' && erase != '\n' && erase != '\t')
    erase_ = erase;
}

void KeyDecoder::SetByteCharset(const std::array<int16_t, 128>& fromByte) {
  fromByte_ = fromByte;
  byteCharset_ = true;
}

void KeyDecoder::SetLocaleMultiByte() { localeMb_ = true; }

void KeyDecoder::SetTerminalKeys(const std::vector<KeyString>& keys) {
  sequenceKeys_.clear();
  byteKeys_ = {};
  for (const KeyString& k : keys) {
    const std::string& bytes = k.bytes;
    if (bytes.size() == 1) {
      const auto b = static_cast<uint8_t>(bytes[0]);
      const bool control = (b >= 0x01 && b < 0x20) || b == kDelByte;
      const bool ownMeaning = b == kEscByte || b == '\r' || b == '\n' || b == '\t' || b == erase_;
      if (control && !ownMeaning && byteKeys_[b] == Keystroke{}) byteKeys_[b] = DescribedKey(k.key);
      continue;
    }
    // ESC [ and ESC O begin other keys, so neither can be one; a further ESC would
    // begin the next key.
    if (bytes.size() < 2 || bytes.size() > kMaxKeyString || bytes[0] != '\x1b' ||
        bytes.find('\x1b', 1) != std::string::npos || bytes == "\x1b[" || bytes == "\x1bO")
      continue;
    sequenceKeys_.push_back(SequenceKey{bytes, DescribedKey(k.key)});
  }
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<Keystroke>& out) {
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    // A byte refused by a sequence leaves the decoder in the ground state,
    // where every byte is taken, so the second attempt always succeeds.
    if (!Take(b, out)) TakeGround(b, out);
  }
}

bool KeyDecoder::Pending() const { return state_ != State::kGround; }

void KeyDecoder::Flush(std::vector<Keystroke>& out) {
  if (state_ == State::kKeyString) ReplayKeyString(out);
  switch (state_) {
    case State::kEsc: out.push_back(kEscKey); break;
    case State::kCsi:
      if (seq_.empty() && !overlong_) out.push_back(AltKey('['));
      break;
    case State::kSs3:
      if (seq_.empty() && !overlong_) out.push_back(AltKey('O'));
      break;
    case State::kDcs:
      // Too little came to tell a reply: it was Alt-P and what was typed after it.
      if (seq_.size() < 3 && !overlong_) ReplayDcs(out);
      break;
    default: break;
  }
  Reset();
}

std::optional<KeyDecoder::CursorReport> KeyDecoder::TakeCursorReport() {
  std::optional<CursorReport> report = cursorReport_;
  cursorReport_.reset();
  return report;
}

std::optional<int> KeyDecoder::TakeCursorStyleReport() {
  std::optional<int> report = styleReport_;
  styleReport_.reset();
  return report;
}

void KeyDecoder::Reset() {
  state_ = State::kGround;
  seq_.clear();
  overlong_ = false;
  digitsOnly_ = true;
  utf8Left_ = 0;
  mouseLeft_ = 0;
  keyString_.clear();
}

bool KeyDecoder::Take(uint8_t b, std::vector<Keystroke>& out) {
  switch (state_) {
    case State::kGround: TakeGround(b, out); return true;
    case State::kEsc: return TakeEsc(b, out);
    case State::kCsi:
    case State::kCsiBracket: return TakeCsi(b, out);
    case State::kSs3: return TakeSs3(b, out);
    case State::kUtf8: return TakeUtf8(b, out);
    case State::kMouse:
      if (--mouseLeft_ <= 0) Reset();
      return true;
    case State::kDcs:
    case State::kDcsEsc: return TakeDcs(b, out);
    case State::kLocaleMb: return TakeLocaleMb(b, out);
    case State::kKeyString: return TakeKeyString(b, out);
  }
  return true;
}

void KeyDecoder::TakeGround(uint8_t b, std::vector<Keystroke>& out) {
  const bool afterCr = afterCr_;
  afterCr_ = false;
  if (b < 0x80 && byteKeys_[b] != Keystroke{}) {
    out.push_back(byteKeys_[b]);
  } else if (b == kEscByte) {
    StartEscape();
  } else if (b == '\r') {
    afterCr_ = true;
    out.push_back(kEnterKey);
  } else if (b == '\n') {
    if (!afterCr) out.push_back(kEnterKey);  // CR LF is one line end
  } else if (b == '\t') {
    out.push_back(kTabKey);
  } else if (b == 0x08 || b == kDelByte || b == erase_) {
    out.push_back(kBackspaceKey);
  } else if (b == 0) {
    out.push_back(kNulKey);
  } else if (b < 0x20) {
    out.push_back(CharKey(b));
  } else if (b < 0x80) {
    out.push_back(PrintableKey(b));
  } else if (byteCharset_) {
    // One character of an 8-bit set; a code below 32 or DEL is never taken,
    // so a typed letter never becomes a control key.
    const int ch = fromByte_[b - 0x80];
    if (ch >= 0x20 && ch <= 0xFF && ch != kDelByte) out.push_back(CharKey(static_cast<uint8_t>(ch)));
  } else if (localeMb_) {
    mbState_ = std::mbstate_t{};
    mbBytes_ = 0;
    state_ = State::kLocaleMb;
    TakeLocaleMb(b, out);
  } else {
    // The lead byte of a UTF-8 character. The allowed range of the first
    // continuation byte rules out over-long forms, surrogates and code points
    // beyond U+10FFFF.
    utf8Low_ = 0x80;
    utf8High_ = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      utf8Left_ = 1;
      codePoint_ = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      utf8Left_ = 2;
      codePoint_ = b & 0x0Fu;
      if (b == 0xE0) utf8Low_ = 0xA0;
      if (b == 0xED) utf8High_ = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      utf8Left_ = 3;
      codePoint_ = b & 0x07u;
      if (b == 0xF0) utf8Low_ = 0x90;
      if (b == 0xF4) utf8High_ = 0x8F;
    } else {
      return;  // not a lead byte: dropped
    }
    state_ = State::kUtf8;
  }
}

bool KeyDecoder::TakeEsc(uint8_t b, std::vector<Keystroke>& out) {
  if (b == kEscByte) {
    out.push_back(kEscKey);  // the second ESC waits in turn
    StartEscape();
    return true;
  }
  if (b == '[' || b == 'O') {
    state_ = b == '[' ? State::kCsi : State::kSs3;
    return true;
  }
  if (b == 'P' && styleReportOwed_) {
    state_ = State::kDcs;
    return true;
  }
  if (b == '\t') {
    out.push_back(kShiftTabKey);
    Reset();
    return true;
  }
  if (b >= 0x20 && b < kDelByte) {
    out.push_back(AltKey(b));
    Reset();
    return true;
  }
  out.push_back(kEscKey);
  Reset();
  return false;
}

void KeyDecoder::AddSequenceByte(uint8_t b) {
  if (b < '0' || b > '9') digitsOnly_ = false;
  if (seq_.size() < kMaxSequence)
    seq_ += static_cast<char>(b);
  else
    overlong_ = true;
}

bool KeyDecoder::TakeCsi(uint8_t b, std::vector<Keystroke>& out) {
  if (state_ == State::kCsiBracket) {
    // ESC [ [ A..E: the Linux console's F1..F5.
    if (!IsFinal(b)) {
      Reset();
      return false;
    }
    if (b >= 'A' && b <= 'E') out.push_back(Resolve(FunctionKey(b - 'A' + 1), 0));
    Reset();
    return true;
  }
  if (IsParameter(b)) {
    AddSequenceByte(b);
    return true;
  }
  if (IsIntermediate(b)) {
    // rxvt ends Shift with '$' (ESC [ 2 $), which is an intermediate byte
    // elsewhere; after a lone number it can only be that.
    if (b == '$' && digitsOnly_ && !seq_.empty()) {
      if (!overlong_) Emit(NumberedKeystroke(ParseParams(seq_).value[0], kShift), out);
      Reset();
      return true;
    }
    AddSequenceByte(b);
    return true;
  }
  if (IsFinal(b)) {
    if (seq_.empty() && !overlong_ && b == '[') {
      state_ = State::kCsiBracket;
      return true;
    }
    if (seq_.empty() && !overlong_ && b == 'M') {
      state_ = State::kMouse;  // X10 mouse report: three raw bytes follow
      mouseLeft_ = 3;
      return true;
    }
    if (!overlong_ && b == 'R' && cursorReportOwed_) {
      // The report the caller asked for, whatever row and column it names.
      const Params p = ParseParams(seq_);
      if (p.numeric && p.count == 2) {
        cursorReport_ = CursorReport{std::max(p.value[0], 1), std::max(p.value[1], 1)};
        cursorReportOwed_ = false;
        Reset();
        return true;
      }
    }
    if (!overlong_ && b == 'c' && attributesOwed_ && !seq_.empty() && seq_[0] == '?') {
      // The device attributes, asked last: whatever else is owed will not come.
      attributesOwed_ = cursorReportOwed_ = styleReportOwed_ = false;
      Reset();
      return true;
    }
    if (!overlong_) Emit(DecodeCsi(seq_, b), out);
    Reset();
    return true;
  }
  // A control byte, DEL or a non-ASCII byte cuts the sequence short: it is
  // dropped and the byte is taken afresh.
  Reset();
  return false;
}

bool KeyDecoder::TakeSs3(uint8_t b, std::vector<Keystroke>& out) {
  if (IsParameter(b)) {
    AddSequenceByte(b);
    return true;
  }
  if (IsFinal(b)) {
    if (!overlong_) Emit(DecodeSs3(seq_, b), out);
    Reset();
    return true;
  }
  Reset();
  return false;
}

// The reply to DECRQSS: ESC P, then 0 or 1, '$', 'r', the setting's text, and the
// string terminator ESC \ (or BEL). Until its first three bytes are in, ESC P may
// still be Alt-P followed by typed keys.
bool KeyDecoder::TakeDcs(uint8_t b, std::vector<Keystroke>& out) {
  if (state_ == State::kDcsEsc) {
    if (b == '\\') {
      FinishDcs();
      return true;
    }
    Reset();  // an ESC that ends no string: the reply is dropped, the ESC taken afresh
    StartEscape();
    return Take(b, out);
  }
  const bool confirmed = seq_.size() >= 3 || overlong_;
  if (b == kEscByte) {
    if (confirmed) {
      state_ = State::kDcsEsc;
    } else {
      ReplayDcs(out);
      StartEscape();
    }
    return true;
  }
  if (b == 0x07 && confirmed) {
    FinishDcs();
    return true;
  }
  if (b == 0x18 || b == 0x1A) {  // CAN and SUB cancel the string
    Reset();
    return true;
  }
  if (!confirmed) {
    static constexpr char kStart[] = "?$r";
    const std::size_t at = seq_.size();
    const bool fits = at == 0 ? (b == '0' || b == '1') : b == static_cast<uint8_t>(kStart[at]);
    if (!fits) {
      ReplayDcs(out);
      return false;
    }
  }
  if (seq_.size() < kMaxSequence)
    seq_ += static_cast<char>(b);
  else
    overlong_ = true;
  return true;
}

void KeyDecoder::ReplayDcs(std::vector<Keystroke>& out) {
  const std::string typed = seq_;
  Reset();
  out.push_back(AltKey('P'));
  for (char c : typed) {
    const auto b = static_cast<uint8_t>(c);
    if (!Take(b, out)) TakeGround(b, out);
  }
}

void KeyDecoder::FinishDcs() {
  int style = -1;
  if (!overlong_ && seq_.size() > 5 && seq_.rfind("1$r", 0) == 0 && seq_.ends_with(" q")) {
    const std::string digits = seq_.substr(3, seq_.size() - 5);
    if (!digits.empty() && digits.size() <= 2 && digits.find_first_not_of("0123456789") == std::string::npos)
      style = std::stoi(digits);
  }
  styleReport_ = style;
  styleReportOwed_ = false;
  Reset();
}

void KeyDecoder::StartEscape() {
  Reset();
  if (sequenceKeys_.empty()) {
    state_ = State::kEsc;
    return;
  }
  state_ = State::kKeyString;
  keyString_.assign(1, static_cast<char>(kEscByte));
}

bool KeyDecoder::TakeKeyString(uint8_t b, std::vector<Keystroke>& out) {
  keyString_ += static_cast<char>(b);
  if (styleReportOwed_ && keyString_.size() == 2 && b == 'P') {
    ReplayKeyString(out);  // the start of an owed setting report before anything else
    return true;
  }
  bool longer = false;
  for (const SequenceKey& k : sequenceKeys_) {
    if (k.bytes == keyString_) {
      out.push_back(k.key);
      Reset();
      return true;
    }
    if (k.bytes.starts_with(keyString_)) longer = true;
  }
  if (!longer) ReplayKeyString(out);
  return true;
}

void KeyDecoder::ReplayKeyString(std::vector<Keystroke>& out) {
  const std::string kept = keyString_;
  Reset();
  state_ = State::kEsc;
  for (std::size_t i = 1; i < kept.size(); ++i) {
    const auto c = static_cast<uint8_t>(kept[i]);
    if (!Take(c, out)) TakeGround(c, out);
  }
}

bool KeyDecoder::TakeLocaleMb(uint8_t b, std::vector<Keystroke>& out) {
  // A control byte cuts the character short (its bytes are dropped) and is taken
  // afresh; a character longer than any of the set is dropped.
  if ((b < 0x20 || b == kDelByte) && mbBytes_ > 0) {
    Reset();
    return false;
  }
  wchar_t wc = 0;
  const char c = static_cast<char>(b);
  const std::size_t n = std::mbrtowc(&wc, &c, 1, &mbState_);
  ++mbBytes_;
  if (n == static_cast<std::size_t>(-2) && mbBytes_ < static_cast<int>(MB_LEN_MAX)) return true;
  if (n != static_cast<std::size_t>(-1) && n != static_cast<std::size_t>(-2)) {
#if defined(__STDC_ISO_10646__)
    const int ch = UnicodeToCp437(static_cast<char32_t>(wc));
    if (ch >= 0x80) out.push_back(CharKey(static_cast<uint8_t>(ch)));
#endif
  }
  Reset();
  return true;
}

bool KeyDecoder::TakeUtf8(uint8_t b, std::vector<Keystroke>& out) {
  if (b < utf8Low_ || b > utf8High_) {
    Reset();  // the character is cut short: dropped, the byte taken afresh
    return false;
  }
  codePoint_ = (codePoint_ << 6) | (b & 0x3Fu);
  utf8Low_ = 0x80;
  utf8High_ = 0xBF;
  if (--utf8Left_ > 0) return true;
  const int ch = UnicodeToCp437(codePoint_);
  if (ch >= 0) out.push_back(CharKey(static_cast<uint8_t>(ch)));
  Reset();
  return true;
}

}  // namespace velomar
