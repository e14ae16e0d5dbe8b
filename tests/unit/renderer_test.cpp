#include "terminal/renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pc/cp437.h"
#include "pc/video_memory.h"

namespace velomar {
namespace {

constexpr int kRows = VideoMemory::kRows;
constexpr int kCols = VideoMemory::kCols;

void PutText(VideoMemory& v, int row, int col, std::string_view text, uint8_t attr) {
  for (char c : text) {
    if (col >= kCols) break;
    v.Put(0, row, col++, Cell{static_cast<uint8_t>(c), attr});
  }
}

void Fill(VideoMemory& v, int top, int left, int bottom, int right, uint8_t ch, uint8_t attr) {
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) v.Put(0, r, c, Cell{ch, attr});
  }
}

void SetAttr(VideoMemory& v, int row, int left, int right, uint8_t attr) {
  for (int c = left; c <= right; ++c) v.Put(0, row, c, Cell{v.At(0, row, c).ch, attr});
}

std::string Frame(Renderer& renderer, const VideoMemory& v) {
  std::string out;
  renderer.Render(v, out);
  return out;
}

// The renderer's ANSI colour numbers, spelled out once here: PC colour -> ANSI colour.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ---------------------------------------------------------------------------------
// A terminal that understands exactly the sequences the renderer may send, and
// records a failure for anything else (a raw control byte, an unknown sequence, a
// relative move while waiting to wrap, a write outside the 80 x 25 screen, a scroll).

class TerminalModel {
 public:
  struct Attr {
    int fg = -1;  // ANSI 0-15, -1 default
    int bg = -1;  // ANSI 0-7, -1 default
    bool bold = false;
    bool blink = false;
    bool reverse = false;
  };
  struct Cell {
    char32_t cp = U'@';
    Attr attr;
    bool written = false;  // in the current frame
  };

  TerminalModel(int width, int height, bool asciiOnly)
      : width_(width), height_(height), asciiOnly_(asciiOnly),
        cells_(static_cast<size_t>(width * height)) {}

  const Cell& At(int row, int col) const { return cells_[static_cast<size_t>(row * width_ + col)]; }
  int row() const { return row_; }
  int col() const { return col_; }
  bool pending() const { return pending_; }
  bool visible() const { return visible_; }
  int shape() const { return shape_; }
  const Attr& attr() const { return attr_; }
  const std::string& error() const { return error_; }

  void NewFrame() {
    for (Cell& c : cells_) c.written = false;
  }

  // What a command run in between might leave: any colours and attributes, the cursor
  // anywhere in any state, cells scribbled over.
  void Scramble(std::mt19937& rng) {
    attr_ = Attr{static_cast<int>(rng() % 17) - 1, static_cast<int>(rng() % 9) - 1,
                 rng() % 2 == 0, rng() % 2 == 0, rng() % 2 == 0};
    row_ = static_cast<int>(rng() % static_cast<unsigned>(height_));
    col_ = static_cast<int>(rng() % static_cast<unsigned>(width_));
    pending_ = col_ == width_ - 1 && rng() % 2 == 0;
    visible_ = rng() % 2 == 0;
    shape_ = static_cast<int>(rng() % 7);
    for (int k = 0; k < 200; ++k) {
      cells_[rng() % cells_.size()] = Cell{U'#', attr_, false};
    }
  }

