#include "terminal/renderer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "pc/cp437.h"
#include "terminal/locale_charset.h"

namespace velomar {
namespace {

constexpr int kRows = VideoMemory::kRows;
constexpr int kCols = VideoMemory::kCols;
constexpr int kCells = kRows * kCols;

// How far back from a changed cell the pass looks for a place to land and rewrite
// from: no move costs more than 8 bytes (ESC[25;80H) and a rewritten cell at least 1.
constexpr int kRewriteWindow = 8;

// ---------------------------------------------------------------------------------
// Glyphs

// CP437 0x00-0x1F and 0x80-0xFF in plain ASCII (see Cp437ToAscii in the header).
constexpr char kAsciiLow[] = " oo******oo*****><|!PS-|^v><L-^v";
constexpr char kAsciiHigh[] =
    "CueaaaaceeeiiiAA"   // 0x80 accented letters
    "EaAooouuyOUcLYPf"   // 0x90 accented letters, currency signs
    "aiounNao?--?" "?!<>"  // 0xA0 accented letters, punctuation
    ":%#|++++++|+++++"   // 0xB0 shades, box lines
    "++++-++++++++=++"   // 0xC0 box lines
    "+++++++++++#####"   // 0xD0 box lines, blocks
    "aB????ut???d??e?"   // 0xE0 Greek letters
    "=+><||/~o..vn2# ";  // 0xF0 mathematical signs, small square, no-break space
static_assert(sizeof(kAsciiLow) == 33 && sizeof(kAsciiHigh) == 129);

// Every byte value as itself, so an ASCII glyph can be handed out as a string_view.
constexpr auto kBytes = [] {
  std::array<char, 256> bytes{};
  for (int b = 0; b < 256; ++b) bytes[static_cast<size_t>(b)] = static_cast<char>(b);
  return bytes;
}();

std::string_view SingleByte(char c) { return {&kBytes[static_cast<uint8_t>(c)], 1}; }

// ---------------------------------------------------------------------------------
// Colours and attributes

// The SGR attributes the renderer sets, in the order they are sent.
enum Field : uint8_t { kFg, kBg, kBold, kBlink, kReverse };
constexpr Field kFields[] = {kFg, kBg, kBold, kBlink, kReverse};
constexpr uint8_t Bit(Field f) { return static_cast<uint8_t>(1 << f); }

int DefaultValue(Field f) { return f == kFg || f == kBg ? -1 : 0; }

// A terminal's SGR state as far as the renderer uses it.
struct Sgr {
  int8_t fg = -1;  // ANSI colour 0-15, -1 the terminal's default
  int8_t bg = -1;  // ANSI colour 0-7, -1 the terminal's default
  int8_t bold = 0;  // 0 off, 1 on
  int8_t blink = 0;
  int8_t reverse = 0;
  bool unknown = false;  // nothing known: the next change must start with a reset
  friend bool operator==(const Sgr&, const Sgr&) = default;

