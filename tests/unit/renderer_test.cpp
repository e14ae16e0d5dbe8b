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
#include "terminal_model.h"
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

// ---------------------------------------------------------------------------------
// The terminal model, strict: it takes exactly the sequences the renderer may send to
// a terminal of these options and records a failure for anything else. Erased cells
// take the colours in force and no attribute as xterm's do, or the default colours on
// a terminal without background erase; and as in tmux, erased cells after the last
// written cell of a line lose their colours.

using termmodel::kDirect;
using termmodel::PaletteValue;
using TerminalModel = termmodel::Terminal;

TerminalModel Model(int width, int height, const RenderOptions& o) {
  TerminalModel::Options t;
  t.width = width;
  t.height = height;
  t.strict = true;
  t.erase = o.erase == EraseMode::Background ? TerminalModel::Erase::Background
            : o.erase == EraseMode::Default  ? TerminalModel::Erase::Default
                                             : TerminalModel::Erase::None;
  t.glyphs = o.glyphs == GlyphMode::Ascii   ? TerminalModel::Glyphs::Ascii
             : o.glyphs == GlyphMode::Cp437 ? TerminalModel::Glyphs::Cp437Font
                                            : TerminalModel::Glyphs::Utf8;
  t.brightColours = o.colours == ColourMode::Colour16;
  t.paletteColours = o.colours == ColourMode::Colour256;
  t.directColours = false;
  t.erasedTailLosesColours = true;
  return TerminalModel(t);
}

// A colour of the model as an RGB value when it is a palette entry 16-255.
int Resolved(int colour) { return colour >= 16 && colour < 256 ? kDirect + PaletteValue(colour) : colour; }

// What a video cell must look like on the terminal; empty when it does. `final`: the
// screen left at the end, where a blank shows its own foreground too.
std::string CheckCell(const termmodel::Cell& got, velomar::Cell cell, RenderOptions options,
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
  if (got.ch != want) return "glyph " + std::to_string(got.ch) + " not " + std::to_string(want);
  const bool blank = want == U' ';
  const bool fgShows = !blank || final;
  struct {
    int fg, bg;
    bool bold, blink, reverse;
  } a = {Resolved(got.attr.fg), Resolved(got.attr.bg), (got.attr.flags & termmodel::kBold) != 0,
         (got.attr.flags & termmodel::kBlink) != 0, (got.attr.flags & termmodel::kReverse) != 0};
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
    case ColourMode::Colour256: {
      auto colour = [&](int pc) { return kDirect + PaletteValue(kNearest256[pc]); };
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
  if (t.cursorVisible() != shown) return "cursor visibility";
  if (shown) {
    if (t.cursorRow() != v.cursorRow() || t.cursorCol() != v.cursorCol() || t.wrapPending()) {
      return "cursor position";
    }
    if (t.cursorShape() != (v.cursorShape() == CursorShape::Underline ? 3 : 1)) return "cursor shape";
  }
  return {};
}

std::string OptionsName(RenderOptions o) {
  const char* glyphs[] = {"Utf8", "Ascii", "Cp437"};
  const char* colours[] = {"Colour16", "Colour8", "Mono", "Colour256"};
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
  all.push_back({GlyphMode::Ascii, ColourMode::Colour256, EraseMode::Default});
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
  TerminalModel terminal = Model(p.width, p.height, p.options);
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
  EXPECT_TRUE(terminal.cursorVisible());
  EXPECT_EQ(terminal.cursorRow(), std::min(v.cursorRow(), kRows - 1));
  EXPECT_EQ(terminal.cursorCol(), v.cursorCol());
  EXPECT_EQ(terminal.attr(), termmodel::Attr{});
  EXPECT_FALSE(terminal.pcFont());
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
// The palette entries that stand for the PC's colours miss no VGA value by more than
// 10 of 255 in any channel, which is what lets them stand in for direct colour too.
TEST(RendererColours, ThePaletteEntriesAreCloseToTheVgaValues) {
  for (int pc = 0; pc < 16; ++pc) {
    const int32_t got = PaletteValue(kNearest256[pc]);
    for (int shift : {16, 8, 0}) {
      const int diff = (got >> shift & 0xFF) - (kVga[pc] >> shift & 0xFF);
      EXPECT_LE(diff < 0 ? -diff : diff, 10) << "PC colour " << pc << ", shift " << shift;
    }
  }
}

TEST(RendererModelCopies, CopiesAndTheirOriginalsAreToldApart) {
  TerminalModel terminal = Model(80, 25, RenderOptions{});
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
  TerminalModel terminal = Model(80, 25, RenderOptions{});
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
    TerminalModel terminal = Model(80, 25, options);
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
    TerminalModel terminal = Model(80, 25, RenderOptions{});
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
// grows by at most 15 % in the palette's entries. A menu move stays short.
TEST_F(ProgramScreens, ThePcsOwnColoursCostLittle) {
  for (int k = 0; k < 2; ++k) m.adapter.Key(testing::kDown);
  m.adapter.Key(testing::kEsc);
  DrawMenu();
  const size_t ansi = Bytes(frames)[0];
  const std::vector<size_t> bytes = Bytes(frames, {GlyphMode::Utf8, ColourMode::Colour256, EraseMode::Background});
  EXPECT_LE(bytes[0], ansi * 115 / 100);
  EXPECT_LE(bytes[1], 130u);
  EXPECT_LE(bytes[2], 110u);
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
