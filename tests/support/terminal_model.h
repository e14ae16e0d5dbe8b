#pragma once
// A model of an xterm-like terminal, fed with what a program writes to it: the one
// terminal model of the unit tests and the benchmarks.
//
// It keeps the glyph and attributes of every cell, the cursor (with the pending wrap
// after the last column), the scroll region, the character sets, the main and the
// alternate screen and the few modes that matter (cursor keys, auto-wrap, insert,
// cursor visibility and shape). It understands:
//   printable UTF-8 or Latin-1 (every character one cell wide), CR, LF/VT/FF, BS, HT, SO/SI
//   ESC 7 8 D E M c = >, ESC ( ) designating DEC line drawing (0), ASCII (B) or, on
//   the Linux console, the PC's font (U)
//   CSI  A B C D E F G ` a d e H f   cursor moves
//        J K X @ P L M S T b          erase, insert, delete, scroll, repeat
//        m (16, 256 and direct colours, bold, dim, italic, underline, blink,
//        reverse, invisible), r, s u, h l (4; ?1 ?7 ?25 ?47 ?1047 ?1049), SP q
// and skips any other CSI, OSC, DCS and two-byte escape. It is no terminal emulator.
//
// Strict, it takes only what the renderer may send to the terminal its options
// describe and records the first anything else as an error: another control byte or
// sequence, a relative move or an erase while the cursor waits to wrap, a write or an
// erase outside the top-left 80 x 25, a scroll, a colour or a byte the terminal does
// not take.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace termmodel {

constexpr int kRows = 25;  // the program's screen, in the top-left corner
constexpr int kCols = 80;

enum : uint8_t {
  kBold = 1,
  kDim = 2,
  kItalic = 4,
  kUnderline = 8,
  kBlink = 16,
  kReverse = 32,
  kInvisible = 64,
};

// A colour: -1 the terminal's default, 0-255 the indexed colours, and kDirect + RGB a
// direct colour.
constexpr int32_t kDirect = 0x1000000;

struct Attr {
  int32_t fg = -1;
  int32_t bg = -1;
  uint8_t flags = 0;
  friend bool operator==(const Attr&, const Attr&) = default;
};

struct Cell {
  char32_t ch = U' ';
  bool dec = false;  // drawn from the DEC line-drawing set (one byte on the wire)
  Attr attr;
  bool written = false;  // written or erased since NewFrame
  bool erased = false;   // erased, and not written since
  // The same glyph in the same attributes.
  friend bool operator==(const Cell& a, const Cell& b) { return a.ch == b.ch && a.dec == b.dec && a.attr == b.attr; }
};

// The value of entry 16-255 of the 256-colour palette as 0xRRGGBB: a 6 x 6 x 6 cube
// of the levels 0, 95, 135, 175, 215 and 255, then 24 greys from 8 to 238.
int32_t PaletteValue(int entry);

class Terminal {
 public:
  enum class Erase { Background, Default, None };  // ECH fills with the background, the default colours, or is not there
  // Cp437Font: the Linux console, whose font holds the PC's glyphs (ESC ( U);
  // Latin1: a terminal in an ISO-8859-1 locale.
  enum class Glyphs { Utf8, Ascii, Cp437Font, Latin1 };
  struct Options {
    int width = kCols;
    int height = kRows;
    bool strict = false;
    Erase erase = Erase::Background;
    Glyphs glyphs = Glyphs::Utf8;
    bool brightColours = true;    // SGR 90-97
    bool paletteColours = true;   // 38;5;N
    bool directColours = true;    // 38;2;R;G;B
    bool erasedTailLosesColours = false;  // as tmux: erased cells past a line's last written one
  };

  Terminal() : Terminal(Options{}) {}
  explicit Terminal(const Options& options);

  // Feeds the next bytes the program wrote; sequences may be cut anywhere.
  void Feed(std::string_view bytes);

  Cell At(int row, int col) const;
  int width() const { return options_.width; }
  int height() const { return options_.height; }
  int cursorRow() const { return row_; }
  int cursorCol() const { return col_; }
  bool wrapPending() const { return wrapPending_; }
  bool cursorVisible() const { return cursorVisible_; }
  int cursorShape() const { return shape_; }  // the last DECSCUSR value
  bool applicationCursorKeys() const { return appCursor_; }
  bool alternate() const { return alternate_; }
  bool pcFont() const { return font_; }  // ESC ( U in force
  const Attr& attr() const { return attr_; }
  // The first thing a strict terminal did not take; empty when none.
  const std::string& error() const { return error_; }

  // The glyphs of one row (of the 80 x 25) as UTF-8, and whether some row shows `text`.
  std::string RowText(int row) const;
  bool Shows(std::string_view text) const;

  // Starts a frame: no cell counts as written.
  void NewFrame();
  // What a command run in between might leave: any colours and attributes, the
  // cursor anywhere in any state, cells scribbled over.
  void Scramble(std::mt19937& rng);

 private:
  enum class State { Ground, Esc, EscIntermediate, Csi, String, StringEsc };
  struct Saved {
    int row = 0, col = 0;
    Attr attr;
    bool g0Dec = false, g1Dec = false, shifted = false, wrapPending = false;
  };
  using Grid = std::vector<Cell>;

  Grid& Buf() { return alternate_ ? alt_ : main_; }
  const Grid& Buf() const { return alternate_ ? alt_ : main_; }
  Cell& CellRef(int row, int col) { return Buf()[static_cast<std::size_t>(row * options_.width + col)]; }
  void Fail(const std::string& what);
  bool Outside(int row, int col) const { return row >= kRows || col >= kCols; }

  void Reset();
  Cell Blank() const;
  void Byte(uint8_t b);
  void Ground(uint8_t b);
  void Utf8Byte(uint8_t b);
  void Print(char32_t ch);
  void Put(const Cell& cell);
  void LineFeed();
  void ReverseIndex();
  void DeleteLines(int from, int n);
  void InsertLines(int from, int n);
  void Escape(uint8_t b);
  void Save();
  void Restore();
  void Csi(uint8_t b);
  int P(std::size_t i, int dflt, bool zeroOk = false) const;
  void MoveTo(int row, int col);
  void Erase(int row, int from, int to);
  void EraseChars(int n);
  void Dispatch(char final);
  void CheckStrict(char final);
  void Mode(int mode, bool on);
  void SwitchScreen(bool on, bool withCursor);
  void Sgr();

  Options options_;
  Grid main_, alt_;
  bool alternate_ = false;
  int row_ = 0, col_ = 0;
  bool wrapPending_ = false;
  Attr attr_;
  bool g0Dec_ = false, g1Dec_ = false, shifted_ = false, font_ = false;
  int top_ = 0, bottom_ = 0;
  bool cursorVisible_ = true, appCursor_ = false, autoWrap_ = true, insert_ = false;
  int shape_ = 0;
  Saved saved_;
  Cell last_;
  bool lastValid_ = false;
  std::string error_;

  State state_ = State::Ground;
  char intermediate_ = 0;
  std::vector<int> params_;
  int current_ = -1;
  char private_ = 0;
  char csiIntermediate_ = 0;
  char32_t utf8_ = 0;
  int utf8Left_ = 0;
};

}  // namespace termmodel