  static Sgr Unknown() {
    Sgr s;
    s.unknown = true;
    return s;
  }
  int Get(Field f) const;
  void Set(Field f, int v);
};

constexpr int8_t Sgr::*kMembers[] = {&Sgr::fg, &Sgr::bg, &Sgr::bold, &Sgr::blink, &Sgr::reverse};
int Sgr::Get(Field f) const { return this->*kMembers[f]; }
void Sgr::Set(Field f, int v) { this->*kMembers[f] = static_cast<int8_t>(v); }

// The SGR parameter that sets field f to value v.
int ParamCode(Field f, int v) {
  switch (f) {
    case kFg: return v < 0 ? 39 : v < 8 ? 30 + v : 90 + v - 8;
    case kBg: return v < 0 ? 49 : 40 + v;
    case kBold: return v ? 1 : 22;
    case kBlink: return v ? 5 : 25;
    case kReverse: return v ? 7 : 27;
  }
  return 0;
}

int Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

void AppendNumber(std::string& out, int n) {
  if (n >= 100) out += static_cast<char>('0' + n / 100);
  if (n >= 10) out += static_cast<char>('0' + n / 10 % 10);
  out += static_cast<char>('0' + n % 10);
}

// The PC's colour numbers have blue in bit 0 and red in bit 2, ANSI's the other way.
int8_t PcToAnsi(int pc) {
  return static_cast<int8_t>((pc & 0b1010) | (pc & 1) << 2 | (pc & 4) >> 2);
}

// The bytes that take the terminal from SGR state `from` to `to` (nothing when they
// are the same): either only the parameters that change, or a reset followed by the
// parameters that differ from the defaults, whichever is shorter. Appends them to
// out when given; returns their number.
int SgrChange(const Sgr& from, const Sgr& to, std::string* out) {
  if (!from.unknown && from == to) return 0;
  int diffLength = 1 << 30;
  if (!from.unknown) {
    int params = 0;
    int digits = 0;
    for (Field f : kFields) {
      if (from.Get(f) == to.Get(f)) continue;
      ++params;
      digits += Digits(ParamCode(f, to.Get(f)));
    }
    diffLength = 3 + digits + params - 1;
  }
  int resetLength = 3;  // ESC [ m, then ";" and a parameter for each non-default field
  for (Field f : kFields) {
    if (to.Get(f) != DefaultValue(f)) resetLength += 1 + Digits(ParamCode(f, to.Get(f)));
  }
  const bool diff = diffLength <= resetLength;
  if (out != nullptr) {
    out->append("\x1b[");
    bool first = true;
    for (Field f : kFields) {
      const bool send = diff ? from.Get(f) != to.Get(f) : to.Get(f) != DefaultValue(f);
      if (!send) continue;
      if (!diff || !first) *out += ';';  // the reset is the empty first parameter
      AppendNumber(*out, ParamCode(f, to.Get(f)));
      first = false;
    }
    *out += 'm';
  }
  return diff ? diffLength : resetLength;
}

// ---------------------------------------------------------------------------------
// Cells

// How a cell looks on the terminal: its glyph and the attribute fields that show.
// A blank shows only its background (or, in Mono, whether it is reversed), so its
// foreground, bold and blink are free to be whatever the terminal has.
// The five fields of an Sgr as the bytes of one number, and for each mask of fields
// the bytes that hold them, so that fields compare in one step.
static_assert(offsetof(Sgr, bg) == 1 && offsetof(Sgr, bold) == 2 && offsetof(Sgr, blink) == 3 &&
              offsetof(Sgr, reverse) == 4);
uint64_t Fields(const Sgr& s) {
  uint64_t v = 0;
  std::memcpy(&v, &s.fg, 5);
  return v;
}
constexpr std::array<uint64_t, 32> kFieldBytes = [] {
  std::array<uint64_t, 32> t{};
  for (int m = 0; m < 32; ++m)
    for (int f = 0; f < 5; ++f)
      if (m & 1 << f) t[m] |= uint64_t{0xFF} << (8 * f);
  return t;
}();

struct Look {
  std::string_view bytes;  // what is written for it
  uint8_t glyph = ' ';     // equal glyphs look the same
  uint8_t mask = 0;        // the fields that show
  Sgr full;                // every field as the cell's attribute has it

