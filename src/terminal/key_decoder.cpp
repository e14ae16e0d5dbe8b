#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cwchar>
#include <optional>

#include "pc/cp437.h"
#include "terminal/key_table.h"

namespace velomar {
namespace {

constexpr uint8_t kEscByte = 0x1B;
constexpr uint8_t kDelByte = 0x7F;

void Emit(std::optional<Keystroke> key, std::vector<Keystroke>& out) {
  if (key) out.push_back(*key);
}

// A row or column of a cursor position report: 1 when left out or 0, at most 100000.
int ReportNumber(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = std::min(n * 10 + (c - '0'), 100000);
  return std::max(n, 1);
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

// ---------------------------------------------------------------- text

// Between keys: a control byte, a printable ASCII character, or the first byte of a
// character of the locale's set. A byte the description names is its key first.
void KeyDecoder::TakeGround(uint8_t b, std::vector<Keystroke>& out) {
  const bool afterCr = afterCr_;
  afterCr_ = false;
  if (b < 0x80 && byteKeys_[b] != Keystroke{}) {
    out.push_back(byteKeys_[b]);
  } else if (b == kEscByte) {
    StartEscape();
  } else if (b < 0x20 || b == kDelByte) {
    TakeControl(b, afterCr, out);
  } else if (b < 0x80) {
    out.push_back(PrintableKey(b));
  } else {
    StartCharacter(b, out);
  }
}

void KeyDecoder::TakeControl(uint8_t b, bool afterCr, std::vector<Keystroke>& out) {
  if (b == '\r') {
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
  } else {
    out.push_back(CharKey(b));
  }
}

// A byte 128-255: one character of an 8-bit set, or the first of a multi-byte one.
void KeyDecoder::StartCharacter(uint8_t b, std::vector<Keystroke>& out) {
  if (byteCharset_) {
    // A code below 32 or DEL is never taken, so a typed letter never becomes a
    // control key.
    const int ch = fromByte_[b - 0x80];
    if (ch >= 0x20 && ch <= 0xFF && ch != kDelByte) out.push_back(CharKey(static_cast<uint8_t>(ch)));
  } else if (localeMb_) {
    mbState_ = std::mbstate_t{};
    mbBytes_ = 0;
    state_ = State::kLocaleMb;
    TakeLocaleMb(b, out);
  } else {
    StartUtf8(b);
  }
}

// The lead byte of a UTF-8 character. The allowed range of the first continuation
// byte rules out over-long forms, surrogates and code points beyond U+10FFFF.
void KeyDecoder::StartUtf8(uint8_t b) {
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

// ---------------------------------------------------------------- key sequences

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
    Emit(ConsoleFunctionKey(b), out);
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
      if (!overlong_) Emit(RxvtShiftKey(seq_), out);
      Reset();
      return true;
    }
    AddSequenceByte(b);
    return true;
  }
  if (IsFinal(b)) return TakeCsiFinal(b, out);
  // A control byte, DEL or a non-ASCII byte cuts the sequence short: it is
  // dropped and the byte is taken afresh.
  Reset();
  return false;
}

// The final byte of ESC [ ...: a reply owed, the start of the console's function
// keys or of a mouse report, or a key of the table.
bool KeyDecoder::TakeCsiFinal(uint8_t b, std::vector<Keystroke>& out) {
  if (seq_.empty() && !overlong_ && b == '[') {
    state_ = State::kCsiBracket;
    return true;
  }
  if (seq_.empty() && !overlong_ && b == 'M') {
    state_ = State::kMouse;  // X10 mouse report: three raw bytes follow
    mouseLeft_ = 3;
    return true;
  }
  if (!overlong_ && !TakeReply(b)) Emit(BuiltInKey('[', seq_, b), out);
  Reset();
  return true;
}

bool KeyDecoder::TakeSs3(uint8_t b, std::vector<Keystroke>& out) {
  if (IsParameter(b)) {
    AddSequenceByte(b);
    return true;
  }
  if (IsFinal(b)) {
    if (!overlong_) Emit(BuiltInKey('O', seq_, b), out);
    Reset();
    return true;
  }
  Reset();
  return false;
}

// ---------------------------------------------------------------- terminal replies

// An ESC [ sequence ending in `final` (in seq_) that is a reply owed: the cursor
// position report the caller asked for, whatever row and column it names, or the
// device attributes, asked last, after which whatever else is owed will not come.
bool KeyDecoder::TakeReply(uint8_t final) {
  if (final == 'R' && cursorReportOwed_) {
    const std::size_t semicolon = seq_.find(';');
    const bool twoNumbers = semicolon != std::string::npos && seq_.find(';', semicolon + 1) == std::string::npos &&
                            seq_.find_first_not_of("0123456789;") == std::string::npos;
    if (!twoNumbers) return false;
    cursorReport_ = CursorReport{ReportNumber(seq_.substr(0, semicolon)), ReportNumber(seq_.substr(semicolon + 1))};
    cursorReportOwed_ = false;
    return true;
  }
  if (final == 'c' && attributesOwed_ && !seq_.empty() && seq_[0] == '?') {
    attributesOwed_ = cursorReportOwed_ = styleReportOwed_ = false;
    return true;
  }
  return false;
}

// The reply to DECRQSS: ESC P, then 0 or 1, '$', 'r', the setting's text, and the
// string terminator ESC \ (or BEL). Until its first three bytes are in, ESC P may
// still be Alt-P followed by typed keys.
bool KeyDecoder::TakeDcs(uint8_t b, std::vector<Keystroke>& out) {
  if (state_ == State::kDcsEsc) return TakeDcsEsc(b, out);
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
  if (!confirmed && !StartsLikeReply(b)) {
    ReplayDcs(out);
    return false;
  }
  if (seq_.size() < kMaxSequence)
    seq_ += static_cast<char>(b);
  else
    overlong_ = true;
  return true;
}

// An ESC inside the reply: with '\' the string's end; else the reply is dropped and
// the ESC taken afresh.
bool KeyDecoder::TakeDcsEsc(uint8_t b, std::vector<Keystroke>& out) {
  if (b == '\\') {
    FinishDcs();
    return true;
  }
  Reset();
  StartEscape();
  return Take(b, out);
}

// Whether b, after the bytes of seq_, keeps the start of a DECRQSS reply: 0 or 1,
// then '$' and 'r'.
bool KeyDecoder::StartsLikeReply(uint8_t b) const {
  static constexpr char kStart[] = "?$r";
  const std::size_t at = seq_.size();
  return at == 0 ? (b == '0' || b == '1') : b == static_cast<uint8_t>(kStart[at]);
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
