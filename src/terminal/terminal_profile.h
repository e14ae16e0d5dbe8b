#pragma once
// The terminal at hand, described once: TERM, its terminfo entry, COLORTERM and what
// the terminal emulator (or the multiplexer in it) puts into the environment, read
// at the start into one profile. The renderer's options, the key decoder's strings
// and the adapter's questions and notices all come from it, and every fact about a
// family of terminals stands in one table (terminal_profile.cpp).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "terminal/key_string.h"
#include "terminal/render_options.h"
#include "terminal/terminfo.h"

namespace velomar {

// What a family of terminals does that its terminfo entry does not say.
struct TerminalQuirks {
  // Takes SGR 90-97 (bright foregrounds) even where its entry says eight colours.
  bool brightColours = false;
  // Answers DECRQSS for the cursor style, and parses device control strings, so the
  // question shows nowhere.
  bool answersCursorStyle = false;
  // The Linux console: outside UTF-8 its font holds the PC's own glyphs.
  bool pcFont = false;
};

// How many colours the terminal can show beyond the sixteen ANSI ones.
enum class ColourDepth { Ansi16, Indexed256, Direct };

struct TerminalProfile {
  TerminalQuirks quirks;
  ColourDepth depth = ColourDepth::Ansi16;
  // How the renderer colours and erases for it.
  ColourMode colours = ColourMode::Colour16;
  EraseMode erase = EraseMode::Background;
  // The entry's key strings (decoded before the built-in forms) and what switches the
  // keypad to sending them and back; empty without an entry.
  std::vector<KeyString> keys;
  std::string keypadOn;
  std::string keypadOff;
  // The one thing that gives this terminal's window a 25th row, as one sentence, for
  // the notice a terminal smaller than 80 x 25 shows; empty when it cannot be told.
  std::string windowHint;
};

// Looks up an environment variable: its value, or nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The profile of the terminal the environment names, with TERM's terminfo entry read
// once.
TerminalProfile ReadTerminalProfile(const EnvironmentLookup& environment);

// The quirks of the family TERM names; none for a family not in the table. TERM names
// a family by its name, in any case, alone or followed by '-' or '.' and a variant.
TerminalQuirks QuirksOf(const std::string& term);

// The environment (TERM, COLORTERM, what the terminal emulator or the multiplexer
// puts there) and TERM's terminfo entry (none: not found), turned into colours, erase,
// quirks, keys and the window hint. An unknown terminal is taken to have the sixteen
// colours and the erase every current one has. A terminal that takes SGR 90-97 gets
// the bright colours so even when its entry says eight (TERM=xterm): bold would stand
// in for them, and xterm's default font overstrikes bold shade glyphs. Where the
// terminal takes 256 or direct colours, the PC's own colours (Colour256): as the
// palette's fixed entries also where it takes direct colour, since they miss no VGA
// value by more than 10 of 255 and keep the first frame 12 % larger, where the exact
// 38;2 values cost 19 %. 256 colours come from the entry's `colors`, or from the
// terminal itself where it is known to show the palette (xterm, named by
// XTERM_VERSION, with its own entry of eight colours); direct colour from a `colors`
// of 2^24, the entry's `RGB` or `Tc`, or COLORTERM "truecolor" or "24bit". An erase
// is used as the entry says: in the background in force (bce), in the default
// colours, or not at all (no ech, as on a VT100). The keys are the entry's strings,
// then those the family TERM names sends of its own (st's, for its entry missing).
TerminalProfile ProfileOf(const EnvironmentLookup& environment, std::optional<TerminfoCapabilities> entry);

// The window hint for the terminal at hand, told from TERM where the terminal set a
// name of its own and from what it puts into the environment where TERM is shared;
// empty where that cannot be told. A multiplexer comes first: its window is the one
// that is too small, and the hint adds the terminal it runs in where that is known.
std::string WindowSizeHint(const EnvironmentLookup& environment);

}  // namespace velomar
