#pragma once
// An estimate of the least bytes a program's output needed to take a terminal from one
// screen to another, on the terminal model's screens (tests/support/terminal_model.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "terminal_model.h"

namespace termmodel {

inline std::size_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// ---------------------------------------------------------------- the estimate

// The estimate, part by part.
struct Estimate {
  std::size_t glyphs = 0;    // glyph bytes of the cells painted
  std::size_t moves = 0;     // one cursor move per run of painted cells
  std::size_t colours = 0;   // one SGR per change of attributes
  std::size_t charsets = 0;  // switches into and out of the line-drawing set
  std::size_t clear = 0;     // the clear of the whole screen the frame starts with
  std::size_t cursor = 0;    // the cursor's final place and visibility
  std::size_t cells = 0;     // cells painted
  std::size_t runs = 0;      // runs of painted cells
  std::size_t total() const { return glyphs + moves + colours + charsets + clear + cursor; }
};

namespace detail {

inline std::size_t Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// The colours a cell shows, reverse video applied; the two defaults kept apart.
inline std::pair<int32_t, int32_t> Shown(const Attr& a) {
  int32_t fg = a.fg, bg = a.bg == -1 ? -2 : a.bg;
  if (a.flags & kReverse) std::swap(fg, bg);
  return {fg, bg};
}

inline bool IsBlank(const Cell& c) { return c.ch == U' ' || c.ch == 0xA0 || (c.attr.flags & kInvisible); }

// Whether two cells look the same: a blank shows only its background (and an
// underline); any other glyph its colours and attributes too.
inline bool SameLook(const Cell& a, const Cell& b) {
  bool blankA = IsBlank(a), blankB = IsBlank(b);
  if (blankA != blankB) return false;
  if (blankA)
    return Shown(a.attr).second == Shown(b.attr).second &&
           ((a.attr.flags & kUnderline) != 0) == ((b.attr.flags & kUnderline) != 0);
  return a.ch == b.ch && Shown(a.attr) == Shown(b.attr) &&
         (a.attr.flags & ~kReverse) == (b.attr.flags & ~kReverse);
}

// Whether `cell` shows right when its glyph is written in attributes `a`.
inline bool Fits(const Cell& cell, const Attr& a) {
  Cell written = cell;
  written.attr = a;
  return SameLook(written, cell);
}

inline std::size_t ColourParam(int32_t colour, bool fg) {
  if (colour == -1) return 2;                     // 39 / 49
  if (colour < 8) return 2;                       // 3n / 4n
  if (colour < 16) return fg ? 2 : 3;             // 9n / 10n
  if (colour < 256) return 5 + Digits(colour);    // 38;5;n
  return 5 + 3 * 3 + 2;                           // 38;2;r;g;b at its longest
}

// The bytes of the parameters that set `b` from the reset state.
inline std::vector<std::size_t> Params(const Attr& b) {
  std::vector<std::size_t> p;
  if (b.fg != -1) p.push_back(ColourParam(b.fg, true));
  if (b.bg != -1) p.push_back(ColourParam(b.bg, false));
  for (uint8_t f = 1; f <= kInvisible; f = static_cast<uint8_t>(f << 1))
    if (b.flags & f) p.push_back(1);
  return p;
}

inline std::size_t Joined(const std::vector<std::size_t>& p) {
  std::size_t n = 0;
  for (std::size_t x : p) n += x;
  return n + (p.empty() ? 0 : p.size() - 1);
}

// The shortest SGR from `a` to `b`: the changed parts only, or a reset (ESC[m, or
// ESC[;...m with the empty first parameter) and what `b` sets.
inline std::size_t SgrCost(const Attr& a, const Attr& b) {
  if (a == b) return 0;
  std::vector<std::size_t> changed;
  if (a.fg != b.fg) changed.push_back(ColourParam(b.fg, true));
  if (a.bg != b.bg) changed.push_back(ColourParam(b.bg, false));
  uint8_t intensityA = a.flags & (kBold | kDim), intensityB = b.flags & (kBold | kDim);
  if (intensityA != intensityB) {
    if ((intensityA & ~intensityB) != 0) changed.push_back(2);  // 22 turns both off
    for (uint8_t f : {kBold, kDim})
      if ((intensityB & f) && (!(intensityA & f) || (intensityA & ~intensityB))) changed.push_back(1);
  }
  for (uint8_t f : {kItalic, kUnderline, kBlink, kReverse, kInvisible})
    if ((a.flags & f) != (b.flags & f)) changed.push_back((b.flags & f) ? 1 : 2);
  std::size_t incremental = 3 + Joined(changed);
  std::vector<std::size_t> fresh = Params(b);
  std::size_t reset = fresh.empty() ? 3 : 3 + 1 + Joined(fresh);
  return std::min(incremental, reset);
}

// The cheapest single cursor move from (r0, c0) to (r1, c1); c0 may be kCols (just
// after a write into the last column). One of CUP, HPA, VPA, CUU/CUD/CUF/CUB, CR, BS,
// LFs and CR with LFs.
inline std::size_t MoveCost(int r0, int c0, int r1, int c1) {
  if (r0 == r1 && c0 == c1) return 0;
  std::size_t best = 2 + (r1 == 0 ? 0 : Digits(r1 + 1)) + (c1 == 0 ? 0 : 1 + Digits(c1 + 1)) + 1;  // CUP
  int from = std::min(c0, kCols - 1);
  auto seq = [](int n) -> std::size_t { return n == 1 ? 3 : 3 + Digits(n); };
  if (r0 == r1) {
    best = std::min(best, c1 == 0 ? std::size_t{3} : 3 + Digits(c1 + 1));  // HPA
    if (c1 == 0) best = std::min<std::size_t>(best, 1);                   // CR
    if (c1 > from) best = std::min(best, seq(c1 - from));                 // CUF
    if (c1 < from) best = std::min(best, seq(from - c1));                 // CUB
    if (c1 == from - 1) best = std::min<std::size_t>(best, 1);            // BS
    if (c1 == from) best = std::min<std::size_t>(best, 1);                // BS after the last column
  } else {
    int k = r1 - r0;
    if (c1 == from && c0 < kCols) {
      best = std::min(best, 3 + Digits(r1 + 1));                        // VPA
      best = std::min(best, seq(std::abs(k)));                          // CUU / CUD
      if (k > 0) best = std::min<std::size_t>(best, static_cast<std::size_t>(k));  // LFs
    }
    if (c1 == 0 && k > 0) best = std::min<std::size_t>(best, 1 + static_cast<std::size_t>(k));  // CR LFs
  }
  return best;
}

inline bool NeedsDec(const Cell& c) { return c.dec; }
inline bool NeedsAscii(const Cell& c) { return !c.dec && c.ch >= 0x5F && c.ch <= 0x7E; }
inline std::size_t GlyphBytes(const Cell& c) { return c.dec ? 1 : Utf8Length(c.ch); }

}  // namespace detail

// An estimate of the least bytes that take a terminal showing `from` (null: a terminal
// whose contents are unknown) to what `to` shows, for an output built the way the
// measured program builds it (its choice between line-drawing and UTF-8 box glyphs is
// kept). It is an estimate, not a proven bound:
//   - from null, the frame may start with one clear of the whole screen in the
//     background most blanks have (ED, 4 bytes; its SGR is free) or in the default
//     background, or paint every cell, whichever is cheapest; cells that the clear
//     leaves right are not painted;
//   - every other cell that looks different (a blank counts by its background only)
//     is painted: its glyph bytes (UTF-8, or 1 for a line-drawing glyph);
//   - one cursor move per run of painted cells in reading order, the cheapest single
//     move from the end of the previous run (or rewriting the cells between, when
//     they fit the current attributes and are fewer bytes);
//   - one SGR per change of attributes along that order (the shortest of changing
//     what differs and resetting), a blank taking whatever attributes show its
//     background; and 3 bytes per switch into or out of the line-drawing set;
//   - the colours, character set and cursor position before the frame count as free;
//     a visible cursor costs the move to where `to` has it, a change of visibility 6.
inline Estimate EstimateBytes(const Terminal* from, const Terminal& to) {
  using namespace detail;
  Estimate best;
  bool first = true;
  // The fills to try: none, or a clear in one background.
  std::vector<std::optional<int32_t>> fills;
  if (from == nullptr) {
    std::vector<std::pair<int32_t, int>> counts;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        const Cell& cell = to.At(r, c);
        if (!IsBlank(cell) || (cell.attr.flags & kUnderline)) continue;
        int32_t bg = Shown(cell.attr).second;
        auto it = std::find_if(counts.begin(), counts.end(), [&](auto& p) { return p.first == bg; });
        if (it == counts.end()) counts.push_back({bg, 1});
        else ++it->second;
      }
    fills.push_back(std::nullopt);  // no clear: every cell painted
    fills.push_back(-2);            // the default background
    if (!counts.empty()) {
      auto most = std::max_element(counts.begin(), counts.end(),
                                   [](auto& a, auto& b) { return a.second < b.second; });
      if (most->first != -2) fills.push_back(most->first);
    }
  } else {
    fills.push_back(std::nullopt);
  }

