#include "terminal/renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fixture.h"
#include "flow/startup.h"
#include "pc/cp437.h"
#include "pc/video_memory.h"
#include "random_screens.h"
#include "screen/background.h"
#include "screen/main_menu.h"

namespace velomar {
namespace {

constexpr int kRows = VideoMemory::kRows;
constexpr int kCols = VideoMemory::kCols;

using testing::Fill;
using testing::Pick;
using testing::PutText;
using testing::RandomChange;

std::string Frame(Renderer& renderer, const VideoMemory& v) {
  std::string out;
  renderer.Render(v, out);
  return out;
}

// The renderer's ANSI colour numbers, spelled out once here: PC colour -> ANSI colour.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// The PC's colours by their VGA values, and the nearest entries of the 256-colour
// palette (16-255, whose values every such terminal shares).
constexpr int kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                          0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
constexpr int kNearest256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
constexpr int kDirect = 1 << 24;  // the model's colours 16-255 and direct ones: kDirect + 0xRRGGBB

// The value of entry 16-255 of the 256-colour palette: a 6 x 6 x 6 cube, then greys.
int PaletteValue(int entry) {
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  if (entry >= 232) return (8 + 10 * (entry - 232)) * 0x010101;
  const int c = entry - 16;
  return kLevels[c / 36] << 16 | kLevels[c / 6 % 6] << 8 | kLevels[c % 6];
}

// ---------------------------------------------------------------------------------
// A terminal that understands exactly the sequences the renderer may send, and
// records a failure for anything else (a raw control byte, an unknown sequence, a
// relative move or an erase while waiting to wrap, a write or an erase outside the
// 80 x 25 screen, a scroll). Erased cells take the colours in force and no attribute
// as xterm's do, or the default colours on a terminal without background erase; and
// as in tmux, erased cells after the last written cell of a line lose their colours.

class TerminalModel {
 public:
  struct Attr {
    int fg = -1;  // ANSI 0-15, a palette entry 16-255, kDirect + RGB; -1 default
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
  };
  struct Cell {
    char32_t cp = U'@';
    Attr attr;
    bool written = false;  // in the current frame
    bool erased = false;   // erased, not written since
  };

  TerminalModel(int width, int height, RenderOptions options)
      : width_(width), height_(height), options_(options),
        cells_(static_cast<size_t>(width * height)) {}

  Cell At(int row, int col) const {
    Cell cell = cells_[static_cast<size_t>(row * width_ + col)];
    if (!cell.erased) return cell;
    for (int c = col + 1; c < width_; ++c) {
      if (!cells_[static_cast<size_t>(row * width_ + c)].erased) return cell;
    }
    cell.attr = Attr{};
    return cell;
  }
  int row() const { return row_; }
  int col() const { return col_; }
  bool pending() const { return pending_; }
  bool visible() const { return visible_; }
  int shape() const { return shape_; }
  bool fontCharset() const { return font_; }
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
    font_ = false;
    for (int k = 0; k < 200; ++k) {
      cells_[rng() % cells_.size()] = Cell{U'#', attr_, false};
    }
  }