  // Every field that shows is as in s (compared all at once, a byte a field).
  bool Accepts(const Sgr& s) const {
    return !s.unknown && ((Fields(s) ^ Fields(full)) & kFieldBytes[mask]) == 0;
  }
};

// `final`: the screen the terminal is left with, where a blank's colours show too
// (a terminal gives the cursor standing on a blank its colours).
Look MakeLook(Cell cell, const RenderOptions& options, bool final) {
  const int fg = cell.attr & 15;
  const int bg = cell.attr >> 4 & 7;
  const bool blink = (cell.attr & 0x80) != 0;
  uint8_t ch = cell.ch;
  // Text in its own background colour cannot be seen on the PC; NUL and the no-break
  // space show as blanks (a plain space is also the shortest to send).
  if (fg == bg || ch == 0 || ch == 0xFF) ch = ' ';
  Look look;
  // On the Linux console 0x9B starts a control sequence even with the font mapping.
  const bool control = ch < 0x20 || ch == 0x7F || ch == 0x9B;
  if (options.glyphs == GlyphMode::Ascii || (options.glyphs == GlyphMode::Cp437 && control)) {
    const char a = Cp437ToAscii(ch);
    look.glyph = static_cast<uint8_t>(a);
    look.bytes = SingleByte(a);
  } else if (options.glyphs == GlyphMode::Cp437) {
    look.glyph = ch;
    look.bytes = SingleByte(static_cast<char>(ch));
  } else {
    look.glyph = ch;
    look.bytes = options.glyphs == GlyphMode::Locale ? LocaleGlyph(ch) : Cp437ToUtf8(ch);
  }
  const bool blank = look.glyph == ' ';
  if (options.colours == ColourMode::Colour16) {
    look.full.fg = PcToAnsi(fg);
    look.full.bg = PcToAnsi(bg);
    look.full.blink = blink;
    look.mask = blank ? Bit(kBg) : Bit(kFg) | Bit(kBg) | Bit(kBlink);
  } else if (options.colours == ColourMode::Colour8) {
    look.full.fg = PcToAnsi(fg & 7);
    look.full.bg = PcToAnsi(bg);
    look.full.bold = (fg & 8) != 0;
    look.full.blink = blink;
    look.mask = blank ? Bit(kBg) : Bit(kFg) | Bit(kBg) | Bit(kBold) | Bit(kBlink);
  } else {
    look.full.bold = (fg & 8) != 0;
    look.full.blink = blink;
    look.full.reverse = bg == 7;
    look.mask = blank ? Bit(kReverse) : Bit(kBold) | Bit(kBlink) | Bit(kReverse);
  }
  if (blank && final) look.mask = static_cast<uint8_t>(look.mask | Bit(kFg) | Bit(kBg));
  return look;
}

// The state an erase of blanks of this look is sent in, in e: the look's own colours
// and no attribute (erased cells take the colours in force, not bold, blink or
// reverse). False when no erase shows the look: not a blank, reversed, no erase, or
// colours on a terminal whose erase fills with its default colours.
bool EraseState(const Look& look, const RenderOptions& options, Sgr& e) {
  if (look.glyph != ' ' || options.erase == EraseMode::None) return false;
  e = Sgr{};
  e.fg = look.full.fg;
  e.bg = look.full.bg;
  return look.Accepts(e) && (options.erase == EraseMode::Background || (e.fg < 0 && e.bg < 0));
}

// s when the look shows right in it, else s with the fields that show set as the look
// has them (from the defaults when s is unknown).
Sgr Fit(const Sgr& s, const Look& look) {
  if (look.Accepts(s)) return s;
  Sgr t = s.unknown ? Sgr{} : s;
  for (Field f : kFields) {
    if (look.mask & Bit(f)) t.Set(f, look.full.Get(f));
  }
  return t;
}

// The state to write `look` in, coming from s: the fields that show as the look has
// them, and the free ones all kept, all the look's own or all the defaults, whichever
// makes this change plus the one `next` (the next changed cell that looks different)
// needs cheapest. A blank in other colours than its own is worth a change that costs
// no more than the one the next cell needs anyway (the screen left at the end shows
// its colours); otherwise keeping wins a tie.
Sgr Choose(const Sgr& s, const Look& look, const Look* next) {
  const bool blank = look.glyph == ' ';
  if (look.Accepts(s) && (!blank || s.fg == look.full.fg)) return s;
  const Sgr candidates[] = {Fit(s, look), look.full, Fit(Sgr{}, look)};
  Sgr best = s;
  int bestCost = 1 << 30;
  for (const Sgr& t : candidates) {
    int cost = SgrChange(s, t, nullptr);
    if (next != nullptr) cost += SgrChange(t, Fit(t, *next), nullptr);
    const bool own = blank && t.fg == look.full.fg && best.fg != look.full.fg;
    if (cost < bestCost || (cost == bestCost && own)) {
      bestCost = cost;
      best = t;
    }
  }
  return best;
}

// The cell the cursor should be shown in, or -1 when it is hidden.
int CursorTarget(const VideoMemory& video) {
  const int row = video.cursorRow();
  const int col = video.cursorCol();
  if (video.cursorShape() == CursorShape::Hidden || row < 0 || row >= kRows || col < 0 ||
      col >= kCols) {
    return -1;
  }
  return row * kCols + col;
}

const char* ShapeSequence(CursorShape shape) {
  // Blinking, like the PC's cursor; terminals have no half-height block, so a full
  // block stands in for it.
  return shape == CursorShape::Underline ? "\x1b[3 q" : "\x1b[1 q";
}

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
// The Linux console's mapping of bytes straight to the font, and back to the default.
constexpr std::string_view kFontCharset = "\x1b(U";
constexpr std::string_view kDefaultCharset = "\x1b(B";

// ---------------------------------------------------------------------------------
// Cursor moves

// Where the terminal's cursor is. col == kCols: just after a write into the last
// column, where the terminal may be waiting to wrap, so only CR and CUP are safe.
struct Cursor {
  bool known = false;
  int row = 0;
  int col = 0;
};

// ESC [ n letter, with a 1 left out.
int CsiLength(int n) { return n == 1 ? 3 : 3 + Digits(n); }

void AppendCsi(std::string& out, int n, char letter) {
  out.append("\x1b[");
  if (n > 1) AppendNumber(out, n);
  out += letter;
}

int CupLength(int row, int col) {
  if (col == 0) return row == 0 ? 3 : 3 + Digits(row + 1);
  return 4 + (row == 0 ? 0 : Digits(row + 1)) + Digits(col + 1);
}

void AppendCup(std::string& out, int row, int col) {
  out.append("\x1b[");
  if (row > 0) AppendNumber(out, row + 1);
  if (col > 0) {
    out += ';';
    AppendNumber(out, col + 1);
  }
  out += 'H';
}

// The shortest move of the cursor to (row, col): nothing, CR, CUF, CR + CUF, BS, CUB
// or CUP. Appends it to out when given; returns its length.
int Move(const Cursor& from, int row, int col, std::string* out) {
  if (from.known && from.row == row && from.col == col) return 0;
  enum { kCup, kCr, kCuf, kCrCuf, kBs, kCub } best = kCup;
  int cost = CupLength(row, col);
  auto consider = [&](decltype(best) how, int length) {
    if (length < cost) {
      best = how;
      cost = length;
    }
  };
  if (from.known && from.row == row) {
    if (col == 0) consider(kCr, 1);
    // from.col < col also means the cursor is not waiting to wrap.
    if (from.col < col) consider(kCuf, CsiLength(col - from.col));
    if (col > 0) consider(kCrCuf, 1 + CsiLength(col));
    if (from.col > col && from.col < kCols) {
      consider(kBs, from.col - col);
      consider(kCub, CsiLength(from.col - col));
    }
  }
  if (out != nullptr) {
    switch (best) {
      case kCup: AppendCup(*out, row, col); break;
      case kCr: *out += '\r'; break;
      case kCuf: AppendCsi(*out, col - from.col, 'C'); break;
      case kCrCuf:
        *out += '\r';
        AppendCsi(*out, col, 'C');
        break;
      case kBs: out->append(static_cast<size_t>(from.col - col), '\b'); break;
      case kCub: AppendCsi(*out, from.col - col, 'D'); break;
    }
  }
  return cost;
}

// What the terminal shows in one cell.
struct Shown {
  bool known = false;  // painted since the renderer last lost track
  uint8_t glyph = 0;
  Sgr sgr;             // the colours it was written or erased in
  Cell source;         // the video cell it was made right for
};

// The bytes of one frame and what they leave on the terminal.
struct Plan {
  struct Write {
    int cell;
    Shown shown;
  };
  std::string out;
  std::vector<Write> writes;
  Sgr sgr;
  Cursor cursor;

