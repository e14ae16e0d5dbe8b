#pragma once
// The least bytes a frame of the terminal renderer can take: the yardstick the
// renderer's tests and the benchmarks hold its bytes against.
//
// LowerBound(from, to, options) bounds the bytes any output built from the renderer's
// sequences (CUP, CR, BS, CUF, CUB, ECH, SGR, DECTCEM, DECSCUSR) needs to take a
// terminal showing the touched cells of `from` to the touched cells and cursor of
// `to`, with the cells written in screen order. `from` null: the terminal is unknown,
// so every touched cell must be painted and the colours and cursor sent afresh. The
// colours and the cursor position the terminal has before the frame are not known
// from `from` and count as free. The bound adds up:
//   - the glyph bytes of every changed cell, a run of changed blanks that an erase
//     shows counted at no more than the 3 bytes of ESC[nX;
//   - for every gap between changed cells the cheapest move or rewrite of the cells in
//     between (ArriveBound);
//   - the colour changes forced by the order the changed cells come in (ColourBound);
//   - the cursor's visibility and shape changes.
// `final`: the screen left at the end, where every blank shows its foreground too.
// The renderer may paint a later row first (a menu bar moved down); when that saves a
// colour change the frame can come in under this bound.
//
// How a cell looks (its glyph and which colours show) is worked out here as the
// renderer does (src/terminal/cell_look.cpp, MakeLook), from the documented rules of
// terminal/render_options.h.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pc/cp437.h"
#include "pc/video_memory.h"
#include "terminal/pc_colours.h"
#include "terminal/render_options.h"

