// What the terminal is told in the modes chosen for terminals other than a UTF-8
// one with sixteen colours: the Linux console's own glyphs, eight colours.
#include <gtest/gtest.h>

#include "skip_unless_ci.h"

#include <set>

#include "terminal/renderer.h"
#include "terminal/terminfo.h"

namespace velomar {
namespace {

// The SGR parameters of every ESC [ ... m in the bytes.
std::set<int> SgrParams(const std::string& bytes) {
  std::set<int> params;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || bytes[end] != 'm') continue;
    std::string body = bytes.substr(at + 2, end - at - 2);
    int value = 0;
    bool any = false;
    for (char ch : body + ";") {
      if (ch == ';') {
        if (any) params.insert(value);
        value = 0;
        any = false;
      } else {
        value = value * 10 + (ch - '0');
        any = true;
      }
    }
  }
  return params;
}

TEST(TerminalModes, LinuxConsoleGetsThePcGlyphsStraightToItsFont) {
  VideoMemory video;
  video.Put(0, 0, 0, Cell{178, 0x1F});
  video.Put(0, 0, 1, Cell{205, 0x1F});
  video.Put(0, 0, 2, Cell{3, 0x1F});     // a control code is never sent as it is
  video.Put(0, 0, 3, Cell{0x9B, 0x1F});  // nor the byte the console takes for CSI
  Renderer renderer({GlyphMode::Cp437, ColourMode::Colour16});
  std::string out;
  renderer.Render(video, out);
  EXPECT_EQ(out.rfind("\x1b(U", 0), 0u) << "the font mapping comes first";
  EXPECT_NE(out.find("\xB2\xCD"), std::string::npos);
  for (char b : out) EXPECT_FALSE(b == 3 || b == '\x9B');
  std::string leave;
  renderer.Leave(video, leave);
  EXPECT_NE(leave.find("\x1b(B"), std::string::npos);
  renderer.Invalidate();  // after a command the mapping is sent again
  std::string again;
  renderer.Render(video, again);
  EXPECT_EQ(again.rfind("\x1b(U", 0), 0u);
}

TEST(TerminalModes, EightColoursShowBrightForegroundsInBold) {
  struct Case {
    uint8_t attr;
    std::set<int> params;
  };
  const Case cases[] = {
      {0x1F, {37, 44, 1}},  // bright white on blue
      {0x4E, {33, 41, 1}},  // yellow on red
      {0x2F, {37, 42, 1}},
      {0x70, {30, 47}},     // the highlight bar: no bold
      {0x02, {32, 40}},
  };
  for (const Case& c : cases) {
    VideoMemory video;
    video.Put(0, 3, 3, Cell{'x', c.attr});
    Renderer renderer({GlyphMode::Utf8, ColourMode::Colour8});
    std::string out;
    renderer.Render(video, out);
    std::set<int> got = SgrParams(out);
    got.erase(0);
    EXPECT_EQ(got, c.params) << std::hex << int{c.attr};
    for (int p : got) EXPECT_FALSE(p >= 90 && p <= 97) << "no bright colour codes";
  }
}

TEST(TerminalModes, TerminfoCapabilitiesOfTheInstalledEntries) {
  struct Case {
    const char* term;
    int colours;
    bool ech, bce;
  };
  std::string missing;
  for (Case c : {Case{"xterm-256color", 256, true, true}, Case{"linux", 8, true, true}, Case{"vt220", 0, true, false},
                 Case{"vt100", 0, false, false}, Case{"screen", 8, false, false}}) {
    std::optional<TerminfoCapabilities> caps = ReadTerminfo(c.term);
    if (!caps) {
      missing += std::string(missing.empty() ? "" : ", ") + c.term;
      continue;
    }
    EXPECT_EQ(caps->colours, c.colours) << c.term;
    EXPECT_EQ(caps->eraseChars, c.ech) << c.term;
    EXPECT_EQ(caps->backColourErase, c.bce) << c.term;
  }
  // An entry that is not installed is not checked: that is a skip, not a pass.
  if (!missing.empty()) SKIP_UNLESS_CI() << "terminfo entries not installed: " << missing;
}

TEST(TerminalModes, TerminfoRefusesOddNamesAndBrokenEntries) {
  for (const char* term : {"", "../../etc/passwd", "a/b", "no-such-terminal-here"})
    EXPECT_FALSE(ReadTerminfo(term)) << term;
  for (std::string entry : {std::string(), std::string(12, '\0'), std::string("\x1a\x01\xff\xff\x00\x00\x00\x00\x00\x00\x00\x00", 12)})
    EXPECT_FALSE(TerminfoFromEntry(entry));
  // A header that promises more numbers than the entry holds.
  std::string cut("\x1a\x01\x02\x00\x00\x00\x20\x00\x00\x00\x00\x00" "a\0", 14);
  EXPECT_FALSE(TerminfoFromEntry(cut));
}

}  // namespace
}  // namespace velomar