  void Feed(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size() && error_.empty()) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x1B) {
        i = Sequence(bytes, i);
      } else if (b == '\r') {
        col_ = 0;
        pending_ = false;
        ++i;
      } else if (b < 0x20 || b == 0x7F) {
        Fail("raw control byte " + std::to_string(b));
      } else {
        i = Printable(bytes, i);
      }
    }
  }

 private:
  void Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
  }

  size_t Sequence(std::string_view s, size_t i) {
    if (i + 1 >= s.size() || s[i + 1] != '[') {
      Fail("ESC not followed by [");
      return s.size();
    }
    size_t j = i + 2;
    const bool isPrivate = j < s.size() && s[j] == '?';
    if (isPrivate) ++j;
    std::vector<int> params{-1};  // -1: left out
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) {
      if (s[j] == ';') {
        params.push_back(-1);
      } else {
        params.back() = (params.back() < 0 ? 0 : params.back() * 10) + (s[j] - '0');
      }
      ++j;
    }
    const bool space = j < s.size() && s[j] == ' ';
    if (space) ++j;
    if (j >= s.size()) {
      Fail("unfinished sequence");
      return s.size();
    }
    const char final = s[j];
    auto param = [&](size_t k) {
      return k < params.size() && params[k] > 0 ? params[k] : 1;
    };
    if (isPrivate && !space && (final == 'h' || final == 'l') && params.size() == 1 &&
        params[0] == 25) {
      visible_ = final == 'h';
    } else if (space && !isPrivate && final == 'q' && params.size() == 1) {
      shape_ = std::max(params[0], 0);
    } else if (!isPrivate && !space && final == 'H' && params.size() <= 2) {
      row_ = std::min(param(0), height_) - 1;
      col_ = std::min(param(1), width_) - 1;
      pending_ = false;
    } else if (!isPrivate && !space && final == 'C' && params.size() == 1) {
      if (pending_) Fail("relative move right after the last column");
      col_ = std::min(col_ + param(0), width_ - 1);
    } else if (!isPrivate && !space && final == 'm') {
      for (int p : params) Sgr(p);
    } else {
      Fail("unexpected sequence " + std::string(s.substr(i + 1, j - i)));
    }
    return j + 1;
  }

  void Sgr(int p) {
    if (p <= 0) {
      attr_ = Attr{};
    } else if (p == 1 || p == 22) {
      attr_.bold = p == 1;
    } else if (p == 5 || p == 25) {
      attr_.blink = p == 5;
    } else if (p == 7 || p == 27) {
      attr_.reverse = p == 7;
    } else if (p >= 30 && p <= 37) {
      attr_.fg = p - 30;
    } else if (p >= 90 && p <= 97) {
      attr_.fg = p - 90 + 8;
    } else if (p == 39) {
      attr_.fg = -1;
    } else if (p >= 40 && p <= 47) {
      attr_.bg = p - 40;
    } else if (p == 49) {
      attr_.bg = -1;
    } else {
      Fail("unexpected SGR parameter " + std::to_string(p));
    }
  }

  size_t Printable(std::string_view s, size_t i) {
    const auto b = static_cast<uint8_t>(s[i]);
    char32_t cp = b;
    size_t length = 1;
    if (b >= 0x80) {
      if (asciiOnly_) {
        Fail("non-ASCII byte in ASCII mode");
        return s.size();
      }
      length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
      if (length == 0 || i + length > s.size()) {
        Fail("bad UTF-8");
        return s.size();
      }
      cp = b & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) {
        const auto c = static_cast<uint8_t>(s[i + k]);
        if ((c & 0xC0) != 0x80) Fail("bad UTF-8");
        cp = cp << 6 | (c & 0x3F);
      }
    }
    if (pending_) {  // auto-wrap
      if (row_ == height_ - 1) Fail("the terminal scrolled");
      row_ = std::min(row_ + 1, height_ - 1);
      col_ = 0;
      pending_ = false;
    }
    if (row_ >= kRows || col_ >= kCols) {
      Fail("wrote outside the 80 x 25 screen");
    } else {
      cells_[static_cast<size_t>(row_ * width_ + col_)] = Cell{cp, attr_, true};
    }
    if (col_ == width_ - 1) {
      pending_ = true;
    } else {
      ++col_;
    }
    return i + length;
  }

  int width_, height_;
  bool asciiOnly_;
  std::vector<Cell> cells_;
  int row_ = 0, col_ = 0;
  bool pending_ = false;
  bool visible_ = true;
  int shape_ = 0;
  Attr attr_;
  std::string error_;
};

// What a video cell must look like on the terminal; empty when it does.
std::string CheckCell(const TerminalModel::Cell& got, velomar::Cell cell, RenderOptions options) {
  const int fg = cell.attr & 15;
  const int bg = cell.attr >> 4 & 7;
  const bool blink = (cell.attr & 0x80) != 0;
  char32_t want = U' ';  // NUL, the no-break space and text in its background colour
  if (fg != bg && cell.ch != 0 && cell.ch != 0xFF) {
    want = options.glyphs == GlyphMode::Ascii ? static_cast<char32_t>(Cp437ToAscii(cell.ch))
                                              : Cp437ToUnicode(cell.ch);
  }
  if (got.cp != want) return "glyph " + std::to_string(got.cp) + " not " + std::to_string(want);
  const bool blank = want == U' ';
  const TerminalModel::Attr& a = got.attr;
  if (options.colours == ColourMode::Colour16) {
    if (a.bold || a.reverse) return "bold or reverse in colour";
    if (a.bg != kAnsi[bg]) return "background";
    if (!blank && a.fg != kAnsi[fg & 7] + (fg & 8)) return "foreground";
    if (!blank && a.blink != blink) return "blink";
  } else {
    if (a.fg != -1 || a.bg != -1) return "colour in mono";
    if (a.reverse != (bg == 7)) return "reverse";
    if (!blank && a.bold != ((fg & 8) != 0)) return "bold";
    if (!blank && a.blink != blink) return "blink";
  }
  return {};
}

