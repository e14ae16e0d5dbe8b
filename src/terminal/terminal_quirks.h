#pragma once
// What the program needs to know of the terminal at hand beyond its terminfo entry:
// one table of terminal families (by the first part of TERM) with what each does,
// and the one function that turns TERM, the entry's figures and COLORTERM into the
// choices the adapter and the renderer make.
#include <optional>
#include <string>

#include "terminal/renderer.h"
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

// The quirks of the family TERM names (its part before the first '-' or '.', in any
// case); none for a family not in the table.
TerminalQuirks QuirksOf(const std::string& term);

// How many colours the terminal can show beyond the sixteen ANSI ones.
enum class ColourDepth { Ansi16, Indexed256, Direct };

// The choices taken from the terminal's description.
struct TerminalProfile {
  TerminalQuirks quirks;
  ColourMode colours = ColourMode::Colour16;
  EraseMode erase = EraseMode::Background;
  ColourDepth depth = ColourDepth::Ansi16;
};

// TERM, its terminfo entry (none: not found) and COLORTERM, turned into choices. An
// unknown terminal is taken to have the sixteen colours and the erase every current
// one has. A terminal that takes SGR 90-97 gets the bright colours so even when its
// entry says eight (TERM=xterm): bold would stand in for them, and xterm's default
// font overstrikes bold shade glyphs. An erase is used as the entry says: in the
// background in force (bce), in the default colours, or not at all (no ech, as on a
// VT100). 256 colours come from the entry's `colors`, direct colour from a `colors`
// of 2^24, the entry's `RGB` or `Tc`, or COLORTERM "truecolor" or "24bit".
TerminalProfile ProfileOf(const std::string& term, const std::optional<TerminfoCapabilities>& entry,
                          const std::string& colorTerm);

}  // namespace velomar
