// The renderer against a frozen copy of the renderer it replaced (tests/unit/reference):
// random frames in every glyph, colour and erase mode that copy knows, with the
// terminal forgotten, partly forgotten and left in between, and every screen of the
// program, must give the same bytes call for call.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "flow_fixture.h"
#include "random_screens.h"
#include "reference/reference_renderer.h"
#include "terminal/renderer.h"

namespace velomar {
namespace {

using testing::Pick;

// A renderer and the reference, given the same calls.
class RendererPair {
 public:
  explicit RendererPair(const RenderOptions& options) : now_(options), then_(Reference(options)) {}

  // Renders v with both; the bytes of the new one, or a failure when they differ.
  ::testing::AssertionResult Render(const VideoMemory& v) {
    std::string a, b;
    now_.Render(v, a);
    then_.Render(v, b);
    return Same(a, b, "Render");
  }
  ::testing::AssertionResult Leave(const VideoMemory& v) {
    std::string a, b;
    now_.Leave(v, a);
    then_.Leave(v, b);
    return Same(a, b, "Leave");
  }
  void Invalidate() {
    now_.Invalidate();
    then_.Invalidate();
  }
  void ForgetColoursAndCursor() {
    now_.ForgetColoursAndCursor();
    then_.ForgetColoursAndCursor();
  }
  void SetShapeToRestore(int decscusr) {
    now_.SetShapeToRestore(decscusr);
    then_.SetShapeToRestore(decscusr);
  }

 private:
  static reference::RenderOptions Reference(const RenderOptions& o) {
    reference::RenderOptions r;
    r.glyphs = static_cast<reference::GlyphMode>(o.glyphs);
    r.colours = static_cast<reference::ColourMode>(o.colours);
    r.erase = static_cast<reference::EraseMode>(o.erase);
    if (o.locale != nullptr) r.localeGlyphs = o.locale->glyph.data();
    return r;
  }
  static ::testing::AssertionResult Same(const std::string& a, const std::string& b, const char* call) {
    if (a == b) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return ::testing::AssertionFailure() << call << ": " << a.size() << " bytes against the reference's "
                                         << b.size() << ", first difference at byte " << at;
  }

  Renderer now_;
  reference::Renderer then_;
};

struct Mode {
  std::string name;
  RenderOptions options;
};

// Every glyph, colour and erase mode the reference knows; the locale mode with a
// Latin-1 table and without one.
std::vector<Mode> Modes() {
  const std::pair<const char*, GlyphMode> glyphs[] = {
      {"Utf8", GlyphMode::Utf8}, {"Ascii", GlyphMode::Ascii}, {"Cp437", GlyphMode::Cp437}};
  const std::pair<const char*, ColourMode> colours[] = {
      {"Colour16", ColourMode::Colour16}, {"Colour8", ColourMode::Colour8}, {"Mono", ColourMode::Mono}};
  const std::pair<const char*, EraseMode> erases[] = {
      {"BackgroundErase", EraseMode::Background}, {"DefaultErase", EraseMode::Default}, {"NoErase", EraseMode::None}};
  std::vector<Mode> modes;
  for (auto [g, glyph] : glyphs) {
    for (auto [c, colour] : colours) {
      for (auto [e, erase] : erases) modes.push_back({std::string(g) + c + e, {glyph, colour, erase}});
    }
  }
  modes.push_back({"Latin1Colour16BackgroundErase",
                   {GlyphMode::Locale, ColourMode::Colour16, EraseMode::Background, BuildLocaleCharset("ISO-8859-1", true)}});
  modes.push_back({"LocaleWithoutTableMonoDefaultErase", {GlyphMode::Locale, ColourMode::Mono, EraseMode::Default}});
  return modes;
}

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class RendererProperty : public ::testing::TestWithParam<Mode> {};

TEST_P(RendererProperty, RandomFramesGiveTheReferencesBytes) {
  const RenderOptions& options = GetParam().options;
  std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(GetParam().name)));
  RendererPair pair(options);
  VideoMemory v;
  testing::PutEveryCode(v, 0x1F);
  for (int frame = 0; frame < 1600; ++frame) {
    for (int k = Pick(rng, 4); k >= 0; --k) testing::RandomChange(rng, v);
    switch (Pick(rng, 40)) {
      case 0:  // a command ran
        ASSERT_TRUE(pair.Leave(v)) << "frame " << frame;
        pair.Invalidate();
        break;
      case 1: pair.ForgetColoursAndCursor(); break;  // the adapter wrote a notice
      case 2: pair.Invalidate(); break;              // a resize
      case 3: pair.SetShapeToRestore(Pick(rng, 8)); break;
      case 4: ASSERT_TRUE(pair.Leave(v)) << "frame " << frame; break;  // the end, then on after all
    }
    ASSERT_TRUE(pair.Render(v)) << "frame " << frame;
    if (Pick(rng, 10) == 0) {
      ASSERT_TRUE(pair.Render(v)) << "frame " << frame << " again";
    }
  }
  ASSERT_TRUE(pair.Leave(v));
}

// The frames the program shows at each wait for a key, on journeys through all its
// screens: the setup dialogue of a first start, the menu and its moves, the settings
// view, changing the settings, the help that cannot run, and the farewell.
std::vector<VideoMemory> ProgramScreens() {
  testing::ProgramRun run;
  std::vector<VideoMemory> frames;
  run.adapter.onWait = [&] { frames.push_back(run.pc.video); };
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
  run.adapter.Key(testing::kF1, 3000);     // Help
  run.adapter.Key(testing::kEnter);
  run.adapter.Key(testing::kEsc);
  run.Run();
  frames.push_back(run.pc.video);  // the farewell
  return frames;
}

TEST_P(RendererProperty, TheProgramsScreensGiveTheReferencesBytes) {
  static const std::vector<VideoMemory> frames = ProgramScreens();
  ASSERT_GT(frames.size(), 20u);
  RendererPair pair(GetParam().options);
  for (size_t k = 0; k < frames.size(); ++k) ASSERT_TRUE(pair.Render(frames[k])) << "frame " << k;
  ASSERT_TRUE(pair.Leave(frames.back()));
}

INSTANTIATE_TEST_SUITE_P(, RendererProperty, ::testing::ValuesIn(Modes()),
                         [](const ::testing::TestParamInfo<Mode>& m) { return m.param.name; });

}  // namespace
}  // namespace velomar