// Compares the terminal with page 0 and the cursor of the video; empty when equal.
std::string CheckTerminal(const TerminalModel& t, const VideoMemory& v, RenderOptions options) {
  if (!t.error().empty()) return t.error();
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      std::string bad;
      if (!v.Touched(0, r, c)) {
        if (t.At(r, c).written) bad = "untouched cell painted";
      } else {
        bad = CheckCell(t.At(r, c), v.At(0, r, c), options);
      }
      if (!bad.empty()) return bad + " at " + std::to_string(r) + "," + std::to_string(c);
    }
  }
  const bool shown = v.cursorShape() != CursorShape::Hidden && v.cursorRow() >= 0 &&
                     v.cursorRow() < kRows && v.cursorCol() >= 0 && v.cursorCol() < kCols;
  if (t.visible() != shown) return "cursor visibility";
  if (shown) {
    if (t.row() != v.cursorRow() || t.col() != v.cursorCol() || t.pending()) {
      return "cursor position";
    }
    if (t.shape() != (v.cursorShape() == CursorShape::Underline ? 3 : 1)) return "cursor shape";
  }
  return {};
}

uint32_t Below(std::mt19937& rng, int n) {
  return static_cast<uint32_t>(rng() % static_cast<uint32_t>(n));
}
int Pick(std::mt19937& rng, int n) { return static_cast<int>(Below(rng, n)); }

constexpr uint8_t kPalette[] = {0x07, 0x17, 0x1F, 0x1E, 0x70, 0x71, 0x74, 0x4F,
                                0x8E, 0x00, 0x77, 0x08, 0x30, 0xF0, 0x2A, 0x9F};

uint8_t RandomAttr(std::mt19937& rng) {
  return Pick(rng, 4) == 0 ? static_cast<uint8_t>(Below(rng, 256))
                           : kPalette[Below(rng, sizeof kPalette)];
}

uint8_t RandomChar(std::mt19937& rng) {
  constexpr uint8_t kCommon[] = {' ', ' ', '.', 'a', 'b', 0xB0, 0xB2, 0xC4, 0xCD, 0x00, 0xFF};
  return Pick(rng, 2) == 0 ? static_cast<uint8_t>(Below(rng, 256))
                           : kCommon[Below(rng, sizeof kCommon)];
}

// One random change of the kind programs make: single cells, a bar recoloured, a line
// of text, a filled box, a scroll, a cursor change.
void RandomChange(std::mt19937& rng, VideoMemory& v, bool allowScroll) {
  const int row = Pick(rng, kRows);
  const int col = Pick(rng, kCols);
  switch (Pick(rng, allowScroll ? 6 : 5)) {
    case 0:
      for (int k = Pick(rng, 6); k >= 0; --k) {
        v.Put(0, Pick(rng, kRows), Pick(rng, kCols), Cell{RandomChar(rng), RandomAttr(rng)});
      }
      break;
    case 1:
      SetAttr(v, row, col, std::min(kCols - 1, col + Pick(rng, 40)), RandomAttr(rng));
      break;
    case 2: {
      std::string text;
      for (int k = Pick(rng, 30); k >= 0; --k) text += static_cast<char>(0x20 + Pick(rng, 95));
      PutText(v, row, col, text, RandomAttr(rng));
      break;
    }
    case 3:
      Fill(v, row, col, std::min(kRows - 1, row + Pick(rng, 8)),
           std::min(kCols - 1, col + Pick(rng, 30)), RandomChar(rng), RandomAttr(rng));
      break;
    case 4: {
      const auto shape = static_cast<CursorShape>(Pick(rng, 3));
      v.SetCursorShape(shape);
      v.SetCursor(Pick(rng, 10) == 0 ? kRows : row, col);
      break;
    }
    case 5: {
      const int bottom = std::min(kRows - 1, row + 1 + Pick(rng, 10));
      if (bottom > row) v.ScrollUp(row, bottom, RandomAttr(rng));
      break;
    }
  }
}

std::string OptionsName(RenderOptions o) {
  return std::string(o.glyphs == GlyphMode::Utf8 ? "Utf8" : "Ascii") +
         (o.colours == ColourMode::Colour16 ? "Colour" : "Mono");
}