  void Reset(const Sgr& s, const Cursor& c) {
    out.clear();
    writes.clear();
    sgr = s;
    cursor = c;
  }
};

}  // namespace

char Cp437ToAscii(uint8_t ch) {
  if (ch < 0x20) return kAsciiLow[ch];
  if (ch < 0x7F) return static_cast<char>(ch);
  if (ch == 0x7F) return '^';  // the house
  return kAsciiHigh[ch - 0x80];
}

// ---------------------------------------------------------------------------------
// The frame pass
//
// The changed cells are written row by row, left to right, each in the colours in
// force when it shows right in them, else in a state chosen for it and the next
// changed cell. Before each the cursor gets there by the cheapest of a move and
// rewriting up to kRewriteWindow cells before it that show right in the colours in
// force (from where the cursor is, or after a CR or a shorter CUP). A run of changed
// blanks is erased (ECH) when that is shorter. When the first changed cell does not
// show right in the colours in force but the first of a later row does, that row is
// also tried first (a menu bar moved down: the new bar is in the colours the last
// frame ended in) and the shorter frame is sent.

struct Renderer::State {
  std::array<Shown, kCells> shown;
  Sgr sgr = Sgr::Unknown();
  Cursor cursor;
  int8_t visible = -1;  // cursor visibility: -1 unknown, 0 hidden, 1 shown
  int8_t shape = -1;    // cursor shape sent: -1 unknown, else a CursorShape
  bool charsetSent = false;  // the font mapping of GlyphMode::Cp437 is in force
  bool shapeSent = false;  // a shape was sent since the terminal's own was last restored
  uint64_t version = 0;  // the video memory's version last rendered, 0 none

