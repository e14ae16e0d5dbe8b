#pragma once
// Turns the bytes a terminal sends for key presses into PC BIOS keystrokes.
//
// The decoder is a byte-at-a-time state machine, so the keys it produces do
// not depend on how the input is cut into Feed calls. The only decision that
// depends on time is whether a kept ESC (or ESC [ / ESC O) was a key of its
// own; the caller makes it by calling Flush once the Esc wait has passed.
//
// It reads in three stages, in this order, each a few short functions of
// key_decoder.cpp under its own banner: terminal replies the caller asked for
// (they are never keys), then key sequences (the description's strings, then the
// one table of built-in forms in terminal/key_table.h), then text.
//
// What it understands:
//  - The key strings of the terminal's description (SetTerminalKeys) come first:
//    bytes that spell one of them are that key, whatever the forms below would make
//    of them. The decoder keeps ESC and what follows while it is the start of such
//    a string; once it is no string's start, the bytes are decoded as below, exactly
//    as if no string had been given.
//  - Cursor, editing and function keys in the forms xterm, VT220, the Linux
//    console and rxvt send, in both normal (ESC [) and application (ESC O)
//    cursor mode, with the xterm modifier parameter (ESC [ 1 ; m X and
//    ESC [ n ; m ~) and the rxvt $ ^ @ suffixes. Shift, Ctrl and Alt give the
//    BIOS codes for Shift-, Ctrl- and Alt-F1..F12 and the Ctrl cursor keys;
//    any other combination gives the plain key.
//  - Keypad application keys: ESC O M is Enter, the other keypad keys give
//    the character printed on them.
//  - ESC followed by a letter or digit is the Alt key: {0, Alt scan code}.
//    ESC followed by '-' or '=' gives Alt-minus 130 / Alt-equals 131, by Tab
//    Shift-Tab (the Linux console's back-tab), by any other printable
//    character that character alone, by any other byte the Esc key and then
//    that byte's own key. ESC ESC is one Esc; the second ESC waits.
//  - Typed UTF-8 becomes the CP437 code of the character, or nothing when the
//    code page lacks it. Bytes that are not valid UTF-8 are dropped one by one
//    and decoding goes on with the next byte. In an 8-bit locale
//    (SetByteCharset) each byte 128-255 is one character instead, given as
//    the CP437 code the table names for it, or dropped. In another multi-byte
//    locale (SetLocaleMultiByte: EUC-JP, GB18030, ...) a character starting
//    with a byte 128-255 is decoded by the C library in the locale in force
//    and given as its CP437 code, or dropped whole, its ASCII-range bytes too.
//
// Printable ASCII characters carry the scan code of their key on a US
// keyboard ('a' and 'A' give scan 30, space 57), as a PC BIOS reports them.
// Other control bytes give the character with scan 0, NUL gives {0, 3}
// (the BIOS Ctrl-@ keystroke).
//
// Whatever arrives is swallowed whole when it is an escape sequence the
// decoder does not know: terminal reports (cursor position, device
// attributes, focus in/out, mouse in the X10 and SGR encodings) and bracketed
// paste markers never turn into keys. One exception is inherent: the cursor
// position report for row 1, column 2 to 8 (ESC [ 1 ; c R) is the same string
// as F3 with a modifier and is decoded as that key; every other ESC [ r ; c R
// is taken as a report. While the caller says a report is owed (it asked the
// terminal for one), the first ESC [ r ; c R is that report whatever its row
// and column: it is kept for TakeCursorReport and never becomes a key.
//
// While the caller says a setting report is owed (it asked with DECRQSS), a
// device control string ESC P 0/1 $ r ... ESC \ (or ending in BEL) is that
// reply: kept for TakeCursorStyleReport, never a key. Without one owed, ESC P
// is Alt-P as always; and when what follows ESC P does not start like such a
// reply, it is Alt-P and its bytes are keys again.
//
// A sequence longer than kMaxSequence bytes can not be a key: its bytes are
// no longer kept but still skipped up to its final byte, so the kept state is
// bounded whatever arrives.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keystroke.h"
#include "terminal/key_string.h"

