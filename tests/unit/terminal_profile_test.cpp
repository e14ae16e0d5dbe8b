// The table of terminal families and the choices made from the environment (TERM,
// COLORTERM, the variables a terminal names itself by) and TERM's terminfo entry: one
// case a row, the entry given as its figures.
#include "terminal/terminal_profile.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/key_decoder.h"

namespace velomar {
namespace {

// One row: a TERM value and the three quirk flags QuirksOf must give for it. A row of three falses
// is the answer for a name that belongs to no family.
struct QuirkCase {
  const char* term;
  bool bright, style, pcFont;
};

// The rows fix how a name is cut: case does not count, and the family ends at a '-' or a '.', so
// "screen.xterm-256color" gets screen's flags and not xterm's. A shared beginning is not enough:
// "xtermish" gets nothing. "ms-terminal" is known by more than the part before its dash, since
// "ms" alone gets nothing.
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
    // The flags are checked one by one with EXPECT, so a wrong row names itself and the rows after
    // it still run.
    const TerminalQuirks q = QuirksOf(c.term);
    EXPECT_EQ(q.brightColours, c.bright) << c.term;
    EXPECT_EQ(q.answersCursorStyle, c.style) << c.term;
    EXPECT_EQ(q.pcFont, c.pcFont) << c.term;
  }
}

using Environment = std::map<std::string, std::string>;

// Puts a map in the place of the process environment, so that the result does not depend on the
// terminal the tests are run from.
TerminalProfile ProfileFor(const Environment& env, std::optional<TerminfoCapabilities> entry) {
  return ProfileOf(
      [&env](const char* name) -> const char* {
        // A name not in the map gives nullptr, as getenv does, which keeps an unset variable apart
        // from an empty one. The pointer goes into env's own string, which outlives the call of
        // ProfileOf.
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
      },
      std::move(entry));
}

// Sets the three figures the choices are made from; key strings and keypad switches keep their
// defaults until a test fills them in.
TerminfoCapabilities Entry(int colours, bool ech, bool bce) {
  TerminfoCapabilities caps;
  caps.colours = colours;
  caps.eraseChars = ech;
  caps.backColourErase = bce;
  return caps;
}

struct ProfileCase {
  const char* what;
  Environment env;
  // No value means that TERM has no entry, which is not the same as an entry with 0 colours: the
  // first still gives Colour16 and Background, the second gives Mono.
  std::optional<TerminfoCapabilities> entry;
  ColourMode colours;
  EraseMode erase;
  // Kept apart from colours because the two can differ: the Linux console with COLORTERM=truecolor
  // is sent eight colours, yet its depth is Direct.
  ColourDepth depth;
};