  // One frame's scratch: the changed cells in screen order, the same in the other
  // order tried, for each the next one that looks different, and the two plans.
  struct Change {
    int cell;
    Look look;
  };
  const VideoMemory* video = nullptr;
  RenderOptions options;
  bool final = false;
  std::array<bool, kCells> changed{};
  std::vector<Change> order, otherOrder;
  std::vector<size_t> unlike;
  Plan plan, other;

  bool Touched(int i) const { return video->Touched(0, i / kCols, i % kCols); }
  Cell CellAt(int i) const { return video->At(0, i / kCols, i % kCols); }
  // Screens are mostly runs of one cell (the background's pattern, blanks): the last
  // look made is kept for the next cell that is the same.
  Look LookOf(Cell cell) const {
    if (!lastValid || !(cell == lastCell)) {
      lastLook = MakeLook(cell, options, final);
      lastCell = cell;
      lastValid = true;
    }
    return lastLook;
  }
  Look LookAt(int i) const { return LookOf(CellAt(i)); }
  mutable Cell lastCell;
  mutable Look lastLook;
  mutable bool lastValid = false;

  void Write(Plan& p, int i, const Look& look) const {
    p.out.append(look.bytes);
    p.writes.push_back({i, Shown{true, look.glyph, p.sgr, CellAt(i)}});
    p.cursor = Cursor{true, i / kCols, i % kCols + 1};
  }

  // Brings the cursor to cell x the cheapest way, rewriting cells on the way.
  void Arrive(Plan& p, int x) const {
    const int row = x / kCols;
    int best = Move(p.cursor, row, x % kCols, nullptr);
    int land = x;
    int rewrite = 0;
    for (int l = x - 1; l >= std::max(row * kCols, x - kRewriteWindow) && rewrite < best; --l) {
      if (!Touched(l)) break;
      const Look look = LookAt(l);
      if (!look.Accepts(p.sgr)) break;
      rewrite += static_cast<int>(look.bytes.size());
      const int cost = Move(p.cursor, row, l % kCols, nullptr) + rewrite;
      if (cost < best) {
        best = cost;
        land = l;
      }
    }
    Move(p.cursor, row, land % kCols, &p.out);
    p.cursor = Cursor{true, row, land % kCols};
    for (int l = land; l < x; ++l) Write(p, l, LookAt(l));
  }