namespace velomar {

class KeyDecoder {
 public:
  // erase: the terminal's erase character (termios VERASE), decoded as
  // Backspace too. Only DEL or a control byte other than ESC, CR, LF and Tab
  // is taken: a printable erase character would make it impossible to type,
  // and 0 means the terminal has none.
  explicit KeyDecoder(uint8_t erase = 0x7F);

  // The terminal sends an 8-bit character set, not UTF-8: fromByte[b - 128] is
  // the CP437 code of byte b's character, or negative when there is none.
  void SetByteCharset(const std::array<int16_t, 128>& fromByte);
  // The terminal sends the multi-byte set of the locale in force for LC_CTYPE,
  // which is not UTF-8; mbrtowc decodes it.
  void SetLocaleMultiByte();

  // The key strings of the terminal's description. A string of ESC and 1 to
  // kMaxKeyString - 1 further bytes other than ESC is taken, unless what follows
  // the ESC is '[' or 'O' alone (the start of every other sequence). A single byte
  // is taken when it is a control byte or DEL other than ESC, CR, LF, Tab, NUL and
  // the erase character, which keep their meanings. Of two equal strings the first
  // counts.
  void SetTerminalKeys(const std::vector<KeyString>& keys);
  static constexpr std::size_t kMaxKeyString = 32;

  // Feeds bytes read from the terminal; completed keystrokes are appended to
  // out. Bytes that may still be the start of a longer sequence are kept for
  // the next call.
  void Feed(std::string_view bytes, std::vector<Keystroke>& out);

  // True when kept bytes wait for more (for example a lone ESC).
  bool Pending() const;

  // No further byte came within the Esc wait: decodes what is kept as it
  // stands. A lone ESC is the Esc key; ESC [ and ESC O with nothing after
  // them are Alt-[ and Alt-O, decoded like any other ESC + character. Any
  // other cut-short sequence (ESC [ 1 ;, half a UTF-8 character, ...) is
  // dropped: its bytes were meant as one key that never completed, and
  // replaying them as typed characters would put stray digits and letters
  // into whatever field has the focus.
  void Flush(std::vector<Keystroke>& out);

  // The most parameter and intermediate bytes kept for one sequence.
  static constexpr std::size_t kMaxSequence = 64;

  // Terminal replies the caller asked for. A cursor position report owed: the
  // next ESC [ r ; c R is taken as it (row and column 1-based, as sent).
  struct CursorReport {
    int row = 0;
    int col = 0;
  };
  void ExpectCursorReport() { cursorReportOwed_ = true; }
  bool CursorReportOwed() const { return cursorReportOwed_; }
  // The report that came since the last call, if any.
  std::optional<CursorReport> TakeCursorReport();

  // A DECRQSS reply for the cursor style (DECSCUSR) owed: ESC P 1 $ r N SP q
  // ESC \ gives N; a reply that names no style (ESC P 0 $ r ESC \, or any other
  // text) gives -1.
  void ExpectCursorStyleReport() { styleReportOwed_ = true; }
  bool CursorStyleReportOwed() const { return styleReportOwed_; }
  std::optional<int> TakeCursorStyleReport();

  // The primary device attributes (ESC [ c) asked after the other questions: every
  // terminal answers them, and answers in order, so when their answer ESC [ ? ... c
  // comes, a reply still owed will not come. The answer is taken (never a key) and
  // ends every reply owed.
  void ExpectDeviceAttributes() { attributesOwed_ = true; }
  bool DeviceAttributesOwed() const { return attributesOwed_; }

 private:
  enum class State : uint8_t {
    kGround,      // between keys
    kEsc,         // after ESC
    kCsi,         // after ESC [
    kCsiBracket,  // after ESC [ [ (Linux console F1..F5)
    kSs3,         // after ESC O
    kUtf8,        // inside a multi-byte UTF-8 character
    kMouse,       // skipping the three raw bytes of an X10 mouse report
    kDcs,         // inside ESC P ... (an owed DECRQSS reply)
    kDcsEsc,      // after ESC inside it
    kLocaleMb,    // inside a character of the locale's multi-byte set
    kKeyString,   // ESC and bytes that begin a key string of the description
  };

