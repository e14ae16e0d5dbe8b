#pragma once
// How the renderer draws for the terminal at hand: its glyphs, its colours and what
// its erase does. The terminal profile (terminal/terminal_profile.h) chooses them.
#include <memory>

#include "terminal/locale_charset.h"

namespace velomar {

// Utf8: every CP437 glyph as its Unicode character. Ascii: plain ASCII for terminals
// whose locale is ASCII (Cp437ToAscii, pc/cp437.h). Cp437: the Linux console outside a
// UTF-8 locale, whose font holds the PC's own glyphs: codes 128-255 go to it as they
// are (its "straight to the font" mapping is selected while the program draws),
// control codes as their ASCII stand-ins. Locale: a locale with another character
// set (ISO-8859-1, KOI8-R, EUC-JP, ...): every glyph in that set's bytes where it has
// the character, else its ASCII stand-in (RenderOptions::locale).
enum class GlyphMode { Utf8, Ascii, Cp437, Locale };

// Colour16: the PC's 16 foreground colours as the ANSI ones, the bright ones as SGR
// 90-97, and its 8 background colours; for every terminal that understands SGR 90-97,
// whatever number of colours its terminfo entry gives. Colour8: for terminals with
// eight colours that do not (the Linux console), a bright foreground is the normal
// colour in bold. Mono: no colours at all; a light background (background 7) shows as
// reverse video so highlight bars stay visible, a bright foreground as bold, blinking
// as blinking. Colour256: the PC's own colours whatever palette the user's terminal
// has, as the nearest fixed entries of the 256-colour palette (38;5;N, see
// terminal/pc_colours.h); also on terminals that take direct colour.
enum class ColourMode { Colour16, Colour8, Mono, Colour256 };

// What the terminal's ECH (erase characters, terminfo's `ech`) does. Background: it
// fills with the background in force (terminfo's `bce`), as in xterm and the
// emulators like it, tmux and the Linux console. Default: it fills with the default
// colours (GNU screen unless told otherwise), so only blanks in those colours (Mono)
// are erased. None: the terminal has no ECH (a VT100); blanks are always written.
enum class EraseMode { Background, Default, None };

struct RenderOptions {
  GlyphMode glyphs = GlyphMode::Utf8;
  ColourMode colours = ColourMode::Colour16;
  EraseMode erase = EraseMode::Background;
  // GlyphMode::Locale: the tables of the locale's character set; without them every
  // glyph is its ASCII stand-in.
  std::shared_ptr<const LocaleCharset> locale = nullptr;
};

}  // namespace velomar