constexpr RenderOptions kAllOptions[] = {
    {GlyphMode::Utf8, ColourMode::Colour16},
    {GlyphMode::Ascii, ColourMode::Colour16},
    {GlyphMode::Utf8, ColourMode::Mono},
    {GlyphMode::Ascii, ColourMode::Mono},
};

// ---------------------------------------------------------------------------------
// Exact bytes for small changes. The screen before each change is full of '.' in
// grey on blue (SGR 37;44), all painted; the last write left the cursor just after
// the bottom-right cell; the cursor is hidden.

struct ChangeCase {
  const char* name;
  std::function<void(VideoMemory&)> setup;  // before the first frame
  std::function<void(VideoMemory&)> change;
  std::string expected;
};

void Put(VideoMemory& v, int row, int col, uint8_t ch, uint8_t attr = 0x17) {
  v.Put(0, row, col, Cell{ch, attr});
}

const auto kNoSetup = [](VideoMemory&) {};

TEST(RendererChanges, SendOnlyWhatChangedWithTheShortestMoves) {
  const std::vector<ChangeCase> cases = {
      {"nothing", kNoSetup, [](VideoMemory&) {}, ""},
      {"rewritten with the same", kNoSetup, [](VideoMemory& v) { Put(v, 3, 5, '.'); }, ""},
      {"one cell", kNoSetup, [](VideoMemory& v) { Put(v, 3, 5, 'X'); }, "\x1b[4;6HX"},
      {"two adjacent cells", kNoSetup,
       [](VideoMemory& v) {
         Put(v, 3, 5, 'X');
         Put(v, 3, 6, 'Y');
       },
       "\x1b[4;6HXY"},
      {"background only", kNoSetup, [](VideoMemory& v) { Put(v, 3, 5, '.', 0x47); },
       "\x1b[4;6H\x1b[41m."},
      {"foreground and background", kNoSetup, [](VideoMemory& v) { Put(v, 3, 5, '.', 0x70); },
       "\x1b[4;6H\x1b[30;47m."},
      {"bright foreground", kNoSetup, [](VideoMemory& v) { Put(v, 3, 5, '.', 0x1E); },
       "\x1b[4;6H\x1b[93m."},
      {"blink on and off", kNoSetup,
       [](VideoMemory& v) {
         Put(v, 3, 5, '.', 0x97);
         Put(v, 3, 6, 'X');
       },
       "\x1b[4;6H\x1b[5m.\x1b[25mX"},
      {"short gap rewritten", kNoSetup,
       [](VideoMemory& v) {
         Put(v, 3, 5, 'X');
         Put(v, 3, 9, 'Y');
       },
       "\x1b[4;6HX...Y"},
      {"long gap skipped", kNoSetup,
       [](VideoMemory& v) {
         Put(v, 3, 5, 'X');
         Put(v, 3, 16, 'Y');
       },
       "\x1b[4;6HX\x1b[10CY"},
      {"gap in other colours skipped",
       [](VideoMemory& v) { Fill(v, 3, 6, 3, 8, '.', 0x1E); },
       [](VideoMemory& v) {
         Put(v, 3, 5, 'X');
         Put(v, 3, 9, 'Y');
       },
       "\x1b[4;6HX\x1b[3CY"},
      {"another row", kNoSetup,
       [](VideoMemory& v) {
         Put(v, 3, 5, 'X');
         Put(v, 7, 0, 'Y');
       },
       "\x1b[4;6HX\x1b[8HY"},
      {"top row", kNoSetup, [](VideoMemory& v) { Put(v, 0, 4, 'X'); }, "\x1b[;5HX"},
      {"top-left cell", kNoSetup, [](VideoMemory& v) { Put(v, 0, 0, 'X'); }, "\x1b[HX"},
      {"last column, then the next row", kNoSetup,
       [](VideoMemory& v) {
         Put(v, 3, 79, 'X');
         Put(v, 4, 0, 'Y');
       },
       "\x1b[4;80HX\x1b[5HY"},
      {"bottom-right cell, on the cursor's row", kNoSetup,
       [](VideoMemory& v) { Put(v, 24, 79, 'X'); }, "\r\x1b[79CX"},
      {"bottom-right cell, from another row", kNoSetup,
       [](VideoMemory& v) {
         Put(v, 3, 5, 'X');
         Put(v, 24, 79, 'Y');
       },
       "\x1b[4;6HX\x1b[25;80HY"},
      {"start of the cursor's row", kNoSetup, [](VideoMemory& v) { Put(v, 24, 0, 'X'); }, "\rX"},
      {"near the start of the cursor's row", kNoSetup,
       [](VideoMemory& v) { Put(v, 24, 3, 'X'); }, "\r...X"},
      {"further along the cursor's row", kNoSetup,
       [](VideoMemory& v) { Put(v, 24, 10, 'X'); }, "\r\x1b[10CX"},
      {"NUL where a blank was", [](VideoMemory& v) { Put(v, 3, 5, ' '); },
       [](VideoMemory& v) { Put(v, 3, 5, 0); }, ""},
      {"a blank's foreground does not show", [](VideoMemory& v) { Put(v, 3, 5, ' '); },
       [](VideoMemory& v) { Put(v, 3, 5, ' ', 0x1E); }, ""},
      {"text in its background colour is a blank", kNoSetup,
       [](VideoMemory& v) { Put(v, 3, 5, 'X', 0x11); }, "\x1b[4;6H "},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    VideoMemory v;
    Fill(v, 0, 0, kRows - 1, kCols - 1, '.', 0x17);
    c.setup(v);
    Renderer renderer;
    Frame(renderer, v);
    c.change(v);
    EXPECT_EQ(Frame(renderer, v), c.expected);
  }
}