namespace lowerbound {

using velomar::Cell;
using velomar::ColourMode;
using velomar::CursorShape;
using velomar::GlyphMode;
using velomar::RenderOptions;
using velomar::VideoMemory;

constexpr int kRows = VideoMemory::kRows;
constexpr int kCols = VideoMemory::kCols;
constexpr int kCells = kRows * kCols;

enum Field { kFg, kBg, kBold, kBlink, kReverse, kFieldCount };

struct Look {
  int bytes = 1;            // glyph bytes
  uint8_t glyph = ' ';
  bool shows[kFieldCount] = {};
  int value[kFieldCount] = {};  // every field as the cell's attribute has it
  bool SameAs(const Look& o) const {
    if (glyph != o.glyph) return false;
    for (int f = 0; f < kFieldCount; ++f) {
      if (shows[f] != o.shows[f] || (shows[f] && value[f] != o.value[f])) return false;
    }
    return true;
  }
  // A blank an erase can show: an erase leaves no bold, blink or reverse, and the
  // default colours on a terminal without background erase.
  bool Erasable(const RenderOptions& o) const {
    if (glyph != ' ' || (shows[kReverse] && value[kReverse]) || o.erase == velomar::EraseMode::None) return false;
    return o.erase == velomar::EraseMode::Background || o.colours == ColourMode::Mono;
  }
};

inline int Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

// A colour value: an ANSI colour 0-15, a palette entry 16-255, or kDirect plus 0xRRGGBB.
constexpr int kDirect = 1 << 24;

// The bytes of one field's parameter, as the renderer sends it: 30-37, 90-97 and 40-47
// for the ANSI colours, 38;5;N and 48;5;N for a palette entry, 38;2;R;G;B for a value.
inline int ParamBytes(int f, int v) {
  if (f != kFg && f != kBg) return Digits(f == kBold ? (v ? 1 : 22) : f == kBlink ? (v ? 5 : 25) : (v ? 7 : 27));
  if (v < 16) return 2;
  if (v < kDirect) return 5 + Digits(v);
  const int rgb = v - kDirect;
  return 7 + Digits(rgb >> 16 & 0xFF) + Digits(rgb >> 8 & 0xFF) + Digits(rgb & 0xFF);
}

inline int DefaultValue(int f) { return f == kFg || f == kBg ? -1 : 0; }

// PC colour 0-15 as the terminal is told it in the colour modes that have colours.
inline int TerminalColour(int pc, ColourMode mode) {
  switch (mode) {
    case ColourMode::Colour256: return velomar::Nearest256(pc);
    case ColourMode::Colour8: return velomar::AnsiColour(pc & 7);
    default: return velomar::AnsiColour(pc);
  }
}

// `final`: the screen left at the end, where a blank shows its foreground too.
inline Look MakeLook(Cell cell, const RenderOptions& options, bool final = false) {
  const int fg = cell.attr & 15;
  const int bg = cell.attr >> 4 & 7;
  const bool blink = (cell.attr & 0x80) != 0;
  uint8_t ch = cell.ch;
  if (fg == bg || ch == 0 || ch == 0xFF) ch = ' ';
  Look look;
  const bool control = ch < 0x20 || ch == 0x7F || ch == 0x9B;
  if (options.glyphs == GlyphMode::Ascii || (options.glyphs == GlyphMode::Cp437 && control)) {
    look.glyph = static_cast<uint8_t>(velomar::Cp437ToAscii(ch));
  } else {
    look.glyph = ch;
    if (options.glyphs == GlyphMode::Utf8) look.bytes = static_cast<int>(velomar::Cp437ToUtf8(ch).size());
  }
  const bool blank = look.glyph == ' ';
  look.value[kBlink] = blink;
  if (options.colours == ColourMode::Mono) {
    look.value[kFg] = look.value[kBg] = -1;
    look.value[kBold] = (fg & 8) != 0;
    look.value[kReverse] = bg == 7;
    look.shows[kReverse] = true;
    look.shows[kBold] = look.shows[kBlink] = !blank;
  } else {
    look.value[kFg] = TerminalColour(fg, options.colours);
    look.value[kBg] = TerminalColour(bg, options.colours);
    look.value[kBold] = options.colours == ColourMode::Colour8 && (fg & 8) != 0;
    look.shows[kBg] = true;
    look.shows[kFg] = !blank || final;
    look.shows[kBlink] = !blank;
    look.shows[kBold] = !blank && options.colours == ColourMode::Colour8;
  }
  return look;
}

struct Cursor {
  bool known = false;
  int row = 0;
  int col = 0;  // kCols: waiting to wrap after the last column
};

inline int CsiLength(int n) { return n == 1 ? 3 : 3 + Digits(n); }  // ESC [ n letter

inline int CupLength(int row, int col) {
  if (col == 0) return row == 0 ? 3 : 3 + Digits(row + 1);
  return 4 + (row == 0 ? 0 : Digits(row + 1)) + Digits(col + 1);
}

// The least any walk can spend between leaving the cursor at `from` and writing into
// cell `target` (or, for the final cursor, being in it): on moves plus unchanged cells
// rewritten on the way. Whatever the walk does, its last move lands somewhere on the
// target's row, in a column x, and the cells from there to the target are written.
// The landing costs at least the cheapest single move there (a CUP anywhere; from
// the same row a CR, CR + CUF, CUF, BS or CUB; nothing when the cursor is there): a
// chain of moves costs at least the single move that lands where it does.
inline int ArriveBound(const Cursor& from, int target, const std::vector<Look>& look,
                       const std::vector<bool>& touched) {
  const int row = target / kCols;
  const int col = target % kCols;
  const bool sameRow = from.known && from.row == row;
  int best = INT_MAX;
  int bytes = 0;
  for (int x = col; x >= 0; --x) {
    if (x < col) {
      if (!touched[row * kCols + x]) break;
      bytes += look[row * kCols + x].bytes;
    }
    int land = CupLength(row, x);
    if (sameRow) {
      if (x == from.col) land = 0;
      land = std::min(land, x == 0 ? 1 : 1 + CsiLength(x));
      if (x > from.col) land = std::min(land, CsiLength(x - from.col));
      if (x < from.col && from.col < kCols) land = std::min({land, from.col - x, CsiLength(from.col - x)});
    }
    best = std::min(best, land + bytes);
  }
  return best;
}

// The least the SGR changes can cost for writing the changed cells in order. For each
// field, every time its value (in the cells where it shows) changes, the change must
// be sent somewhere between the two cells; an unknown start needs a reset before the
// first cell and each field's first value. A change to a non-default value costs its
// parameter and a separator; a change to the default costs nothing in a reset, which
// is 3 bytes (ESC [ m) before its parameters, where a sequence without one costs 2
// (ESC [ m and one separator fewer than parameters). So the changes cost at least
// 2 per sequence, 1 more per sequence holding a change to the default or a reset,
// plus the parameters; and at least 3 per sequence plus the parameters' digits. The
// fewest sequences is the fewest points that meet every interval a change can be
// sent in.
inline size_t ColourBound(const std::vector<int>& changed, const std::vector<Look>& look,
                          bool unknownStart) {
  struct Interval {
    int lo, hi;  // the change comes just before writing one of changed[lo..hi]
    bool toDefault;
  };
  std::vector<Interval> intervals;
  size_t params = 0;
  size_t paramBytes = 0;
  const int n = static_cast<int>(changed.size());
  if (n == 0) return 0;
  if (unknownStart) intervals.push_back({0, 0, true});
  for (int f = 0; f < kFieldCount; ++f) {
    int lastIndex = -1;
    int lastValue = 0;
    for (int k = 0; k < n; ++k) {
      const Look& l = look[changed[k]];
      if (!l.shows[f]) continue;
      const int v = l.value[f];
      const bool first = lastIndex < 0;
      if ((first && unknownStart) || (!first && v != lastValue)) {
        const bool toDefault = v == DefaultValue(f);
        intervals.push_back({first ? 0 : lastIndex + 1, k, toDefault});
        if (!toDefault) {
          ++params;
          paramBytes += static_cast<size_t>(ParamBytes(f, v));
        }
      }
      lastIndex = k;
      lastValue = v;
    }
  }
  std::sort(intervals.begin(), intervals.end(),
            [](const Interval& a, const Interval& b) { return a.hi < b.hi; });
  auto fewestPoints = [&](bool onlyToDefault) {
    size_t points = 0;
    int point = -1;
    for (const Interval& iv : intervals) {
      if (onlyToDefault && !iv.toDefault) continue;
      if (iv.lo > point) {
        point = iv.hi;
        ++points;
      }
    }
    return points;
  };
  const size_t sequences = fewestPoints(false);
  const size_t withDefault = fewestPoints(true);
  return std::max(3 * sequences + paramBytes, 2 * sequences + withDefault + paramBytes + params);
}

inline int CursorTarget(const VideoMemory& video) {
  const int row = video.cursorRow();
  const int col = video.cursorCol();
  if (video.cursorShape() == CursorShape::Hidden || row < 0 || row >= kRows || col < 0 || col >= kCols) return -1;
  return row * kCols + col;
}

inline size_t LowerBound(const VideoMemory* from, const VideoMemory& to, RenderOptions options = {},
                         bool final = false) {
  constexpr size_t kShowHide = 6;  // ESC[?25h, ESC[?25l
  constexpr size_t kShape = 5;     // ESC[n q
  std::vector<Look> look(kCells);
  std::vector<bool> touched(kCells);
  std::vector<int> changed;
  for (int i = 0; i < kCells; ++i) {
    const int row = i / kCols;
    const int col = i % kCols;
    touched[i] = to.Touched(0, row, col);
    if (!touched[i]) continue;
    look[i] = MakeLook(to.At(0, row, col), options, final);
    if (from == nullptr || !from->Touched(0, row, col) ||
        !MakeLook(from->At(0, row, col), options, final).SameAs(look[i])) {
      changed.push_back(i);
    }
  }

  size_t total = 0;
  const int target = CursorTarget(to);
  const int fromTarget = from != nullptr ? CursorTarget(*from) : -1;
  if (target >= 0) {
    if (from == nullptr) {
      total += kShowHide + kShape;
    } else if (fromTarget < 0) {
      total += kShowHide;
    } else if (from->cursorShape() != to.cursorShape()) {
      total += kShape;
    }
  } else if (from == nullptr || fromTarget >= 0) {
    total += kShowHide;
  }

  // Before the frame the cursor is unknown (no `from`), where `from` shows it, or
  // anywhere (free).
  const bool free = from != nullptr && fromTarget < 0;
  const Cursor start = fromTarget >= 0 ? Cursor{true, fromTarget / kCols, fromTarget % kCols} : Cursor{};
  auto arrive = [&](const Cursor& c, int cell) { return static_cast<size_t>(ArriveBound(c, cell, look, touched)); };
  size_t run = 0;  // changed erasable blanks in a row so far, and their bytes
  for (size_t k = 0; k < changed.size(); ++k) {
    const int i = changed[k];
    const bool continues = k > 0 && changed[k - 1] == i - 1 && i % kCols != 0 &&
                           look[i].Erasable(options) && look[i - 1].Erasable(options) &&
                           look[i].value[kBg] == look[i - 1].value[kBg];
    run = continues ? run + 1 : 1;
    if (run <= 3 || !look[i].Erasable(options)) total += static_cast<size_t>(look[i].bytes);
    if (k == 0) {
      if (!free) total += arrive(start, i);
    } else {
      const int prev = changed[k - 1];
      total += arrive(Cursor{true, prev / kCols, prev % kCols + 1}, i);
    }
  }
  if (target >= 0) {
    if (!changed.empty()) {
      const int last = changed.back();
      total += arrive(Cursor{true, last / kCols, last % kCols + 1}, target);
    } else if (!free) {
      total += arrive(start, target);
    }
  }
  total += ColourBound(changed, look, from == nullptr);
  return total;
}

}  // namespace lowerbound
