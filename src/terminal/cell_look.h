#pragma once
// How a cell of the PC's screen looks on the terminal, and the colour state the
// renderer writes it in.
#include <cstdint>
#include <string_view>

#include "pc/video_memory.h"
#include "terminal/render_options.h"
#include "terminal/sgr.h"

namespace velomar {

// A cell's glyph as the terminal shows it, and the attribute fields that show. A blank
// shows only its background (or, in Mono, whether it is reversed), so its
// foreground, bold and blink are free to be whatever the terminal has.
struct Look {
  char bytes[3] = {' '};  // what is written for it: 1 to 3 bytes
  uint8_t size = 1;
  uint8_t glyph = ' ';  // equal glyphs look the same
  uint8_t mask = 0;     // the SgrField bits that show
  Sgr full;             // every field as the cell's attribute has it

  std::string_view text() const { return {bytes, size}; }
  bool blank() const { return glyph == ' '; }
  // Every field that shows is as in s, and s is known.
  bool Accepts(const Sgr& s) const { return SameFields(s, full, mask); }
  // Looks the same as `other` in every state.
  bool SameAs(const Look& other) const { return mask == other.mask && full == other.full; }
};

// `final`: the screen the terminal is left with, where a blank's colours show too
// (a terminal gives the cursor standing on a blank its colours).
Look MakeLook(Cell cell, const RenderOptions& options, bool final);

// The state an erase of blanks of this look is sent in, in e: the look's own colours
// and no attribute (erased cells take the colours in force, not bold, blink or
// reverse). False when no erase shows the look: not a blank, reversed, no erase, or
// colours on a terminal whose erase fills with its default colours.
bool EraseState(const Look& look, const RenderOptions& options, Sgr& e);

// s when the look shows right in it, else s with the fields that show set as the look
// has them (from the defaults when s is unknown).
Sgr Fit(const Sgr& s, const Look& look);

// The state to write `look` in, coming from s: the fields that show as the look has
// them, and the free ones all kept, all the look's own or all the defaults, whichever
// makes this change plus the one `next` (the next changed cell that looks different)
// needs cheapest. A blank in other colours than its own is worth a change that costs
// no more than the one the next cell needs anyway (the screen left at the end shows
// its colours); otherwise keeping wins a tie.
Sgr Choose(const Sgr& s, const Look& look, const Look* next);

}  // namespace velomar