TEST(RendererChanges, UntouchedCellsAreSkippedNotPainted) {
  VideoMemory v;
  Put(v, 0, 0, 'A', 0x1F);
  Put(v, 0, 2, 'B', 0x1F);
  Put(v, 2, 0, 'C', 0x1F);
  Renderer renderer;
  EXPECT_EQ(Frame(renderer, v), "\x1b[?25l\x1b[H\x1b[;97;44mA\x1b[CB\x1b[3HC");
}

TEST(RendererChanges, InvalidateRepaintsEveryTouchedCellAndTheCursor) {
  VideoMemory v;
  PutText(v, 5, 10, "Hello", 0x1F);
  PutText(v, 6, 10, "World", 0x4E);
  v.SetCursor(6, 15);
  v.SetCursorShape(CursorShape::Underline);
  Renderer renderer;
  const std::string first = Frame(renderer, v);
  EXPECT_EQ(first,
            "\x1b[6;11H\x1b[;97;44mHello\x1b[7;11H\x1b[93;41mWorld\x1b[3 q\x1b[?25h");
  EXPECT_EQ(Frame(renderer, v), "");
  renderer.Invalidate();
  EXPECT_EQ(Frame(renderer, v), first);
}

TEST(RendererChanges, CursorShapeAndVisibilityAreSentWhenTheyChange) {
  struct Step {
    int row, col;
    CursorShape shape;
    std::string expected;
  };
  const Step steps[] = {
      {2, 3, CursorShape::Underline, "\x1b[3;4H\x1b[3 q\x1b[?25h"},
      {2, 3, CursorShape::Underline, ""},
      {2, 3, CursorShape::Block, "\x1b[1 q"},
      {2, 10, CursorShape::Block, "\x1b[7C"},
      {2, 10, CursorShape::Hidden, "\x1b[?25l"},
      {5, 5, CursorShape::Hidden, ""},  // hidden: not moved
      {2, 10, CursorShape::Underline, "\x1b[3 q\x1b[?25h"},
      {kRows, 0, CursorShape::Underline, "\x1b[?25l"},  // off the screen: hidden
      {0, 0, CursorShape::Underline, "\x1b[H\x1b[?25h"},
  };
  VideoMemory v;
  Fill(v, 0, 0, kRows - 1, kCols - 1, '.', 0x17);
  Renderer renderer;
  Frame(renderer, v);
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    v.SetCursor(s.row, s.col);
    v.SetCursorShape(s.shape);
    EXPECT_EQ(Frame(renderer, v), s.expected);
  }
}

TEST(RendererChanges, CursorStaysWhereTheLastWriteLeftItWhenThatIsItsPlace) {
  VideoMemory v;
  Fill(v, 0, 0, kRows - 1, kCols - 1, '.', 0x17);
  Renderer renderer;
  Frame(renderer, v);
  Put(v, 5, 5, 'X');
  v.SetCursor(5, 6);
  v.SetCursorShape(CursorShape::Underline);
  EXPECT_EQ(Frame(renderer, v), "\x1b[6;6HX\x1b[3 q\x1b[?25h");
}

TEST(RendererChanges, LeaveResetsColoursAndShowsTheCursorInTheTerminalsShape) {
  VideoMemory v;
  PutText(v, 0, 0, "Bye", 0x1F);
  v.SetCursor(10, 0);
  Renderer renderer;
  Frame(renderer, v);
  std::string out;
  renderer.Leave(v, out);
  EXPECT_EQ(out, "\x1b[m\x1b[11H\x1b[?25h");  // no shape was ever sent

  v.SetCursorShape(CursorShape::Block);
  Frame(renderer, v);
  out.clear();
  renderer.Leave(v, out);
  EXPECT_EQ(out, "\x1b[m\x1b[0 q\x1b[?25h");
}