  // Erases the blanks from changes[k] on when that is shorter than writing them;
  // then k is the last change erased. `next`: the next change that looks different.
  bool TryErase(Plan& p, const std::vector<Change>& changes, const Look* next, size_t& k) const {
    const int x = changes[k].cell;
    Sgr e;
    if (!EraseState(changes[k].look, options, e)) return false;
    int y = x;
    while ((y + 1) % kCols != 0 && Touched(y + 1)) {
      const Look look = LookAt(y + 1);
      if (look.glyph != ' ' || !look.Accepts(e)) break;
      ++y;
    }
    while (y > x && !changed[y]) --y;
    // The last column is written, not erased: tmux forgets the colours of erased
    // cells past the last written one of a line.
    if ((y + 1) % kCols == 0) --y;
    if (y <= x) return false;
    size_t last = k;
    while (last + 1 < changes.size() && changes[last + 1].cell > x && changes[last + 1].cell <= y) ++last;
    // An erase leaves the cursor at x: the next change on the row is further away.
    const int row = x / kCols;
    int further = 0;
    if (last + 1 < changes.size() && changes[last + 1].cell / kCols == row) {
      const int z = changes[last + 1].cell % kCols;
      further = Move(Cursor{true, row, x % kCols}, row, z, nullptr) -
                Move(Cursor{true, row, y % kCols + 1}, row, z, nullptr);
    }
    const int n = y - x + 1;
    const Sgr w = Choose(p.sgr, changes[k].look, next);
    if (SgrChange(p.sgr, e, nullptr) + CsiLength(n) + further >= SgrChange(p.sgr, w, nullptr) + n) {
      return false;
    }
    SgrChange(p.sgr, e, &p.out);
    p.sgr = e;
    AppendCsi(p.out, n, 'X');
    for (int i = x; i <= y; ++i) p.writes.push_back({i, Shown{true, ' ', e, CellAt(i)}});
    k = last;
    return true;
  }

  // Plans writing the changes in this order, then the move to the cursor's cell.
  void Walk(Plan& p, const std::vector<Change>& changes, int target) {
    unlike.resize(changes.size());
    for (size_t k = changes.size(); k-- > 0;) {
      const size_t n = k + 1;
      const bool same = n < changes.size() && changes[n].look.mask == changes[k].look.mask &&
                        changes[n].look.full == changes[k].look.full;
      unlike[k] = same ? unlike[n] : n;
    }
    for (size_t k = 0; k < changes.size(); ++k) {
      // The common case, a glyph right where the cursor stands in the colours in
      // force: no move, no erase and no colour change can do better than writing it.
      const Change& c = changes[k];
      const bool here = p.cursor.known && p.cursor.col < kCols && p.cursor.row * kCols + p.cursor.col == c.cell;
      if (here && c.look.glyph != ' ' && c.look.Accepts(p.sgr)) {
        Write(p, c.cell, c.look);
        continue;
      }
      Arrive(p, changes[k].cell);
      const Look* next = unlike[k] < changes.size() ? &changes[unlike[k]].look : nullptr;
      if (TryErase(p, changes, next, k)) continue;
      const Sgr to = Choose(p.sgr, changes[k].look, next);
      SgrChange(p.sgr, to, &p.out);
      p.sgr = to;
      Write(p, changes[k].cell, changes[k].look);
    }
    if (target >= 0) Arrive(p, target);
  }

