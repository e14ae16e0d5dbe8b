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
#include "flow_fixture.h"
#include "lower_bound.h"
#include "pc/cp437.h"
#include "pc/video_memory.h"
#include "random_screens.h"
#include "terminal/locale_charset.h"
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
  t.glyphs = o.glyphs == GlyphMode::Utf8    ? TerminalModel::Glyphs::Utf8
             : o.glyphs == GlyphMode::Cp437 ? TerminalModel::Glyphs::Cp437Font
             : o.glyphs == GlyphMode::Locale && o.locale != nullptr ? TerminalModel::Glyphs::Latin1
                                                                    : TerminalModel::Glyphs::Ascii;
  t.brightColours = o.colours == ColourMode::Colour16;
  t.paletteColours = o.colours == ColourMode::Colour256;
  t.directColours = false;
  t.erasedTailLosesColours = true;
  return TerminalModel(t);
}

// A colour of the model as an RGB value when it is a palette entry 16-255.
int Resolved(int colour) { return colour >= 16 && colour < 256 ? kDirect + PaletteValue(colour) : colour; }

// The character a glyph shows as. The locale mode is tested with Latin-1's table (its
// bytes are the first 256 code points) and without a table.
char32_t WantedGlyph(uint8_t ch, const RenderOptions& options) {
  const char32_t unicode = Cp437ToUnicode(ch);
  const auto ascii = static_cast<char32_t>(Cp437ToAscii(ch));
  switch (options.glyphs) {
    case GlyphMode::Utf8: return unicode;
    case GlyphMode::Ascii: return ascii;
    case GlyphMode::Cp437: return ch < 0x20 || ch == 0x7F || ch == 0x9B ? ascii : unicode;
    case GlyphMode::Locale:
      if (options.locale == nullptr) return ascii;
      return (unicode >= 0x20 && unicode < 0x7F) || (unicode >= 0xA0 && unicode <= 0xFF) ? unicode : ascii;
  }
  return ascii;
}