// ---------------------------------------------------------------------------------
// Colours and glyphs

TEST(RendererColours, PcAttributesBecomeAnsiColours) {
  struct Case {
    uint8_t attr;
    RenderOptions options;
    std::string sgr;  // the parameters after the reset
  };
  const RenderOptions colour{};
  const RenderOptions mono{GlyphMode::Utf8, ColourMode::Mono};
  const Case cases[] = {
      {0x1F, colour, ";97;44"},   {0x4E, colour, ";93;41"},  {0x30, colour, ";30;46"},
      {0x62, colour, ";32;43"},   {0x15, colour, ";35;44"},  {0x08, colour, ";90;40"},
      {0x87, colour, ";37;40;5"}, {0x07, mono, ""},          {0x70, mono, ";7"},
      {0x71, mono, ";7"},         {0x0F, mono, ";1"},        {0x1F, mono, ";1"},
      {0x8F, mono, ";1;5"},       {0xF0, mono, ";5;7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("attr " + std::to_string(c.attr) + " " + OptionsName(c.options));
    VideoMemory v;
    Put(v, 0, 0, 'A', c.attr);
    Renderer renderer(c.options);
    EXPECT_EQ(Frame(renderer, v), "\x1b[?25l\x1b[H\x1b[" + c.sgr + "mA");
  }
}

TEST(RendererColours, MonoShowsLightBackgroundsReversedAndHidesHiddenText) {
  VideoMemory v;
  PutText(v, 0, 0, "ab", 0x07);
  PutText(v, 0, 2, "cd", 0x70);  // a highlight bar
  PutText(v, 0, 4, "e", 0x77);   // grey on grey: nothing to see but the bar
  PutText(v, 0, 5, "f", 0x17);   // blue is dark: not reversed
  Renderer renderer({GlyphMode::Utf8, ColourMode::Mono});
  EXPECT_EQ(Frame(renderer, v), "\x1b[?25l\x1b[H\x1b[mab\x1b[7mcd \x1b[mf");
}

TEST(RendererGlyphs, Cp437GlyphsInUtf8AndAscii) {
  struct Case {
    GlyphMode mode;
    uint8_t ch;
    std::string bytes;
  };
  const Case cases[] = {
      {GlyphMode::Utf8, 'A', "A"},
      {GlyphMode::Utf8, 0xB2, "\xE2\x96\x93"},  // dark shade
      {GlyphMode::Utf8, 0xC9, "\xE2\x95\x94"},  // double top-left corner
      {GlyphMode::Utf8, 0xCD, "\xE2\x95\x90"},  // double horizontal
      {GlyphMode::Utf8, 0x82, "\xC3\xA9"},      // e acute
      {GlyphMode::Utf8, 0x01, "\xE2\x98\xBA"},  // face
      {GlyphMode::Utf8, 0x0D, "\xE2\x99\xAA"},  // note, not a carriage return
      {GlyphMode::Utf8, 0x1B, "\xE2\x86\x90"},  // arrow, not an escape
      {GlyphMode::Utf8, 0x7F, "\xE2\x8C\x82"},  // house
      {GlyphMode::Utf8, 0x00, " "},
      {GlyphMode::Utf8, 0xFF, " "},
      {GlyphMode::Ascii, '~', "~"},
      {GlyphMode::Ascii, 0xB0, ":"},
      {GlyphMode::Ascii, 0xB1, "%"},
      {GlyphMode::Ascii, 0xB2, "#"},
      {GlyphMode::Ascii, 0xDB, "#"},
      {GlyphMode::Ascii, 0xDC, "#"},
      {GlyphMode::Ascii, 0xC4, "-"},
      {GlyphMode::Ascii, 0xB3, "|"},
      {GlyphMode::Ascii, 0xDA, "+"},
      {GlyphMode::Ascii, 0xC5, "+"},
      {GlyphMode::Ascii, 0xCD, "="},
      {GlyphMode::Ascii, 0xBA, "|"},
      {GlyphMode::Ascii, 0xC9, "+"},
      {GlyphMode::Ascii, 0xCE, "+"},
      {GlyphMode::Ascii, 0xD1, "+"},
      {GlyphMode::Ascii, 0x82, "e"},
      {GlyphMode::Ascii, 0x8E, "A"},
      {GlyphMode::Ascii, 0x10, ">"},
      {GlyphMode::Ascii, 0x11, "<"},
      {GlyphMode::Ascii, 0x18, "^"},
      {GlyphMode::Ascii, 0x19, "v"},
      {GlyphMode::Ascii, 0x1B, "<"},
      {GlyphMode::Ascii, 0x0D, "*"},
      {GlyphMode::Ascii, 0xFB, "v"},  // check mark
      {GlyphMode::Ascii, 0xFE, "#"},
      {GlyphMode::Ascii, 0xE3, "?"},  // pi
      {GlyphMode::Ascii, 0x00, " "},
      {GlyphMode::Ascii, 0xFF, " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ch " + std::to_string(c.ch) + (c.mode == GlyphMode::Utf8 ? " utf8" : " ascii"));
    VideoMemory v;
    Put(v, 0, 0, '.', 0x07);
    Renderer renderer({c.mode, ColourMode::Colour16});
    Frame(renderer, v);
    Put(v, 0, 0, c.ch, 0x07);
    EXPECT_EQ(Frame(renderer, v), "\r" + c.bytes);  // the cursor was just after the cell
  }
}

TEST(RendererGlyphs, ControlBytesAreNeverSentRaw) {
  VideoMemory v;
  for (int ch = 0; ch < 256; ++ch) Put(v, ch / kCols, ch % kCols, static_cast<uint8_t>(ch), 0x1F);
  for (RenderOptions options : kAllOptions) {
    SCOPED_TRACE(OptionsName(options));
    Renderer renderer(options);
    for (char byte : Frame(renderer, v)) {
      const auto b = static_cast<uint8_t>(byte);
      EXPECT_TRUE(b >= 0x20 || b == 0x1B || b == '\r') << "byte " << int{b};
      EXPECT_NE(b, 0x7F);
      if (options.glyphs == GlyphMode::Ascii) {
        EXPECT_LT(b, 0x80);
      }
    }
  }
}

// ---------------------------------------------------------------------------------
// The terminal model: random screen changes, every frame fed to a model terminal that
// must then show exactly the video memory.

struct ModelCase {
  RenderOptions options;
  int width, height;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << OptionsName(c.options) << " on " << c.width << "x" << c.height;
}

class RendererModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(RendererModel, TerminalShowsTheVideoMemoryAfterEveryFrame) {
  const ModelCase& p = GetParam();
  std::mt19937 rng(20240611);
  TerminalModel terminal(p.width, p.height, p.options.glyphs == GlyphMode::Ascii);
  terminal.Scramble(rng);
  VideoMemory v;
  Renderer renderer(p.options);
  for (int frame = 0; frame < 400; ++frame) {
    for (int k = Pick(rng, 4); k >= 0; --k) RandomChange(rng, v, true);
    if (Pick(rng, 30) == 0) {  // a command ran
      terminal.Scramble(rng);
      renderer.Invalidate();
    }
    terminal.NewFrame();
    terminal.Feed(Frame(renderer, v));
    ASSERT_EQ(CheckTerminal(terminal, v, p.options), "") << "frame " << frame;
  }
  std::string out;
  renderer.Leave(v, out);
  terminal.Feed(out);
  ASSERT_EQ(terminal.error(), "");
  EXPECT_TRUE(terminal.visible());
  EXPECT_EQ(terminal.row(), std::min(v.cursorRow(), kRows - 1));
  EXPECT_EQ(terminal.col(), v.cursorCol());
  EXPECT_EQ(terminal.attr().fg, -1);
  EXPECT_EQ(terminal.attr().bg, -1);
  EXPECT_FALSE(terminal.attr().bold || terminal.attr().blink || terminal.attr().reverse);
}

std::vector<ModelCase> ModelCases() {
  std::vector<ModelCase> cases;
  for (RenderOptions o : kAllOptions) {
    cases.push_back({o, 80, 25});   // exactly the screen: wraps and scrolls are caught
    cases.push_back({o, 100, 30});  // larger: writes past the screen are caught
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(, RendererModel, ::testing::ValuesIn(ModelCases()),
                         [](const ::testing::TestParamInfo<ModelCase>& c) {
                           return OptionsName(c.param.options) + std::to_string(c.param.width) +
                                  "x" + std::to_string(c.param.height);
                         });

// ---------------------------------------------------------------------------------
// Byte counts against the lower bound

// A screen like the program's: a shaded desktop, a menu line, a framed window with
// text and a shadow, a status line.
VideoMemory DesktopScreen() {
  VideoMemory v;
  Fill(v, 0, 0, kRows - 1, kCols - 1, 0xB0, 0x17);
  Fill(v, 0, 0, 0, kCols - 1, ' ', 0x70);
  PutText(v, 0, 1, " File  Edit  Search  Run  Options  Help", 0x70);
  for (int c : {2, 8, 14, 22, 27, 36}) SetAttr(v, 0, c, c, 0x74);
  Fill(v, 3, 10, 20, 69, ' ', 0x1F);
  for (int c = 11; c < 69; ++c) {
    Put(v, 3, c, 0xCD, 0x1F);
    Put(v, 20, c, 0xCD, 0x1F);
  }
  for (int r = 4; r < 20; ++r) {
    Put(v, r, 10, 0xBA, 0x1F);
    Put(v, r, 69, 0xBA, 0x1F);
  }
  Put(v, 3, 10, 0xC9, 0x1F);
  Put(v, 3, 69, 0xBB, 0x1F);
  Put(v, 20, 10, 0xC8, 0x1F);
  Put(v, 20, 69, 0xBC, 0x1F);
  PutText(v, 3, 35, " README.TXT ", 0x1E);
  for (int r = 5; r < 19; r += 2) {
    PutText(v, r, 12, "The quick brown fox jumps over the lazy dog.", 0x1F);
    PutText(v, r + 1, 12, "  Press F1 for help, Esc to leave.", 0x1E);
  }
  for (int r = 4; r <= 21; ++r) SetAttr(v, r, 70, 71, 0x08);
  SetAttr(v, 21, 12, 71, 0x08);
  Fill(v, 24, 0, 24, kCols - 1, ' ', 0x70);
  PutText(v, 24, 1, "F1 Help  F2 Save  F3 Open  Alt-X Exit", 0x70);
  for (int c : {1, 10, 19, 28}) SetAttr(v, 24, c, c + 1, 0x74);
  return v;
}

TEST(RendererBytes, FullRepaintStaysWithinFivePercentOfTheBound) {
  struct Case {
    const char* name;
    VideoMemory screen;
  };
  VideoMemory shade;
  Fill(shade, 0, 0, kRows - 1, kCols - 1, 0xB2, 0x1F);
  VideoMemory random;
  std::mt19937 rng(7);
  for (int k = 0; k < 60; ++k) RandomChange(rng, random, false);
  const Case cases[] = {{"dark shade", shade}, {"desktop", DesktopScreen()}, {"random", random}};
  for (const Case& c : cases) {
    for (RenderOptions options : kAllOptions) {
      SCOPED_TRACE(std::string(c.name) + " " + OptionsName(options));
      Renderer renderer(options);
      const size_t bytes = Frame(renderer, c.screen).size();
      const size_t bound = Renderer::LowerBound(nullptr, c.screen, options);
      EXPECT_GE(bytes, bound);
      EXPECT_LE(bytes * 100, bound * 105);
    }
  }
}

TEST(RendererBytes, MovingTwoMenuBarsCostsAtMostAHundredBytes) {
  VideoMemory v = DesktopScreen();
  const char* items[] = {" New                          ", " Open...                 F3 ",
                         " Save                     F2 ", " Exit                  Alt-X "};
  for (int k = 0; k < 4; ++k) {
    Fill(v, 2 + k, 10, 2 + k, 40, ' ', 0x1F);
    PutText(v, 2 + k, 10, items[k], 0x1F);
  }
  SetAttr(v, 3, 10, 40, 0x70);
  Renderer renderer;
  Frame(renderer, v);
  const VideoMemory before = v;
  SetAttr(v, 3, 10, 40, 0x1F);
  SetAttr(v, 4, 10, 40, 0x70);
  const size_t bytes = Frame(renderer, v).size();
  EXPECT_LE(bytes, 100u);
  EXPECT_GE(bytes, Renderer::LowerBound(&before, v));
}

TEST(RendererBytes, NoFrameIsCheaperThanTheBound) {
  for (RenderOptions options : kAllOptions) {
    SCOPED_TRACE(OptionsName(options));
    std::mt19937 rng(99);
    VideoMemory v;
    Renderer renderer(options);
    for (int frame = 0; frame < 200; ++frame) {
      const VideoMemory before = v;
      for (int k = Pick(rng, 3); k >= 0; --k) RandomChange(rng, v, false);
      const bool fresh = Pick(rng, 20) == 0;
      if (fresh) renderer.Invalidate();
      const size_t bytes = Frame(renderer, v).size();
      ASSERT_GE(bytes, Renderer::LowerBound(fresh ? nullptr : &before, v, options))
          << "frame " << frame;
    }
  }
}

}  // namespace
}  // namespace velomar