  // Takes one byte in the current state. Returns false when the byte ended a
  // malformed sequence without being used; the state is then ground and the
  // byte must be taken again.
  bool Take(uint8_t b, std::vector<Keystroke>& out);

  // Text: control bytes, printable characters, the locale's characters.
  void TakeGround(uint8_t b, std::vector<Keystroke>& out);
  void TakeControl(uint8_t b, bool afterCr, std::vector<Keystroke>& out);
  void StartCharacter(uint8_t b, std::vector<Keystroke>& out);
  void StartUtf8(uint8_t b);
  bool TakeUtf8(uint8_t b, std::vector<Keystroke>& out);
  bool TakeLocaleMb(uint8_t b, std::vector<Keystroke>& out);

  // Key sequences: the description's strings, then the built-in forms of the key
  // table (terminal/key_table.h).
  void StartEscape();  // an ESC: a key string of the description, or a built-in form
  bool TakeKeyString(uint8_t b, std::vector<Keystroke>& out);
  // The kept bytes spell no key string: decoded by the built-in forms.
  void ReplayKeyString(std::vector<Keystroke>& out);
  bool TakeEsc(uint8_t b, std::vector<Keystroke>& out);
  bool TakeCsi(uint8_t b, std::vector<Keystroke>& out);
  bool TakeCsiFinal(uint8_t b, std::vector<Keystroke>& out);
  bool TakeSs3(uint8_t b, std::vector<Keystroke>& out);

  // Terminal replies: the ESC [ ones owed (true when seq_ and `final` were one),
  // and the DECRQSS reply.
  bool TakeReply(uint8_t final);
  bool TakeDcs(uint8_t b, std::vector<Keystroke>& out);
  bool TakeDcsEsc(uint8_t b, std::vector<Keystroke>& out);
  bool StartsLikeReply(uint8_t b) const;
  // ESC P and the bytes after it were no reply: Alt-P and those bytes as keys.
  void ReplayDcs(std::vector<Keystroke>& out);
  void FinishDcs();

  void AddSequenceByte(uint8_t b);
  void Reset();

  uint8_t erase_;
  State state_ = State::kGround;
  bool afterCr_ = false;  // the last byte was CR, so an LF right after it is part of the line end

  // Parameter and intermediate bytes of the CSI or SS3 sequence in progress.
  std::string seq_;
  bool overlong_ = false;    // seq_ reached kMaxSequence; later bytes are skipped
  bool digitsOnly_ = true;   // every parameter byte so far was a digit

  // UTF-8 character in progress.
  char32_t codePoint_ = 0;
  int utf8Left_ = 0;         // continuation bytes still to come
  uint8_t utf8Low_ = 0x80;   // range the next continuation byte must be in
  uint8_t utf8High_ = 0xBF;

  int mouseLeft_ = 0;

  bool cursorReportOwed_ = false;
  std::optional<CursorReport> cursorReport_;
  bool styleReportOwed_ = false;
  std::optional<int> styleReport_;
  bool attributesOwed_ = false;
  bool byteCharset_ = false;  // SetByteCharset was called
  std::array<int16_t, 128> fromByte_{};
  bool localeMb_ = false;     // SetLocaleMultiByte was called
  std::mbstate_t mbState_{};  // the character in progress
  int mbBytes_ = 0;           // its bytes so far

  // The description's keys: strings that start with ESC, and single control bytes
  // ({0, 0} where a byte is none).
  struct SequenceKey {
    std::string bytes;
    Keystroke key;
  };
  std::vector<SequenceKey> sequenceKeys_;
  std::array<Keystroke, 128> byteKeys_{};
  std::string keyString_;  // ESC and the bytes after it, in kKeyString
};

}  // namespace velomar