// What a video cell must look like on the terminal; empty when it does. `final`: the
// screen left at the end, where a blank shows its own foreground too.
std::string CheckCell(const termmodel::Cell& got, velomar::Cell cell, RenderOptions options,
                      bool final) {
  const int fg = cell.attr & 15;
  const int bg = cell.attr >> 4 & 7;
  const bool blink = (cell.attr & 0x80) != 0;
  char32_t want = U' ';  // NUL, the no-break space and text in its background colour
  if (fg != bg && cell.ch != 0 && cell.ch != 0xFF) {
    want = WantedGlyph(cell.ch, options);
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

std::string OptionsName(const RenderOptions& o) {
  const char* glyphs[] = {"Utf8", "Ascii", "Cp437", "Locale"};
  const char* colours[] = {"Colour16", "Colour8", "Mono", "Colour256"};
  const char* erase[] = {"", "DefaultErase", "NoErase"};
  const char* table = o.glyphs == GlyphMode::Locale ? (o.locale != nullptr ? "Latin1" : "WithoutTable") : "";
  return std::string(glyphs[static_cast<int>(o.glyphs)]) + table + colours[static_cast<int>(o.colours)] +
         erase[static_cast<int>(o.erase)];
}

// Every glyph, colour and erase mode; the locale mode with Latin-1's table and without
// a table.
std::vector<RenderOptions> AllOptions() {
  static const std::shared_ptr<const LocaleCharset> latin1 = BuildLocaleCharset("ISO-8859-1", true);
  std::vector<RenderOptions> all;
  for (GlyphMode g : {GlyphMode::Utf8, GlyphMode::Ascii, GlyphMode::Cp437, GlyphMode::Locale}) {
    for (ColourMode c : {ColourMode::Colour16, ColourMode::Colour8, ColourMode::Mono, ColourMode::Colour256}) {
      for (EraseMode e : {EraseMode::Background, EraseMode::Default, EraseMode::None}) {
        all.push_back({g, c, e, g == GlyphMode::Locale ? latin1 : nullptr});
      }
    }
  }
  all.push_back({GlyphMode::Locale, ColourMode::Mono, EraseMode::Default, nullptr});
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

// Leaves the terminal as at the end of the program and checks it: every cell in its
// own colours, the colours reset, the cursor visible where the video's stands (kept
// on the screen), in the shape to restore when the renderer changed it, the font
// mapping given back.
std::string CheckLeave(Renderer& renderer, TerminalModel& terminal, const VideoMemory& v,
                       const RenderOptions& options, int restoreShape) {
  const bool shapeSent = renderer.shapeSent();
  std::string out;
  renderer.Leave(v, out);
  terminal.NewFrame();
  terminal.Feed(out);
  if (std::string bad = CheckTerminal(terminal, v, options, true); !bad.empty()) return bad;
  if (!terminal.cursorVisible()) return "cursor hidden at the end";
  if (terminal.cursorRow() != std::clamp(v.cursorRow(), 0, kRows - 1) ||
      terminal.cursorCol() != std::clamp(v.cursorCol(), 0, kCols - 1)) {
    return "cursor not where the video's stands";
  }
  if (!(terminal.attr() == termmodel::Attr{})) return "colours not reset";
  if (terminal.pcFont()) return "the font mapping left on";
  if (shapeSent && terminal.cursorShape() != restoreShape) return "cursor shape not restored";
  return {};
}

TEST_P(RendererModel, TerminalShowsTheVideoMemoryAfterEveryFrame) {
  const ModelCase& p = GetParam();
  std::mt19937 rng(20240611);
  TerminalModel terminal = Model(p.width, p.height, p.options);
  terminal.Scramble(rng);
  VideoMemory v;
  testing::PutEveryCode(v, 0x1F);
  Renderer renderer(p.options);
  int restoreShape = 0;
  for (int frame = 0; frame < 400; ++frame) {
    const int event = frame == 0 ? 5 : Pick(rng, 30);
    // Leaving paints the screen last rendered: before the next changes.
    if (event == 0 || event == 4) {
      ASSERT_EQ(CheckLeave(renderer, terminal, v, p.options, restoreShape), "") << "frame " << frame;
    }
    if (frame > 0 && (event > 4 || Pick(rng, 2) == 0)) {  // the events also come alone
      for (int k = Pick(rng, 4); k >= 0; --k) RandomChange(rng, v);
    }
    switch (event) {
      case 0:  // a command ran
        terminal.Scramble(rng);
        renderer.Invalidate();
        break;
      case 1:  // the adapter wrote something of its own
        terminal.Feed("\x1b[m\x1b[H");
        renderer.ForgetColoursAndCursor();
        break;
      case 2: renderer.Invalidate(); break;  // a resize: the terminal may show anything it showed
      case 3:  // the terminal told its own cursor shape
        restoreShape = Pick(rng, 7);
        renderer.SetShapeToRestore(restoreShape);
        break;
      case 4: break;  // the end, and then on after all (a suspend and fg)
    }
    terminal.NewFrame();
    terminal.Feed(Frame(renderer, v));
    ASSERT_EQ(CheckTerminal(terminal, v, p.options), "") << "frame " << frame;
    if (event == 5) {
      EXPECT_EQ(Frame(renderer, v), "") << "the same frame again";
    }
  }
  ASSERT_EQ(CheckLeave(renderer, terminal, v, p.options, restoreShape), "");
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
// The program's own screens in every mode, each frame checked on the model.

// The frames the program shows at each wait for a key, on journeys through all its
// screens: the setup dialogue of a first start, the menu and its moves, the settings
// view, changing the settings, the help that cannot run, and the farewell.
const std::vector<VideoMemory>& JourneyFrames() {
  static const std::vector<VideoMemory> frames = [] {
    testing::ProgramRun run;
    std::vector<VideoMemory> shown;
    run.adapter.onWait = [&] { shown.push_back(run.pc.video); };
    run.GpFiles();
    run.AnswerSetup('2', "PA3XYZ");
    run.adapter.Key(testing::kDown, 3000);  // after the pause that follows the dialogue
    for (int k = 0; k < 6; ++k) run.adapter.Key(testing::kDown);
    for (int k = 0; k < 2; ++k) run.adapter.Key(testing::kUp);
    run.adapter.Key(testing::kEnter);  // View Settings
    run.adapter.Key(testing::kEnter);
    for (int k = 0; k < 4; ++k) run.adapter.Key(testing::kDown);
    run.adapter.Key(testing::kEnter);  // Change Settings
    run.AnswerSetup('3', "PA0ABC");
    run.adapter.Key(testing::kF1, 3000);  // Help
    run.adapter.Key(testing::kEnter);
    run.adapter.Key(testing::kEsc);
    run.Run();
    shown.push_back(run.pc.video);  // the farewell
    return shown;
  }();
  return frames;
}

class ProgramJourney : public ::testing::TestWithParam<RenderOptions> {};

TEST_P(ProgramJourney, TheTerminalShowsEveryScreen) {
  const std::vector<VideoMemory>& frames = JourneyFrames();
  ASSERT_GT(frames.size(), 20u);
  const RenderOptions& options = GetParam();
  TerminalModel terminal = Model(80, 25, options);
  Renderer renderer(options);
  for (size_t k = 0; k < frames.size(); ++k) {
    terminal.NewFrame();
    terminal.Feed(Frame(renderer, frames[k]));
    ASSERT_EQ(CheckTerminal(terminal, frames[k], options), "") << "frame " << k;
  }
  ASSERT_EQ(CheckLeave(renderer, terminal, frames.back(), options, 0), "");
}

INSTANTIATE_TEST_SUITE_P(, ProgramJourney, ::testing::ValuesIn(AllOptions()),
                         [](const ::testing::TestParamInfo<RenderOptions>& o) { return OptionsName(o.param); });

// ---------------------------------------------------------------------------------
// Byte figures on the program's own screens, held against the least any renderer
// needs for the same change of the screen (lower_bound.h), each frame also checked on
// the model. The margins:
//  - a frame of text and colours (the menu's first frame, a highlight move, a key in
//    the line editor): an eighth above the bound and 16 bytes more, a moved bar's
//    colour change in the 256-colour palette's entries, which the bound counts as
//    parameters alone;
//  - a screen of blanks (cleared, or the farewell): twice the bound and 16 bytes
//    more. The bound counts an erase at 3 bytes that leaves the cursor after the
//    blanks; ESC[79X is 5, leaves the cursor where it was, and the last column of a
//    row is written, not erased, since tmux forgets the colours of erased cells past a
//    line's last written one.

size_t NearBound(size_t bound) { return bound + bound / 8 + 16; }
size_t BlanksBudget(size_t bound) { return 2 * bound + 16; }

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
  // Renders each frame in turn, checked on the model, and holds its bytes against the
  // bound for the change from the frame before (the first: onto a terminal unknown).
  void HoldToTheBound(const std::vector<VideoMemory>& shown, const RenderOptions& options,
                      size_t (*firstBudget)(size_t) = NearBound) {
    TerminalModel terminal = Model(80, 25, options);
    Renderer renderer(options);
    for (size_t k = 0; k < shown.size(); ++k) {
      const std::string out = Frame(renderer, shown[k]);
      terminal.Feed(out);
      EXPECT_EQ(CheckTerminal(terminal, shown[k], options), "") << "frame " << k;
      const size_t bound = lowerbound::LowerBound(k == 0 ? nullptr : &shown[k - 1], shown[k], options);
      EXPECT_LE(out.size(), (k == 0 ? firstBudget : NearBound)(bound)) << "frame " << k << ", the bound " << bound;
    }
  }
  // The bytes that take the terminal from `before` to `last` and leave it at the end,
  // checked on the model.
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

TEST_F(ProgramScreens, FirstFrameAndMenuMovesStayNearTheBound) {
  for (int k = 0; k < 4; ++k) m.adapter.Key(testing::kDown);
  for (int k = 0; k < 4; ++k) {
    m.adapter.Key(testing::kUp);
    m.adapter.Key(testing::kDown);
  }
  m.adapter.Key(testing::kEsc);
  DrawMenu();
  ASSERT_EQ(frames.size(), 13u);
  for (const RenderOptions& options : AllOptions()) {
    SCOPED_TRACE(OptionsName(options));
    HoldToTheBound(frames, options);
  }
}

// The farewell and the clear before GP: the screen left at the end shows every
// blank's colours, so the bound is that of a frame where every cell shows its
// foreground too; Leave adds the colour reset, the move and the visible cursor
// (ESC[m, ESC[7H, ESC[?25h).
TEST_F(ProgramScreens, TheLastScreensStayNearTheBound) {
  m.adapter.Key(testing::kEsc);
  DrawMenu();
  const VideoMemory menu = m.pc.video;
  ShowExitScreen(m.console);
  const VideoMemory farewell = m.pc.video;
  m.console.SetColour(7, 0);
  m.console.ClearScreen();
  const VideoMemory cleared = m.pc.video;
  constexpr size_t kLeave = 3 + 8 + 6;
  for (const VideoMemory* last : {&farewell, &cleared}) {
    const size_t bound = lowerbound::LowerBound(&menu, *last, RenderOptions{}, true) + kLeave;
    EXPECT_LE(LastScreenBytes(menu, *last), BlanksBudget(bound)) << "the bound " << bound;
  }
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
  HoldToTheBound(frames, RenderOptions{}, BlanksBudget);  // the first: a cleared screen
}

}  // namespace
}  // namespace velomar