  for (const std::optional<int32_t>& fill : fills) {
    Estimate e;
    std::optional<Attr> attr;  // unknown: the first change is free
    Cell clearedTo;            // what a clear leaves in every cell
    if (fill) {
      e.clear = 4;
      if (*fill != -2) clearedTo.attr.bg = *fill;
      attr = clearedTo.attr;
    }
    // Whether a cell already shows right before anything is painted.
    auto shown = [&](int r, int c, const Cell& cell) {
      if (from) return SameLook(from->At(r, c), cell);
      return fill.has_value() && SameLook(clearedTo, cell);
    };
    int curR = -1, curC = -1;   // -1: unknown, the first move is free
    int dec = -1;               // -1: unknown charset; 0 ASCII, 1 line drawing
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        const Cell& cell = to.At(r, c);
        if (shown(r, c, cell)) continue;
        ++e.cells;
        if (curR != r || curC != c) {
          ++e.runs;
          if (curR >= 0) {
            std::size_t move = MoveCost(curR, curC, r, c);
            // Or rewrite the cells in between, when they fit what is current.
            if (curR == r && curC < c && attr) {
              std::size_t rewrite = 0;
              bool fits = true;
              for (int g = curC; g < c && fits; ++g) {
                const Cell& gap = to.At(r, g);
                fits = Fits(gap, *attr) && !(NeedsDec(gap) && dec == 0) && !(NeedsAscii(gap) && dec == 1);
                rewrite += GlyphBytes(gap);
              }
              if (fits) move = std::min(move, rewrite);
            }
            e.moves += move;
          }
        }
        // The character set.
        if (NeedsDec(cell) || NeedsAscii(cell)) {
          int want = NeedsDec(cell) ? 1 : 0;
          if (dec >= 0 && dec != want) e.charsets += 3;
          dec = want;
        }
        // The attributes.
        if (!attr) {
          attr = cell.attr;
        } else if (!Fits(cell, *attr)) {
          std::size_t cost = SgrCost(*attr, cell.attr);
          Attr target = cell.attr;
          if (IsBlank(cell) && !(attr->flags & kReverse)) {
            Attr keep = *attr;  // a blank needs only its background
            keep.bg = cell.attr.flags & kReverse ? cell.attr.fg : cell.attr.bg;
            keep.flags = static_cast<uint8_t>((keep.flags & ~kUnderline) | (cell.attr.flags & kUnderline));
            if (Fits(cell, keep) && SgrCost(*attr, keep) < cost) {
              cost = SgrCost(*attr, keep);
              target = keep;
            }
          }
          e.colours += cost;
          attr = target;
        }
        e.glyphs += GlyphBytes(cell);
        curR = r;
        curC = c + 1;
      }
    }
    bool wasVisible = from ? from->cursorVisible() : true;
    if (to.cursorVisible() != wasVisible) e.cursor += 6;
    if (to.cursorVisible()) {
      bool moved = from == nullptr || e.cells > 0 || from->cursorRow() != to.cursorRow() ||
                   from->cursorCol() != to.cursorCol();
      if (moved && curR >= 0) e.cursor += MoveCost(curR, curC, to.cursorRow(), to.cursorCol());
    }
    if (first || e.total() < best.total()) best = e;
    first = false;
  }
  return best;
}

}  // namespace termmodel