  void Feed(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size() && error_.empty()) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x1B) {
        i = Escape(bytes, i);
      } else if (b == '\r') {
        col_ = 0;
        pending_ = false;
        ++i;
      } else if (b == '\b') {
        if (pending_) Fail("BS right after the last column");
        col_ = std::max(col_ - 1, 0);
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

  size_t Escape(std::string_view s, size_t i) {
    if (i + 2 < s.size() + 0 && s[i + 1] == '(' && (s[i + 2] == 'U' || s[i + 2] == 'B')) {
      if (options_.glyphs != GlyphMode::Cp437) Fail("charset switch outside the Linux console");
      font_ = s[i + 2] == 'U';
      return i + 3;
    }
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
    const bool plain = !isPrivate && !space;
    if (isPrivate && !space && (final == 'h' || final == 'l') && params.size() == 1 &&
        params[0] == 25) {
      visible_ = final == 'h';
    } else if (space && !isPrivate && final == 'q' && params.size() == 1) {
      shape_ = std::max(params[0], 0);
    } else if (plain && final == 'H' && params.size() <= 2) {
      row_ = std::min(param(0), height_) - 1;
      col_ = std::min(param(1), width_) - 1;
      pending_ = false;
    } else if (plain && (final == 'C' || final == 'D') && params.size() == 1) {
      if (pending_) Fail("relative move right after the last column");
      col_ = std::clamp(col_ + (final == 'C' ? param(0) : -param(0)), 0, width_ - 1);
    } else if (plain && final == 'X' && params.size() == 1) {
      Erase(param(0));
    } else if (plain && final == 'm') {
      for (size_t k = 0; k < params.size(); ++k) {
        if (params[k] == 38 || params[k] == 48) {
          k = ExtendedColour(params, k);
        } else {
          Sgr(params[k]);
        }
      }
    } else {
      Fail("unexpected sequence " + std::string(s.substr(i + 1, j - i)));
    }
    return j + 1;
  }

  void Erase(int n) {
    if (pending_) Fail("erase right after the last column");
    Attr erased;
    if (options_.erase == EraseMode::None) Fail("ECH on a terminal without it");
    if (options_.erase == EraseMode::Background) {
      erased.fg = attr_.fg;
      erased.bg = attr_.bg;
    }
    for (int c = col_; c < std::min(col_ + n, width_); ++c) {
      if (row_ >= kRows || c >= kCols) {
        Fail("erased outside the 80 x 25 screen");
        return;
      }
      cells_[static_cast<size_t>(row_ * width_ + c)] = Cell{U' ', erased, true, true};
    }
  }

  // 38;5;N or 38;2;R;G;B (48 for the background) from params[k]; the index of its
  // last parameter.
  size_t ExtendedColour(const std::vector<int>& params, size_t k) {
    int& colour = params[k] == 38 ? attr_.fg : attr_.bg;
    const bool extended = options_.colours == ColourMode::Colour256 || options_.colours == ColourMode::Direct;
    if (k + 2 < params.size() && params[k + 1] == 5 && extended && params[k + 2] >= 16 && params[k + 2] < 256) {
      colour = kDirect + PaletteValue(params[k + 2]);
      return k + 2;
    }
    if (k + 4 < params.size() && params[k + 1] == 2 && options_.colours == ColourMode::Direct) {
      colour = kDirect + (params[k + 2] << 16 | params[k + 3] << 8 | params[k + 4]);
      return k + 4;
    }
    Fail("extended colour not for this terminal");
    return params.size();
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
    } else if (p >= 90 && p <= 97 && options_.colours == ColourMode::Colour16) {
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
    if (b >= 0x80 && options_.glyphs == GlyphMode::Ascii) {
      Fail("non-ASCII byte in ASCII mode");
      return s.size();
    } else if (b >= 0x80 && options_.glyphs == GlyphMode::Cp437) {
      if (!font_) Fail("a PC glyph without the font mapping");
      if (b == 0x9B) Fail("the Linux console's CSI byte");
      cp = Cp437ToUnicode(b);
    } else if (b >= 0x80) {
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
  RenderOptions options_;
  std::vector<Cell> cells_;
  int row_ = 0, col_ = 0;
  bool pending_ = false;
  bool visible_ = true;
  int shape_ = 0;
  bool font_ = false;
  Attr attr_;
  std::string error_;
};

// What a video cell must look like on the terminal; empty when it does. `final`: the
// screen left at the end, where a blank shows its own foreground too.
std::string CheckCell(const TerminalModel::Cell& got, velomar::Cell cell, RenderOptions options,
                      bool final) {
  const int fg = cell.attr & 15;
  const int bg = cell.attr >> 4 & 7;
  const bool blink = (cell.attr & 0x80) != 0;
  char32_t want = U' ';  // NUL, the no-break space and text in its background colour
  if (fg != bg && cell.ch != 0 && cell.ch != 0xFF) {
    const bool control = cell.ch < 0x20 || cell.ch == 0x7F || cell.ch == 0x9B;
    const bool ascii = options.glyphs == GlyphMode::Ascii || (options.glyphs == GlyphMode::Cp437 && control);
    want = ascii ? static_cast<char32_t>(Cp437ToAscii(cell.ch)) : Cp437ToUnicode(cell.ch);
  }
  if (got.cp != want) return "glyph " + std::to_string(got.cp) + " not " + std::to_string(want);
  const bool blank = want == U' ';
  const bool fgShows = !blank || final;
  const TerminalModel::Attr& a = got.attr;
  switch (options.colours) {
    case ColourMode::Colour16:
      if (a.bold || a.reverse) return "bold or reverse in colour";
      if (a.bg != kAnsi[bg]) return "background";
      if (fgShows && a.fg != kAnsi[fg & 7] + (fg & 8)) return "foreground";
      if (!blank && a.blink != blink) return "blink";
      break;
    case ColourMode::Colour8:
      if (a.reverse) return "reverse in colour";
      if (a.bg != kAnsi[bg]) return "background";
      if (fgShows && a.fg != kAnsi[fg & 7]) return "foreground";
      if (!blank && a.bold != ((fg & 8) != 0)) return "bold";
      if (!blank && a.blink != blink) return "blink";
      break;
    case ColourMode::Mono:
      if (a.fg != -1 || a.bg != -1) return "colour in mono";
      if (a.reverse != (bg == 7)) return "reverse";
      if (!blank && a.bold != ((fg & 8) != 0)) return "bold";
      if (!blank && a.blink != blink) return "blink";
      break;
    case ColourMode::Colour256:
    case ColourMode::Direct: {
      const bool direct = options.colours == ColourMode::Direct;
      auto colour = [&](int pc) { return kDirect + (direct ? kVga[pc] : PaletteValue(kNearest256[pc])); };
      if (a.bold || a.reverse) return "bold or reverse in colour";
      if (a.bg != colour(bg)) return "background";
      if (fgShows && a.fg != colour(fg)) return "foreground";
      if (!blank && a.blink != blink) return "blink";
      break;
    }
  }
  return {};
}

// Compares the terminal with page 0 and the cursor of the video; empty when equal.
std::string CheckTerminal(const TerminalModel& t, const VideoMemory& v, RenderOptions options,
                          bool final = false) {
  if (!t.error().empty()) return t.error();
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      std::string bad;
      if (!v.Touched(0, r, c)) {
        if (t.At(r, c).written) bad = "untouched cell painted";
      } else {
        bad = CheckCell(t.At(r, c), v.At(0, r, c), options, final);
      }
      if (!bad.empty()) return bad + " at " + std::to_string(r) + "," + std::to_string(c);
    }
  }
  if (final) return {};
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

std::string OptionsName(RenderOptions o) {
  const char* glyphs[] = {"Utf8", "Ascii", "Cp437"};
  const char* colours[] = {"Colour16", "Colour8", "Mono", "Colour256", "Direct"};
  const char* erase[] = {"", "DefaultErase", "NoErase"};
  return std::string(glyphs[static_cast<int>(o.glyphs)]) + colours[static_cast<int>(o.colours)] +
         erase[static_cast<int>(o.erase)];
}

std::vector<RenderOptions> AllOptions() {
  std::vector<RenderOptions> all;
  for (GlyphMode g : {GlyphMode::Utf8, GlyphMode::Ascii, GlyphMode::Cp437}) {
    for (ColourMode c : {ColourMode::Colour16, ColourMode::Colour8, ColourMode::Mono}) {
      all.push_back({g, c, EraseMode::Background});
    }
  }
  all.push_back({GlyphMode::Utf8, ColourMode::Colour256, EraseMode::Background});
  all.push_back({GlyphMode::Utf8, ColourMode::Direct, EraseMode::Background});
  all.push_back({GlyphMode::Ascii, ColourMode::Direct, EraseMode::Default});
  all.push_back({GlyphMode::Cp437, ColourMode::Colour256, EraseMode::None});
  all.push_back({GlyphMode::Utf8, ColourMode::Colour16, EraseMode::Default});
  all.push_back({GlyphMode::Utf8, ColourMode::Colour8, EraseMode::Default});
  all.push_back({GlyphMode::Ascii, ColourMode::Mono, EraseMode::Default});
  all.push_back({GlyphMode::Ascii, ColourMode::Mono, EraseMode::None});
  all.push_back({GlyphMode::Utf8, ColourMode::Colour16, EraseMode::None});
  return all;
}

// ---------------------------------------------------------------------------------
// The terminal model: random screen changes, every frame fed to a model terminal that
// must then show exactly the video memory; at the end, every cell in its own colours.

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
  TerminalModel terminal(p.width, p.height, p.options);
  terminal.Scramble(rng);
  VideoMemory v;
  testing::PutEveryCode(v, 0x1F);
  Renderer renderer(p.options);
  for (int frame = 0; frame < 400; ++frame) {
    const int event = Pick(rng, 30);
    if (frame > 0 && (event > 1 || Pick(rng, 2) == 0)) {  // the events also come alone
      for (int k = Pick(rng, 4); k >= 0; --k) RandomChange(rng, v);
    }
    if (event == 0) {  // a command ran
      std::string out;
      renderer.Leave(v, out);
      terminal.Feed(out);
      terminal.Scramble(rng);
      renderer.Invalidate();
    } else if (event == 1) {  // the adapter wrote something of its own
      terminal.Feed("\x1b[m\x1b[H");
      renderer.ForgetColoursAndCursor();
    }
    terminal.NewFrame();
    terminal.Feed(Frame(renderer, v));
    ASSERT_EQ(CheckTerminal(terminal, v, p.options), "") << "frame " << frame;
    if (event == 2) {
      EXPECT_EQ(Frame(renderer, v), "") << "the same frame again";
    }
  }
  std::string out;
  renderer.Leave(v, out);
  terminal.NewFrame();
  terminal.Feed(out);
  ASSERT_EQ(CheckTerminal(terminal, v, p.options, true), "");
  EXPECT_TRUE(terminal.visible());
  EXPECT_EQ(terminal.row(), std::min(v.cursorRow(), kRows - 1));
  EXPECT_EQ(terminal.col(), v.cursorCol());
  EXPECT_EQ(terminal.attr().fg, -1);
  EXPECT_EQ(terminal.attr().bg, -1);
  EXPECT_FALSE(terminal.attr().bold || terminal.attr().blink || terminal.attr().reverse);
  EXPECT_FALSE(terminal.fontCharset());
}

std::vector<ModelCase> ModelCases() {
  std::vector<ModelCase> cases;
  for (RenderOptions o : AllOptions()) {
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

// Memories that are copies of each other, rendered in turn: the renderer must not take
// one for the other because it saw the same memory before.
TEST(RendererModelCopies, CopiesAndTheirOriginalsAreToldApart) {
  TerminalModel terminal(80, 25, RenderOptions{});
  VideoMemory a;
  Fill(a, 0, 0, kRows - 1, kCols - 1, '.', 0x17);
  VideoMemory b = a;
  Renderer renderer;
  terminal.Feed(Frame(renderer, a));
  EXPECT_EQ(Frame(renderer, b), "") << "an unchanged copy shows the same";
  b.Put(0, 3, 3, Cell{'X', 0x1E});
  terminal.Feed(Frame(renderer, b));
  EXPECT_EQ(CheckTerminal(terminal, b, RenderOptions{}), "");
  terminal.Feed(Frame(renderer, a));
  EXPECT_EQ(CheckTerminal(terminal, a, RenderOptions{}), "");
}

// ---------------------------------------------------------------------------------
// The renderer's rules, each where a fault would break it.

TEST(RendererRules, NothingIsSentForAFrameThatLooksTheSame) {
  VideoMemory v;
  Fill(v, 0, 0, kRows - 1, kCols - 1, '.', 0x17);
  v.Put(0, 3, 5, Cell{' ', 0x17});
  Renderer renderer;
  Frame(renderer, v);
  v.Put(0, 3, 6, Cell{'.', 0x17});  // written again, the same
  v.Put(0, 3, 5, Cell{0, 0x1E});    // NUL in another foreground: still a blue blank
  v.SetCursor(9, 9);                // the cursor is hidden: not moved
  EXPECT_EQ(Frame(renderer, v), "");
}

TEST(RendererRules, OneChangedCellCostsAMoveAndItsGlyph) {
  VideoMemory v;
  Fill(v, 0, 0, kRows - 1, kCols - 1, '.', 0x17);
  Renderer renderer;
  Frame(renderer, v);
  std::mt19937 rng(3);
  for (int k = 0; k < 200; ++k) {
    const int row = Pick(rng, kRows);
    const int col = Pick(rng, kCols);
    v.Put(0, row, col, Cell{static_cast<uint8_t>('A' + k % 26), 0x17});
    EXPECT_LE(Frame(renderer, v).size(), 8u + 1) << row << "," << col;  // ESC[25;80H X
  }
}

TEST(RendererRules, BlanksAreErasedOnlyWhereTheEraseShowsThem) {
  VideoMemory v;
  Fill(v, 0, 0, kRows - 1, kCols - 1, '.', 0x17);
  struct Case {
    RenderOptions options;
    uint8_t attr;
    bool erased;
  };
  const Case cases[] = {
      {{GlyphMode::Utf8, ColourMode::Colour16, EraseMode::Background}, 0x07, true},
      {{GlyphMode::Utf8, ColourMode::Colour8, EraseMode::Background}, 0x4F, true},
      {{GlyphMode::Utf8, ColourMode::Colour16, EraseMode::Default}, 0x07, false},
      {{GlyphMode::Utf8, ColourMode::Mono, EraseMode::Default}, 0x07, true},  // default colours
      {{GlyphMode::Utf8, ColourMode::Mono, EraseMode::Background}, 0x70, false},  // reversed
      {{GlyphMode::Utf8, ColourMode::Mono, EraseMode::None}, 0x07, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(OptionsName(c.options) + " attr " + std::to_string(c.attr));
    VideoMemory w = v;
    Renderer renderer(c.options);
    Frame(renderer, w);
    Fill(w, 5, 0, 5, kCols - 1, ' ', c.attr);
    const std::string out = Frame(renderer, w);
    EXPECT_EQ(out.find("X") != std::string::npos, c.erased) << out;
    EXPECT_LT(out.size(), c.erased ? 30u : 100u);
  }
}

TEST(RendererRules, LeaveSendsNoCursorShapeWhenNoneWasSent) {
  VideoMemory v;
  PutText(v, 0, 0, "Bye", 0x1F);
  v.SetCursor(10, 0);
  Renderer renderer;
  Frame(renderer, v);
  std::string out;
  renderer.Leave(v, out);
  EXPECT_EQ(out.find(" q"), std::string::npos) << out;
}

// The adapter does not render while the terminal is too small and shows its notice
// instead: Leave then must not paint the screen over it.
TEST(RendererRules, LeavePaintsOnlyOverTheScreenLastRendered) {
  VideoMemory v;
  Fill(v, 0, 0, kRows - 1, kCols - 1, ' ', 0x07);
  PutText(v, 0, 0, "Thank you", 0x02);
  Renderer renderer;
  Frame(renderer, v);
  PutText(v, 1, 0, "more", 0x0E);  // drawn, not rendered
  TerminalModel terminal(80, 25, RenderOptions{});
  std::string out;
  renderer.Leave(v, out);
  terminal.Feed(out);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) ASSERT_FALSE(terminal.At(r, c).written) << r << "," << c;
  }
}

// The plain-ASCII stand-ins the header promises for the PC's drawing characters.
TEST(RendererGlyphs, AsciiStandIns) {
  struct Case {
    uint8_t ch;
    char ascii;
  };
  const Case cases[] = {
      {'~', '~'},  {0xB0, ':'}, {0xB1, '%'}, {0xB2, '#'}, {0xDB, '#'}, {0xDC, '#'},
      {0xC4, '-'}, {0xB3, '|'}, {0xDA, '+'}, {0xC5, '+'}, {0xCD, '='}, {0xBA, '|'},
      {0xC9, '+'}, {0xCE, '+'}, {0xD1, '+'}, {0x82, 'e'}, {0x8E, 'A'}, {0x10, '>'},
      {0x11, '<'}, {0x18, '^'}, {0x19, 'v'}, {0x1B, '<'}, {0x0D, '*'}, {0xFB, 'v'},
      {0xFE, '#'}, {0xE3, '?'}, {0x00, ' '}, {0xFF, ' '},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToAscii(c.ch), c.ascii) << int{c.ch};
}

// ---------------------------------------------------------------------------------
// Byte budgets on the program's own screens, each frame also checked on the model.

class ProgramScreens : public ::testing::Test {
 protected:
  testing::Machine m;
  std::vector<VideoMemory> frames;  // at every wait for a key

  ProgramScreens() {
    m.adapter.onWait = [this] { frames.push_back(m.pc.video); };
  }
  void DrawMenu() {
    m.console.SetColour(15, 4);
    m.console.ClearScreen();
    DrawBackground(m.console);
    MainMenu(m.console, MenuTexts(), kMenuItemCount);
  }
  // The bytes of each frame in turn, checked on the model.
  std::vector<size_t> Bytes(const std::vector<VideoMemory>& shown, RenderOptions options = {}) {
    TerminalModel terminal(80, 25, options);
    Renderer renderer(options);
    std::vector<size_t> bytes;
    for (const VideoMemory& v : shown) {
      const std::string out = Frame(renderer, v);
      terminal.Feed(out);
      EXPECT_EQ(CheckTerminal(terminal, v, options), "") << "frame " << bytes.size();
      bytes.push_back(out.size());
    }
    return bytes;
  }
  // The bytes of the last screen, rendered after `before` and left at the end.
  size_t LastScreenBytes(const VideoMemory& before, const VideoMemory& last) {
    TerminalModel terminal(80, 25, RenderOptions{});
    Renderer renderer;
    terminal.Feed(Frame(renderer, before));
    std::string out = Frame(renderer, last);
    renderer.Leave(last, out);
    terminal.NewFrame();
    terminal.Feed(out);
    EXPECT_EQ(CheckTerminal(terminal, last, RenderOptions{}, true), "");
    return out.size();
  }
};

TEST_F(ProgramScreens, FirstFrameAndMenuMoves) {
  for (int k = 0; k < 4; ++k) m.adapter.Key(testing::kDown);
  for (int k = 0; k < 4; ++k) {
    m.adapter.Key(testing::kUp);
    m.adapter.Key(testing::kDown);
  }
  m.adapter.Key(testing::kEsc);
  DrawMenu();
  ASSERT_EQ(frames.size(), 13u);
  for (RenderOptions options : {RenderOptions{}, RenderOptions{GlyphMode::Utf8, ColourMode::Colour16, EraseMode::None}}) {
    SCOPED_TRACE(OptionsName(options));
    const std::vector<size_t> bytes = Bytes(frames, options);
    EXPECT_LE(bytes[0], 5040u);  // 1.01 x the 4990 of the planner before
    EXPECT_LE(bytes[1], 92u);    // the first move also sends the bar's colours
    EXPECT_LE(bytes[2], 85u);    // 92 before: the new bar is painted first
    for (size_t k = 3; k < 5; ++k) EXPECT_LE(bytes[k], 86u) << "Down " << k;
    for (size_t k = 5; k < 13; ++k) EXPECT_LE(bytes[k], 86u) << "Up and Down " << k;
  }
}

// The PC's own colours cost some bytes on terminals that take them: the first frame
// grows by at most 15 % in the palette's entries; the exact values of direct colour
// (38;2;R;G;B) cost about 20 %. A menu move stays short.
TEST_F(ProgramScreens, ThePcsOwnColoursCostLittle) {
  for (int k = 0; k < 2; ++k) m.adapter.Key(testing::kDown);
  m.adapter.Key(testing::kEsc);
  DrawMenu();
  const size_t ansi = Bytes(frames)[0];
  struct Case {
    ColourMode colours;
    size_t percent;
  };
  for (Case c : {Case{ColourMode::Colour256, 115}, Case{ColourMode::Direct, 120}}) {
    const std::vector<size_t> bytes = Bytes(frames, {GlyphMode::Utf8, c.colours, EraseMode::Background});
    SCOPED_TRACE(static_cast<int>(c.colours));
    EXPECT_LE(bytes[0], ansi * c.percent / 100);
    EXPECT_LE(bytes[1], 130u);
    EXPECT_LE(bytes[2], 110u);
  }
}

TEST_F(ProgramScreens, FarewellScreenIsErasedInItsOwnColours) {
  m.adapter.Key(testing::kEsc);
  DrawMenu();
  const VideoMemory menu = m.pc.video;
  ShowExitScreen(m.console);
  EXPECT_LE(LastScreenBytes(menu, m.pc.video), 600u);  // 2108 in blanks before
}

TEST_F(ProgramScreens, ClearBeforeGpIsErased) {
  m.adapter.Key(testing::kEsc);
  DrawMenu();
  const VideoMemory menu = m.pc.video;
  m.console.SetColour(7, 0);
  m.console.ClearScreen();
  EXPECT_LE(LastScreenBytes(menu, m.pc.video), 420u);  // 2102 in blanks before
}

TEST_F(ProgramScreens, BackspaceInTheLineEditor) {
  m.adapter.Type("abc");
  m.adapter.Key(testing::kBackspace);
  m.adapter.Key(testing::kLeft);
  m.adapter.Key(testing::kBackspace);
  m.adapter.Key(testing::kEnter);
  m.console.SetColour(15, 1);
  m.console.ClearScreen();
  m.console.MoveCursor(12, 30);
  EXPECT_EQ(m.console.ReadLine(), "b");
  ASSERT_EQ(frames.size(), 7u);
  const std::vector<size_t> bytes = Bytes(frames);
  EXPECT_LE(bytes[4], 3u) << "Backspace at the end of the line";
  EXPECT_LE(bytes[6], 7u) << "Backspace inside the line";
}

}  // namespace
}  // namespace velomar
