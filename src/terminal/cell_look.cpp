#include "terminal/cell_look.h"

#include <iterator>

#include "pc/cp437.h"
#include "terminal/pc_colours.h"

namespace velomar {
namespace {

void SetText(Look& look, std::string_view text) {
  look.size = static_cast<uint8_t>(text.copy(look.bytes, sizeof look.bytes));
}

// The glyph of character ch in the options' glyph mode.
void SetGlyph(Look& look, uint8_t ch, const RenderOptions& options) {
  // On the Linux console 0x9B starts a control sequence even with the font mapping.
  const bool control = ch < 0x20 || ch == 0x7F || ch == 0x9B;
  look.glyph = ch;
  switch (options.glyphs) {
    case GlyphMode::Utf8: SetText(look, Cp437ToUtf8(ch)); return;
    case GlyphMode::Locale:
      look.bytes[0] = options.locale != nullptr ? options.locale->glyph[ch] : Cp437ToAscii(ch);
      return;
    case GlyphMode::Cp437:
      if (!control) {
        look.bytes[0] = static_cast<char>(ch);
        return;
      }
      [[fallthrough]];
    case GlyphMode::Ascii:
      // Different characters with the same stand-in look the same.
      look.bytes[0] = Cp437ToAscii(ch);
      look.glyph = static_cast<uint8_t>(look.bytes[0]);
      return;
  }
}

// A terminal colour for PC colour 0-15 in the colour modes that have colours.
int16_t TerminalColour(int pc, ColourMode mode) {
  switch (mode) {
    case ColourMode::Colour256: return static_cast<int16_t>(Nearest256(pc));
    case ColourMode::Colour8: return static_cast<int16_t>(AnsiColour(pc & 7));
    default: return static_cast<int16_t>(AnsiColour(pc));
  }
}

}  // namespace

Look MakeLook(Cell cell, const RenderOptions& options, bool final) {
  const int fg = cell.attr & 15;
  const int bg = cell.attr >> 4 & 7;
  const bool bright = (fg & 8) != 0;
  uint8_t ch = cell.ch;
  // Text in its own background colour cannot be seen on the PC; NUL and the no-break
  // space show as blanks (a plain space is also the shortest to send).
  if (fg == bg || ch == 0 || ch == 0xFF) ch = ' ';
  Look look;
  SetGlyph(look, ch, options);
  look.full.blink = (cell.attr & 0x80) != 0;
  if (options.colours == ColourMode::Mono) {
    look.full.bold = bright;
    look.full.reverse = bg == 7;
    look.mask = look.blank() ? kReverseBit : kBoldBit | kBlinkBit | kReverseBit;
  } else {
    look.full.fg = TerminalColour(fg, options.colours);
    look.full.bg = TerminalColour(bg, options.colours);
    look.full.bold = options.colours == ColourMode::Colour8 && bright;
    look.mask = look.blank() ? kBgBit : kFgBit | kBgBit | kBlinkBit;
    if (options.colours == ColourMode::Colour8 && !look.blank()) look.mask |= kBoldBit;
  }
  if (look.blank() && final) look.mask |= kFgBit | kBgBit;
  return look;
}

bool EraseState(const Look& look, const RenderOptions& options, Sgr& e) {
  if (!look.blank() || options.erase == EraseMode::None) return false;
  e = Sgr{};
  e.fg = look.full.fg;
  e.bg = look.full.bg;
  return look.Accepts(e) && (options.erase == EraseMode::Background || (e.fg < 0 && e.bg < 0));
}

Sgr Fit(const Sgr& s, const Look& look) {
  if (look.Accepts(s)) return s;
  return WithFields(s.unknown ? Sgr{} : s, look.full, look.mask);
}

Sgr Choose(const Sgr& s, const Look& look, const Look* next) {
  if (look.Accepts(s) && (!look.blank() || s.fg == look.full.fg)) return s;
  const Sgr candidates[] = {Fit(s, look), look.full, Fit(Sgr{}, look)};
  Sgr best = s;
  int bestCost = 1 << 30;
  for (size_t i = 0; i < std::size(candidates); ++i) {
    const Sgr& t = candidates[i];
    // A candidate equal to an earlier one costs the same and cannot win over it.
    if ((i > 0 && t == candidates[0]) || (i > 1 && t == candidates[1])) continue;
    int cost = SgrChange(s, t, nullptr);
    if (next != nullptr) cost += SgrChange(t, Fit(t, *next), nullptr);
    const bool own = look.blank() && t.fg == look.full.fg && best.fg != look.full.fg;
    if (cost < bestCost || (cost == bestCost && own)) {
      bestCost = cost;
      best = t;
    }
  }
  return best;
}

}  // namespace velomar
