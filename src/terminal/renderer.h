#pragma once
// The terminal renderer: turns page 0 of the emulated PC's text display into the
// bytes that make a terminal show it. Pure code: frames in, bytes out.
//
// The renderer remembers what the terminal shows (glyph and colours of every cell it
// painted, the current colours, where the terminal's cursor is and how it looks) and
// sends only the difference, choosing the cheapest mix of cursor moves, colour changes
// and rewrites of unchanged cells. The 80 x 25 screen is the top-left corner of the
// terminal; cells the program never wrote are left as the terminal shows them.
//
// Sequences used: CUP (ESC[r;cH, with 1s left out), CR, CUF (ESC[nC), SGR, DECTCEM
// (ESC[?25h / ESC[?25l) and DECSCUSR (ESC[n q). Auto-wrap is never relied on.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/video_memory.h"

namespace velomar {

// Utf8: every CP437 glyph as its Unicode character. Ascii: plain ASCII for terminals
// whose locale is ASCII (see Cp437ToAscii). Cp437: the Linux console outside a
// UTF-8 locale, whose font holds the PC's own glyphs: codes 128-255 go to it as they
// are (its "straight to the font" mapping is selected while the program draws),
// control codes as their ASCII stand-ins. Locale: a locale with another character
// set (ISO-8859-1, KOI8-R, EUC-JP, ...): every glyph in that set's bytes where it has
// the character, else its ASCII stand-in (LocaleGlyph, terminal/locale_charset.h).
enum class GlyphMode { Utf8, Ascii, Cp437, Locale };

// Colour16: the PC's 16 foreground colours, the bright ones as SGR 90-97, and its 8
// background colours; for every terminal that understands SGR 90-97, whatever number
// of colours its terminfo entry gives. Colour8: for terminals with eight colours that
// do not (the Linux console), a bright foreground is the normal colour in bold. Mono:
// no colours at all; a light background (background 7) shows as reverse video so
// highlight bars stay visible, a bright foreground as bold, blinking as blinking.
enum class ColourMode { Colour16, Colour8, Mono };

struct RenderOptions {
  GlyphMode glyphs = GlyphMode::Utf8;
  ColourMode colours = ColourMode::Colour16;
};

// The plain-ASCII stand-in for a CP437 glyph:
//   printable ASCII 0x20-0x7E    itself; 0 and 255 (no-break space) a blank
//   shades  light/medium/dark    ':' '%' '#'; full and half blocks, small square '#'
//   single box lines             '-' '|', corners, tees and crossings '+'
//   double box lines             '=' '|', corners, tees and crossings '+'
//   arrows and triangles         '^' 'v' '<' '>', up-down '|', left-right '-'
//   accented letters             the letter without its accent (ae ligatures 'a' 'A')
//   faces, suits, notes, bullets 'o' or '*'; middle dots '.', check mark 'v'
//   anything else                '?'
char Cp437ToAscii(uint8_t ch);

class Renderer {
 public:
  explicit Renderer(RenderOptions options = {});
  ~Renderer();
  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  const RenderOptions& options() const { return options_; }

  // Forgets what the terminal shows (after a command ran, a resize, a resume): the
  // next Render repaints every touched cell and re-sends the colours and cursor.
  void Invalidate();
  // Forgets only the colours and the cursor position, after the caller has written
  // something of its own (the cells are still known).
  void ForgetColoursAndCursor();

  // Appends to out the bytes that bring the terminal from what it shows now to page 0
  // of `video` (touched cells only; untouched cells are left as the terminal has them),
  // with the cursor placed and shaped as `video` says. A cursor outside the 80 x 25
  // screen counts as hidden (programs hide the cursor by moving it off the screen).
  // Updates the renderer's idea of what the terminal shows.
  void Render(const VideoMemory& video, std::string& out);

  // Appends the bytes that leave the terminal usable at the end: colours reset, cursor
  // visible in the terminal's own shape at the video cursor position (kept inside the
  // screen).
  void Leave(const VideoMemory& video, std::string& out);

  // A lower bound on the bytes any output built from the sequences above needs to take
  // a terminal showing the touched cells of `from` to the touched cells and cursor of
  // `to`. `from` null: the terminal is unknown, so every touched cell must be painted
  // and the colours and cursor sent afresh. The colours and the cursor position the
  // terminal has before the frame are not known from `from` and count as free.
  // The bound adds up: the glyph bytes of every changed cell; for every gap between
  // changed cells the cheapest move or rewrite of the cells in between; the colour
  // changes forced by the order the changed cells come in; the cursor shape change.
  // Used by benchmarks to show how close Render comes.
  static size_t LowerBound(const VideoMemory* from, const VideoMemory& to,
                           RenderOptions options = {});

 private:
  static constexpr int kCells = VideoMemory::kRows * VideoMemory::kCols;
  struct Work;

  RenderOptions options_;
  // What the terminal shows: per cell whether it is known and, if so, its look (the
  // glyph and the colours that show, packed).
  std::array<bool, kCells> known_{};
  std::array<uint32_t, kCells> shown_{};
  uint16_t sgr_ = 0;  // the terminal's current colours and attributes, packed
  bool cursorKnown_ = false;
  int cursorRow_ = 0;
  int cursorCol_ = 0;  // 80: just after a write into the last column
  int8_t visible_ = -1;  // cursor visibility: -1 unknown, 0 hidden, 1 shown
  int8_t shape_ = -1;    // cursor shape sent: -1 unknown, else a CursorShape
  bool charsetSent_ = false;  // the font mapping of GlyphMode::Cp437 is in force
  bool shapeSent_ = false;  // a shape was sent since the terminal's own was last restored
  std::unique_ptr<Work> work_;  // scratch space of the frame planner
};

}  // namespace velomar
