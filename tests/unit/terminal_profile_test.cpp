// The table of terminal families and the choices made from TERM, its terminfo entry
// and COLORTERM: one case a row, the entry given as its figures.
#include "terminal/terminal_profile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velomar {
namespace {

struct QuirkCase {
  const char* term;
  bool bright, style, pcFont;
};

TEST(TerminalProfile, FamiliesByTheFirstPartOfTerm) {
  const QuirkCase cases[] = {
      {"xterm", true, true, false},
      {"xterm-256color", true, true, false},
      {"xterm-kitty", true, true, false},
      {"XTERM-256COLOR", true, true, false},
      {"kitty", true, true, false},
      {"foot", true, true, false},
      {"foot-direct", true, true, false},
      {"alacritty", true, true, false},
      {"wezterm", true, true, false},
      {"mlterm", true, true, false},
      {"contour", true, true, false},
      {"rxvt", true, false, false},
      {"rxvt-unicode-256color", true, false, false},
      {"screen", true, false, false},
      {"screen.xterm-256color", true, false, false},
      {"tmux-256color", true, false, false},
      {"st", true, false, false},
      {"st-256color", true, false, false},
      {"konsole", true, false, false},
      {"gnome-256color", true, false, false},
      {"vte-256color", true, false, false},
      {"putty", true, false, false},
      {"Eterm", true, false, false},
      {"ms-terminal", true, false, false},
      {"iterm2", true, false, false},
      {"linux", false, false, true},
      {"linux-16color", false, false, true},
      // Not a family: a name that only starts like one, and the terminals of old.
      {"xtermish", false, false, false},
      {"stv52", false, false, false},
      {"ms", false, false, false},
      {"vt100", false, false, false},
      {"vt220", false, false, false},
      {"ansi", false, false, false},
      {"dumb", false, false, false},
      {"", false, false, false},
  };
  for (const QuirkCase& c : cases) {
    const TerminalQuirks q = QuirksOf(c.term);
    EXPECT_EQ(q.brightColours, c.bright) << c.term;
    EXPECT_EQ(q.answersCursorStyle, c.style) << c.term;
    EXPECT_EQ(q.pcFont, c.pcFont) << c.term;
  }
}

TerminfoCapabilities Entry(int colours, bool ech, bool bce) {
  TerminfoCapabilities caps;
  caps.colours = colours;
  caps.eraseChars = ech;
  caps.backColourErase = bce;
  return caps;
}

struct ProfileCase {
  const char* what;
  const char* term;
  std::optional<TerminfoCapabilities> entry;
  const char* colorTerm;
  ColourMode colours;
  EraseMode erase;
  ColourDepth depth;
};

TEST(TerminalProfile, ColoursAndEraseFromTheEntryAndColorterm) {
  using CM = ColourMode;
  using EM = EraseMode;
  using CD = ColourDepth;
  const ProfileCase cases[] = {
      {"xterm-256color", "xterm-256color", Entry(256, true, true), "", CM::Colour256, EM::Background, CD::Indexed256},
      {"xterm's entry says 8: bright colours all the same", "xterm", Entry(8, true, true), "", CM::Colour16,
       EM::Background, CD::Ansi16},
      {"the Linux console: 8 with bold", "linux", Entry(8, true, true), "", CM::Colour8, EM::Background, CD::Ansi16},
      {"the Linux console whatever COLORTERM says", "linux", Entry(8, true, true), "truecolor", CM::Colour8,
       EM::Background, CD::Direct},
      {"an unknown family with 8", "ansi", Entry(8, false, false), "", CM::Colour8, EM::None, CD::Ansi16},
      {"16 colours need no quirk", "ansi", Entry(16, true, true), "", CM::Colour16, EM::Background, CD::Ansi16},
      {"no colours, erase in the default colours", "vt220", Entry(0, true, false), "", CM::Mono, EM::Default, CD::Ansi16},
      {"screen: no ech", "screen", Entry(8, false, false), "", CM::Colour16, EM::None, CD::Ansi16},
      {"a direct-colour entry", "xterm-direct", Entry(1 << 24, true, true), "", CM::Colour256, EM::Background,
       CD::Direct},
      {"COLORTERM truecolor", "xterm-256color", Entry(256, true, true), "truecolor", CM::Colour256, EM::Background,
       CD::Direct},
      {"COLORTERM 24bit", "xterm", Entry(8, true, true), "24bit", CM::Colour256, EM::Background, CD::Direct},
      {"COLORTERM of another kind", "xterm", Entry(8, true, true), "yes", CM::Colour16, EM::Background, CD::Ansi16},
      {"no entry: what every current terminal does", "no-such-terminal", std::nullopt, "", CM::Colour16,
       EM::Background, CD::Ansi16},
      {"no entry, COLORTERM truecolor", "no-such-terminal", std::nullopt, "truecolor", CM::Colour256, EM::Background,
       CD::Direct},
  };
  for (const ProfileCase& c : cases) {
    const TerminalProfile p = ProfileOf(c.term, c.entry, c.colorTerm);
    EXPECT_EQ(p.colours, c.colours) << c.what;
    EXPECT_EQ(p.erase, c.erase) << c.what;
    EXPECT_EQ(p.depth, c.depth) << c.what;
  }
}

// The entry's keys and keypad switches are the profile's, for the decoder and the tty.
TEST(TerminalProfile, KeysComeFromTheEntry) {
  TerminfoCapabilities entry = Entry(8, true, true);
  entry.keys = {KeyString{NamedKey::kDel, "\x1b[3~"}};
  entry.keypadOn = "\x1b[?1h";
  entry.keypadOff = "\x1b[?1l";
  const TerminalProfile p = ProfileOf("xterm", entry, "");
  EXPECT_EQ(p.keys, entry.keys);
  EXPECT_EQ(p.keypadOn, entry.keypadOn);
  EXPECT_EQ(p.keypadOff, entry.keypadOff);
  EXPECT_TRUE(ProfileOf("xterm", std::nullopt, "").keys.empty());
}

}  // namespace
}  // namespace velomar