// Erase follows the entry's two flags: ech with bce gives Background, ech alone Default, neither
// None. An entry's 8 colours become 16 in a family with bright colours (xterm) and stay 8
// elsewhere (ansi). XTERM_VERSION beside TERM=xterm raises the same 8 to 256, but not under TMUX
// or STY, nor when KONSOLE_VERSION is set as well, nor when TERM names another family, as
// rxvt-unicode does.
TEST(TerminalProfile, ColoursAndEraseFromTheEntryAndColorterm) {
  using CM = ColourMode;
  using EM = EraseMode;
  using CD = ColourDepth;
  // clang-format off
  const ProfileCase cases[] = {
      {"xterm-256color", {{"TERM", "xterm-256color"}}, Entry(256, true, true),
       CM::Colour256, EM::Background, CD::Indexed256},
      {"xterm's entry says 8: bright colours all the same", {{"TERM", "xterm"}}, Entry(8, true, true),
       CM::Colour16, EM::Background, CD::Ansi16},
      {"the Linux console: 8 with bold", {{"TERM", "linux"}}, Entry(8, true, true),
       CM::Colour8, EM::Background, CD::Ansi16},
      {"the Linux console whatever COLORTERM says", {{"TERM", "linux"}, {"COLORTERM", "truecolor"}}, Entry(8, true, true),
       CM::Colour8, EM::Background, CD::Direct},
      {"an unknown family with 8", {{"TERM", "ansi"}}, Entry(8, false, false),
       CM::Colour8, EM::None, CD::Ansi16},
      {"16 colours need no quirk", {{"TERM", "ansi"}}, Entry(16, true, true),
       CM::Colour16, EM::Background, CD::Ansi16},
      {"no colours, erase in the default colours", {{"TERM", "vt220"}}, Entry(0, true, false),
       CM::Mono, EM::Default, CD::Ansi16},
      {"screen: no ech", {{"TERM", "screen"}}, Entry(8, false, false),
       CM::Colour16, EM::None, CD::Ansi16},
      {"a direct-colour entry", {{"TERM", "xterm-direct"}}, Entry(1 << 24, true, true),
       CM::Colour256, EM::Background, CD::Direct},
      {"COLORTERM truecolor", {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, Entry(256, true, true),
       CM::Colour256, EM::Background, CD::Direct},
      {"COLORTERM 24bit", {{"TERM", "xterm"}, {"COLORTERM", "24bit"}}, Entry(8, true, true),
       CM::Colour256, EM::Background, CD::Direct},
      {"COLORTERM of another kind", {{"TERM", "xterm"}, {"COLORTERM", "yes"}}, Entry(8, true, true),
       CM::Colour16, EM::Background, CD::Ansi16},
      {"no entry: what every current terminal does", {{"TERM", "no-such-terminal"}}, std::nullopt,
       CM::Colour16, EM::Background, CD::Ansi16},
      {"no entry, COLORTERM truecolor", {{"TERM", "no-such-terminal"}, {"COLORTERM", "truecolor"}}, std::nullopt,
       CM::Colour256, EM::Background, CD::Direct},
      // Terminals that show the 256-colour palette whatever their entry says, where
      // they are known: Debian's xterm starts with TERM=xterm, whose entry says 8.
      {"Debian's xterm", {{"TERM", "xterm"}, {"XTERM_VERSION", "XTerm(379)"}}, Entry(8, true, true),
       CM::Colour256, EM::Background, CD::Indexed256},
      {"mlterm's own entry of 8", {{"TERM", "mlterm"}, {"MLTERM", "3.9.0"}}, Entry(8, true, true),
       CM::Colour256, EM::Background, CD::Indexed256},
      {"mlterm by TERM alone", {{"TERM", "mlterm"}}, Entry(8, true, true),
       CM::Colour256, EM::Background, CD::Indexed256},
      {"a VTE terminal with TERM=xterm", {{"TERM", "xterm"}, {"VTE_VERSION", "7006"}}, Entry(8, true, true),
       CM::Colour256, EM::Background, CD::Indexed256},
      {"st without its entry", {{"TERM", "st-256color"}}, std::nullopt,
       CM::Colour256, EM::Background, CD::Indexed256},
      {"xterm over ssh, its variable left behind", {{"TERM", "xterm"}}, Entry(8, true, true),
       CM::Colour16, EM::Background, CD::Ansi16},
      {"tmux in xterm: tmux decides", {{"TERM", "screen"}, {"TMUX", "/tmp/t,1,0"}, {"XTERM_VERSION", "XTerm(379)"}},
       Entry(8, false, false), CM::Colour16, EM::None, CD::Ansi16},
      {"screen in xterm", {{"TERM", "screen"}, {"STY", "1.pts-0.h"}, {"XTERM_VERSION", "XTerm(379)"}},
       Entry(8, false, false), CM::Colour16, EM::None, CD::Ansi16},
      {"urxvt started from xterm", {{"TERM", "rxvt-unicode"}, {"XTERM_VERSION", "XTerm(379)"}}, Entry(88, true, true),
       CM::Colour16, EM::Background, CD::Ansi16},
      {"two terminals named, neither overruling the other",
       {{"TERM", "xterm"}, {"XTERM_VERSION", "XTerm(379)"}, {"KONSOLE_VERSION", "221203"}}, Entry(8, true, true),
       CM::Colour16, EM::Background, CD::Ansi16},
      {"xterm as a vt220 stays without colours", {{"TERM", "vt220"}, {"XTERM_VERSION", "XTerm(379)"}},
       Entry(0, true, false), CM::Mono, EM::Default, CD::Indexed256},
      {"the Linux console stays at 8", {{"TERM", "linux"}, {"XTERM_VERSION", "XTerm(379)"}}, Entry(8, true, true),
       CM::Colour8, EM::Background, CD::Indexed256},
  };
  // clang-format on
  for (const ProfileCase& c : cases) {
    // The entry is copied into the call, so the row stays whole although ProfileFor moves its own
    // parameter on.
    const TerminalProfile p = ProfileFor(c.env, c.entry);
    EXPECT_EQ(p.colours, c.colours) << c.what;
    EXPECT_EQ(p.erase, c.erase) << c.what;
    // A depth above what colours allows is expected in some rows: xterm run as a vt220 is Mono
    // with Indexed256.
    EXPECT_EQ(p.depth, c.depth) << c.what;
  }
}

// The entry's keys and keypad switches are the profile's, for the decoder and the tty.
TEST(TerminalProfile, KeysComeFromTheEntry) {
  // Starts from the plain figures of an xterm entry; the three fields set below are the ones this
  // test follows into the profile.
  TerminfoCapabilities entry = Entry(8, true, true);
  entry.keys = {KeyString{NamedKey::kDel, "\x1b[3~"}};
  entry.keypadOn = "\x1b[?1h";
  entry.keypadOff = "\x1b[?1l";
  const TerminalProfile p = ProfileFor({{"TERM", "xterm"}}, entry);
  // Equality of the whole list also shows that nothing is added to the entry's keys for xterm. For
  // st that would not hold, since its own strings join them.
  EXPECT_EQ(p.keys, entry.keys);
  EXPECT_EQ(p.keypadOn, entry.keypadOn);
  EXPECT_EQ(p.keypadOff, entry.keypadOff);
  // With no entry the list is empty for xterm, so the decoder is left with the sequences it knows
  // by itself.
  EXPECT_TRUE(ProfileFor({{"TERM", "xterm"}}, std::nullopt).keys.empty());
}

// The keys a decoder given the profile makes of BYTES.
std::vector<Keystroke> KeysOf(const TerminalProfile& profile, std::string_view bytes) {
  // A new decoder for each call, so no half-read sequence or key list passes from one row to the
  // next.
  KeyDecoder decoder;
  // The keys must be set before Feed, which reads the bytes against them. They are all the decoder
  // learns of the terminal, so where ESC [ P gives Delete on st and F1 on xterm, the difference
  // comes from profile.keys.
  decoder.SetTerminalKeys(profile.keys);
  std::vector<Keystroke> out;
  decoder.Feed(bytes, out);
  // Ends the input: bytes the decoder may still hold back, because a longer sequence could begin
  // with them, come out as keys now and are not lost from the result.
  decoder.Flush(out);
  return out;
}

// st without its entry sends ESC [ 4 h for Insert and ESC [ P for Delete: on st they
// are those keys, on every other terminal ESC [ P stays F1. With st's entry, the
// entry's strings come first.
TEST(TerminalProfile, StsOwnStringsWhereTermNamesIt) {
  // The expected keys are built from scan codes, apart from the byte strings, so a row can give
  // the same key for different bytes: Delete is expected for both ESC [ P and ESC [ 3 ~.
  const Keystroke ins = ExtendedKey(scan::kIns), del = ExtendedKey(scan::kDel), f1 = ExtendedKey(scan::kF1);
  struct Case {
    const char* what;
    const char* term;
    std::optional<TerminfoCapabilities> entry;
    const char* bytes;
    Keystroke key;
  };
  // Its Delete is ESC [ 3 ~, unlike st's own ESC [ P. Two rows use this entry, one for each
  // string, and both must give Delete: the entry's strings do not push st's own out.
  TerminfoCapabilities stEntry = Entry(256, true, true);
  stEntry.keys = {KeyString{NamedKey::kIns, "\x1b[2~"}, KeyString{NamedKey::kDel, "\x1b[3~"}};
  const Case cases[] = {
      {"st's Insert", "st-256color", std::nullopt, "\x1b[4h", ins},
      {"st's Delete", "st-256color", std::nullopt, "\x1b[P", del},
      {"st by its short name", "st", std::nullopt, "\x1b[P", del},
      {"st's entry's Delete", "st-256color", stEntry, "\x1b[3~", del},
      {"st's own Delete beside its entry", "st-256color", stEntry, "\x1b[P", del},
      {"F1 elsewhere", "xterm", std::nullopt, "\x1b[P", f1},
      {"F1 on a name that only starts like st's", "stterm", std::nullopt, "\x1b[P", f1},
  };
  for (const Case& c : cases) {
    // TERM is the one variable set, so the name alone decides whether st's strings are added;
    // "stterm" must not get them.
    const std::vector<Keystroke> keys = KeysOf(ProfileFor({{"TERM", c.term}}, c.entry), c.bytes);
    // Compares the whole list and not just its first key, so a sequence broken into several
    // keystrokes, such as an Escape followed by letters, fails as well.
    EXPECT_EQ(keys, std::vector<Keystroke>{c.key}) << c.what;
  }
}

}  // namespace
}  // namespace velomar