  // Plans the frame in screen order and, when its first change does not show right in
  // the colours in force but the first of a later row does, with that row first.
  const Plan& Best(int target) {
    plan.Reset(sgr, cursor);
    Walk(plan, order, target);
    if (order.empty() || sgr.unknown || order[0].look.Accepts(sgr)) return plan;
    size_t first = 1;
    while (first < order.size() && (order[first].cell / kCols == order[first - 1].cell / kCols ||
                                    !order[first].look.Accepts(sgr))) {
      ++first;
    }
    if (first == order.size()) return plan;
    size_t end = first;
    while (end < order.size() && order[end].cell / kCols == order[first].cell / kCols) ++end;
    otherOrder = order;
    std::rotate(otherOrder.begin(), otherOrder.begin() + static_cast<long>(first),
                otherOrder.begin() + static_cast<long>(end));
    other.Reset(sgr, cursor);
    Walk(other, otherOrder, target);
    return other.out.size() < plan.out.size() ? other : plan;
  }
};

// ---------------------------------------------------------------------------------
// Renderer

Renderer::Renderer(RenderOptions options)
    : options_(options), state_(std::make_unique<State>()) {
  State& s = *state_;
  // Room for a whole screen once, so that no frame grows them piece by piece.
  s.order.reserve(kCells);
  s.unlike.reserve(kCells);
  s.plan.writes.reserve(kCells);
  s.plan.out.reserve(8192);
  Invalidate();
}

Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

void Renderer::Invalidate() {
  State& s = *state_;
  for (Shown& c : s.shown) c.known = false;
  s.charsetSent = false;
  s.visible = -1;
  s.shape = -1;
  ForgetColoursAndCursor();
}

void Renderer::ForgetColoursAndCursor() {
  state_->sgr = Sgr::Unknown();
  state_->cursor = Cursor{};
  state_->version = 0;
}

void Renderer::Paint(const VideoMemory& video, int target, bool final, std::string& out) {
  State& s = *state_;
  s.video = &video;
  s.options = options_;
  s.final = final;
  s.order.clear();
  s.lastValid = false;  // the options or `final` may differ from the last frame's
  for (int i = 0; i < kCells; ++i) {
    if (!s.Touched(i)) continue;
    Shown& shown = s.shown[i];
    const Cell cell = s.CellAt(i);
    if (shown.known && shown.source == cell && !final) continue;
    const Look look = s.LookOf(cell);
    if (shown.known && shown.glyph == look.glyph && look.Accepts(shown.sgr)) {
      shown.source = cell;
      continue;
    }
    s.changed[i] = true;
    s.order.push_back({i, look});
  }
  const Plan& plan = s.Best(target);
  out.append(plan.out);
  for (const Plan::Write& w : plan.writes) s.shown[w.cell] = w.shown;
  for (const State::Change& c : s.order) s.changed[c.cell] = false;
  s.sgr = plan.sgr;
  s.cursor = plan.cursor;
}

void Renderer::Render(const VideoMemory& video, std::string& out) {
  State& s = *state_;
  if (s.version != 0 && video.version() == s.version) return;  // nothing changed
  if (options_.glyphs == GlyphMode::Cp437 && !s.charsetSent) {
    out.append(kFontCharset);
    s.charsetSent = true;
  }
  const int target = CursorTarget(video);
  if (target < 0 && s.visible != 0) {  // hide it before drawing
    out.append(kHideCursor);
    s.visible = 0;
  }
  Paint(video, target, false, out);
  if (target >= 0) {
    const auto shape = static_cast<int8_t>(video.cursorShape());
    if (s.shape != shape) {
      out.append(ShapeSequence(video.cursorShape()));
      s.shape = shape;
      s.shapeSent = true;
    }
    if (s.visible != 1) {
      out.append(kShowCursor);
      s.visible = 1;
    }
  }
  s.version = video.version();
}

bool Renderer::shapeSent() const { return state_->shapeSent; }

void Renderer::Leave(const VideoMemory& video, std::string& out) {
  State& s = *state_;
  // Only over a screen that shows `video` (not, say, behind a notice the caller drew).
  if (s.version != 0 && s.version == video.version()) Paint(video, -1, true, out);
  out.append("\x1b[m");
  s.sgr = Sgr{};
  const int row = std::clamp(video.cursorRow(), 0, kRows - 1);
  const int col = std::clamp(video.cursorCol(), 0, kCols - 1);
  Move(s.cursor, row, col, &out);
  s.cursor = Cursor{true, row, col};
  if (s.shapeSent) {  // the terminal's own shape
    out.append("\x1b[");
    out.append(1, static_cast<char>('0' + restoreShape_));
    out.append(" q");
  }
  s.shapeSent = false;
  s.shape = -1;
  out.append(kShowCursor);
  s.visible = 1;
  if (s.charsetSent) out.append(kDefaultCharset);
  s.charsetSent = false;
  s.version = 0;
}

}  // namespace velomar
