#include "terminal/renderer.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <vector>

#include "pc/cp437.h"
#include "terminal/locale_charset.h"

namespace velomar {
namespace {

constexpr int kRows = VideoMemory::kRows;
constexpr int kCols = VideoMemory::kCols;

// How many unchanged cells before a changed one are worth rewriting instead of moving
// over: no move costs more than 8 bytes (ESC[25;80H) and a rewritten cell at least 1.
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
struct ByteTable {
  std::array<char, 256> bytes{};
  ByteTable() {
    for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  }
};

std::string_view SingleByte(char c) {
  static const ByteTable table;
  return {&table.bytes[static_cast<uint8_t>(c)], 1};
}

// ---------------------------------------------------------------------------------
// Colours and attributes

// The SGR attributes the renderer sets, in the order they are sent.
enum Field : uint8_t { kFg = 1, kBg = 2, kBold = 4, kBlink = 8, kReverse = 16 };
constexpr Field kFields[] = {kFg, kBg, kBold, kBlink, kReverse};

int DefaultValue(Field f) { return f == kFg || f == kBg ? -1 : 0; }

// A terminal's SGR state as far as the renderer uses it.
struct Sgr {
  int8_t fg = -1;  // ANSI colour 0-15, -1 the terminal's default
  int8_t bg = -1;  // ANSI colour 0-7, -1 the terminal's default
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool unknown = false;  // nothing known: the next change must start with a reset
  friend bool operator==(const Sgr&, const Sgr&) = default;

  int Get(Field f) const {
    switch (f) {
      case kFg: return fg;
      case kBg: return bg;
      case kBold: return bold;
      case kBlink: return blink;
      case kReverse: return reverse;
    }
    return 0;
  }
  void Set(Field f, int v) {
    switch (f) {
      case kFg: fg = static_cast<int8_t>(v); break;
      case kBg: bg = static_cast<int8_t>(v); break;
      case kBold: bold = v != 0; break;
      case kBlink: blink = v != 0; break;
      case kReverse: reverse = v != 0; break;
    }
  }
  uint16_t Pack() const {
    return static_cast<uint16_t>((fg + 1) | (bg + 1) << 5 | bold << 9 | blink << 10 |
                                 reverse << 11 | unknown << 12);
  }
  static Sgr Unpack(uint16_t p) {
    Sgr s;
    s.fg = static_cast<int8_t>((p & 31) - 1);
    s.bg = static_cast<int8_t>(((p >> 5) & 15) - 1);
    s.bold = p >> 9 & 1;
    s.blink = p >> 10 & 1;
    s.reverse = p >> 11 & 1;
    s.unknown = p >> 12 & 1;
    return s;
  }
  static Sgr Unknown() {
    Sgr s;
    s.unknown = true;
    return s;
  }
};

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
  int diffLength = INT_MAX;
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
struct Look {
  std::string_view bytes;  // what is written for it
  uint8_t glyph = ' ';     // equal glyphs look the same
  uint8_t mask = 0;        // the fields that show
  Sgr full;                // every field as the cell's attribute has it

  bool Accepts(const Sgr& s) const {
    if (s.unknown) return false;
    for (Field f : kFields) {
      if ((mask & f) && s.Get(f) != full.Get(f)) return false;
    }
    return true;
  }
  // Equal keys look the same on the terminal.
  uint32_t Key() const {
    Sgr shown;
    for (Field f : kFields) {
      if (mask & f) shown.Set(f, full.Get(f));
    }
    return glyph | static_cast<uint32_t>(shown.Pack()) << 8 | static_cast<uint32_t>(mask) << 24;
  }
};

Look MakeLook(Cell cell, const RenderOptions& options) {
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
    look.mask = blank ? kBg : kFg | kBg | kBlink;
  } else if (options.colours == ColourMode::Colour8) {
    look.full.fg = PcToAnsi(fg & 7);
    look.full.bg = PcToAnsi(bg);
    look.full.bold = (fg & 8) != 0;
    look.full.blink = blink;
    look.mask = blank ? kBg : kFg | kBg | kBold | kBlink;
  } else {
    look.full.bold = (fg & 8) != 0;
    look.full.blink = blink;
    look.full.reverse = bg == 7;
    look.mask = blank ? kReverse : kBold | kBlink | kReverse;
  }
  return look;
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
// The Linux console's mapping of bytes straight to the font, and back to the default.
constexpr std::string_view kFontCharset = "\x1b(U";
constexpr std::string_view kDefaultCharset = "\x1b(B";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// ---------------------------------------------------------------------------------
// Cursor moves

// Where the terminal's cursor is. col == kCols: just after a write into the last
// column, where the terminal may be waiting to wrap, so only CR and CUP are safe.
struct Cursor {
  bool known = false;
  int row = 0;
  int col = 0;
};

int CupLength(int row, int col) {
  if (col == 0) return row == 0 ? 3 : 3 + Digits(row + 1);
  return 4 + (row == 0 ? 0 : Digits(row + 1)) + Digits(col + 1);
}

int CufLength(int n) { return n == 1 ? 3 : 3 + Digits(n); }

void AppendCup(std::string& out, int row, int col) {
  out.append("\x1b[");
  if (row > 0) AppendNumber(out, row + 1);
  if (col > 0) {
    out += ';';
    AppendNumber(out, col + 1);
  }
  out += 'H';
}

void AppendCuf(std::string& out, int n) {
  out.append("\x1b[");
  if (n > 1) AppendNumber(out, n);
  out += 'C';
}

// The shortest move of the cursor to (row, col): nothing, CR, CUF, CR + CUF or CUP.
// Appends it to out when given; returns its length.
int Move(const Cursor& from, int row, int col, std::string* out) {
  if (from.known && from.row == row && from.col == col) return 0;
  enum { kCup, kCr, kCuf, kCrCuf } best = kCup;
  int cost = CupLength(row, col);
  if (from.known && from.row == row) {
    if (col == 0) {
      best = kCr;
      cost = 1;
    } else {
      // from.col < col also means the cursor is not waiting to wrap.
      if (from.col < col && CufLength(col - from.col) < cost) {
        best = kCuf;
        cost = CufLength(col - from.col);
      }
      if (1 + CufLength(col) < cost) {
        best = kCrCuf;
        cost = 1 + CufLength(col);
      }
    }
  }
  if (out != nullptr) {
    switch (best) {
      case kCup: AppendCup(*out, row, col); break;
      case kCr: *out += '\r'; break;
      case kCuf: AppendCuf(*out, col - from.col); break;
      case kCrCuf:
        *out += '\r';
        AppendCuf(*out, col);
        break;
    }
  }
  return cost;
}

// The SGR states worth being in when writing a cell from state s: s itself when the
// cell shows right in it; otherwise every field that shows set to the cell's value and
// each free field either kept, set to the cell's own value or to the default (keeping
// is cheapest now, the others can save a change at a later cell).
constexpr int kMaxNextStates = 243;  // 3 choices for each of the 5 fields
int NextStates(const Sgr& s, const Look& look, std::array<Sgr, kMaxNextStates>& states) {
  if (look.Accepts(s)) {
    states[0] = s;
    return 1;
  }
  std::array<std::array<int, 3>, 5> values{};
  std::array<int, 5> counts{};
  for (int k = 0; k < 5; ++k) {
    const Field f = kFields[k];
    auto add = [&](int v) {
      for (int j = 0; j < counts[k]; ++j) {
        if (values[k][j] == v) return;
      }
      values[k][counts[k]++] = v;
    };
    if (look.mask & f) {
      add(look.full.Get(f));
    } else {
      if (!s.unknown) add(s.Get(f));
      add(look.full.Get(f));
      add(DefaultValue(f));
    }
  }
  int n = 0;
  std::array<int, 5> pick{};
  while (true) {
    Sgr t;
    for (int k = 0; k < 5; ++k) t.Set(kFields[k], values[k][pick[k]]);
    states[n++] = t;
    int k = 0;
    while (k < 5 && ++pick[k] == counts[k]) pick[k++] = 0;
    if (k == 5) break;
  }
  return n;
}

// A plan step: the cell last written and the SGR state it was written in.
struct Node {
  Sgr sgr;
  int cost;
  int prev;  // the step before, 0 the start
  int cell;  // -1 for the start
  int next;  // the next step ending in the same cell
};

}  // namespace

char Cp437ToAscii(uint8_t ch) {
  if (ch < 0x20) return kAsciiLow[ch];
  if (ch < 0x7F) return static_cast<char>(ch);
  if (ch == 0x7F) return '^';  // the house
  return kAsciiHigh[ch - 0x80];
}

// ---------------------------------------------------------------------------------
// The frame planner
//
// A frame is a walk through the cells in screen order that writes every changed cell
// and may also write unchanged ones (when that is cheaper than moving over them). A
// step is "write cell x next": it costs the move from where the last write left the
// cursor, the SGR change into a state that shows x right and x's glyph bytes. The
// cheapest walk is a shortest path over (cell written, SGR state) nodes, ending with
// the move to where the cursor is shown.

struct Renderer::Work {
  std::array<Look, kCells> look;
  std::array<bool, kCells> touched{};
  std::array<bool, kCells> dirty{};
  std::array<int, kCells + 1> nextDirty{};  // the first changed cell at or after each
  std::array<int, kCells> head{};           // the first node ending in each cell
  std::array<int, kCells> stamp{};          // marks candidates already taken
  int generation = 0;
  int startAt = -1;  // the cell the cursor is in before the frame, -1 unknown
  std::vector<Node> nodes;
  std::vector<int> candidates;
  std::vector<int> order;
  std::vector<int> kept;
  std::vector<int> path;
  std::array<Sgr, kMaxNextStates> states;
  int bestEndCost = INT_MAX;
  int bestEnd = 0;

  void Relax(int cell, const Sgr& sgr, int cost, int prev) {
    for (int n = head[cell]; n >= 0; n = nodes[n].next) {
      if (nodes[n].sgr == sgr) {
        if (cost < nodes[n].cost) {
          nodes[n].cost = cost;
          nodes[n].prev = prev;
        }
        return;
      }
    }
    nodes.push_back(Node{sgr, cost, prev, cell, head[cell]});
    head[cell] = static_cast<int>(nodes.size()) - 1;
  }

  // The steps out of node ni, whose last write left the cursor at `cursor`.
  void Expand(int ni, const Cursor& cursor, int target) {
    const Sgr sgr = nodes[ni].sgr;
    const int cost = nodes[ni].cost;
    const int last = nodes[ni].cell;
    const int changed = nextDirty[last + 1];
    const bool toChanged = changed < kCells;
    // The next place the walk must get to: the next changed cell, else the cursor.
    const int goal = toChanged ? changed : target;
    if (!toChanged) {
      const int end = goal < 0 ? cost : cost + Move(cursor, goal / kCols, goal % kCols, nullptr);
      if (end < bestEndCost) {
        bestEndCost = end;
        bestEnd = ni;
      }
      if (goal < 0) return;
    }
    // Unchanged cells worth writing on the way to the goal (rewriting more than
    // kRewriteWindow of them in a row never beats a move): the next one when the goal
    // is that near; the first ones of the goal's row when the goal is near its start
    // (CR or ESC[nH and a few cells beat a longer move); for the start, the few from
    // where the cursor already is.
    ++generation;
    candidates.clear();
    auto consider = [&](int x) {
      if (x > last && x < goal && touched[x] && stamp[x] != generation) {
        stamp[x] = generation;
        candidates.push_back(x);
      }
    };
    const int next = last + 1;
    const bool nearStart = startAt >= 0 && next >= startAt && next <= startAt + kRewriteWindow;
    if (next >= goal - kRewriteWindow || nearStart) consider(next);
    const int rowStart = goal - goal % kCols;
    if (goal - rowStart <= kRewriteWindow) {
      for (int x = rowStart; x < goal; ++x) consider(x);
    }
    if (last < 0 && startAt >= 0) {
      for (int x = startAt; x <= startAt + kRewriteWindow; ++x) consider(x);
    }
    if (toChanged) candidates.push_back(changed);

    for (int x : candidates) {
      const int move = Move(cursor, x / kCols, x % kCols, nullptr);
      const Look& l = look[x];
      const int glyph = static_cast<int>(l.bytes.size());
      const int n = NextStates(sgr, l, states);
      for (int k = 0; k < n; ++k) {
        Relax(x, states[k], cost + move + SgrChange(sgr, states[k], nullptr) + glyph, ni);
      }
    }
  }

  // Finds the cheapest walk; returns its last node (0: nothing to write).
  int Plan(const Sgr& start, const Cursor& cursor, int target) {
    nodes.clear();
    head.fill(-1);
    bestEndCost = INT_MAX;
    bestEnd = 0;
    startAt = cursor.known && cursor.col < kCols ? cursor.row * kCols + cursor.col : -1;
    nodes.push_back(Node{start, 0, -1, -1, -1});
    Expand(0, cursor, target);
    for (int cell = 0; cell < kCells; ++cell) {
      if (head[cell] < 0) continue;
      // A state is not worth going on from when a cheaper one here can switch to it
      // for no more than the difference.
      order.clear();
      for (int n = head[cell]; n >= 0; n = nodes[n].next) order.push_back(n);
      std::stable_sort(order.begin(), order.end(),
                [&](int a, int b) { return nodes[a].cost < nodes[b].cost; });
      kept.clear();
      for (int n : order) {
        const bool dominated = std::any_of(kept.begin(), kept.end(), [&](int k) {
          return nodes[k].cost + SgrChange(nodes[k].sgr, nodes[n].sgr, nullptr) <= nodes[n].cost;
        });
        if (!dominated) kept.push_back(n);
      }
      const Cursor after{true, cell / kCols, cell % kCols + 1};
      for (int n : kept) Expand(n, after, target);
    }
    return bestEnd;
  }
};

// ---------------------------------------------------------------------------------
// Renderer

Renderer::Renderer(RenderOptions options) : options_(options), work_(std::make_unique<Work>()) {
  Invalidate();
}

Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

void Renderer::Invalidate() {
  charsetSent_ = false;
  known_.fill(false);
  sgr_ = Sgr::Unknown().Pack();
  cursorKnown_ = false;
  visible_ = -1;
  shape_ = -1;
}

void Renderer::ForgetColoursAndCursor() {
  sgr_ = Sgr::Unknown().Pack();
  cursorKnown_ = false;
}

void Renderer::Render(const VideoMemory& video, std::string& out) {
  Work& w = *work_;
  for (int i = 0; i < kCells; ++i) {
    const int row = i / kCols;
    const int col = i % kCols;
    w.touched[i] = video.Touched(0, row, col);
    w.dirty[i] = false;
    if (!w.touched[i]) continue;
    w.look[i] = MakeLook(video.At(0, row, col), options_);
    w.dirty[i] = !known_[i] || shown_[i] != w.look[i].Key();
  }
  w.nextDirty[kCells] = kCells;
  for (int i = kCells - 1; i >= 0; --i) w.nextDirty[i] = w.dirty[i] ? i : w.nextDirty[i + 1];

  if (options_.glyphs == GlyphMode::Cp437 && !charsetSent_) {
    out.append(kFontCharset);
    charsetSent_ = true;
  }
  const int target = CursorTarget(video);
  if (target < 0 && visible_ != 0) {  // hide it before drawing
    out.append(kHideCursor);
    visible_ = 0;
  }

  Sgr sgr = Sgr::Unpack(sgr_);
  Cursor cursor{cursorKnown_, cursorRow_, cursorCol_};
  const int end = w.Plan(sgr, cursor, target);
  w.path.clear();
  for (int n = end; n > 0; n = w.nodes[n].prev) w.path.push_back(n);
  std::reverse(w.path.begin(), w.path.end());
  for (int n : w.path) {
    const Node& node = w.nodes[n];
    const int row = node.cell / kCols;
    const int col = node.cell % kCols;
    Move(cursor, row, col, &out);
    SgrChange(sgr, node.sgr, &out);
    const Look& look = w.look[node.cell];
    out.append(look.bytes);
    known_[node.cell] = true;
    shown_[node.cell] = look.Key();
    sgr = node.sgr;
    cursor = Cursor{true, row, col + 1};
  }
  sgr_ = sgr.Pack();

  if (target >= 0) {
    Move(cursor, target / kCols, target % kCols, &out);
    cursor = Cursor{true, target / kCols, target % kCols};
    const auto shape = static_cast<int8_t>(video.cursorShape());
    if (shape_ != shape) {
      out.append(ShapeSequence(video.cursorShape()));
      shape_ = shape;
      shapeSent_ = true;
    }
    if (visible_ != 1) {
      out.append(kShowCursor);
      visible_ = 1;
    }
  }
  cursorKnown_ = cursor.known;
  cursorRow_ = cursor.row;
  cursorCol_ = cursor.col;
}

void Renderer::Leave(const VideoMemory& video, std::string& out) {
  out.append("\x1b[m");
  sgr_ = Sgr{}.Pack();
  const int row = std::clamp(video.cursorRow(), 0, kRows - 1);
  const int col = std::clamp(video.cursorCol(), 0, kCols - 1);
  Move(Cursor{cursorKnown_, cursorRow_, cursorCol_}, row, col, &out);
  cursorKnown_ = true;
  cursorRow_ = row;
  cursorCol_ = col;
  if (shapeSent_) out.append("\x1b[0 q");  // the terminal's own shape
  shapeSent_ = false;
  shape_ = -1;
  out.append(kShowCursor);
  visible_ = 1;
  if (charsetSent_) out.append(kDefaultCharset);
  charsetSent_ = false;
}

// ---------------------------------------------------------------------------------
// The lower bound

namespace {

// The least any walk can spend between leaving the cursor at `from` and writing into
// cell `target` (or, for the final cursor, being in it): on moves plus unchanged cells
// rewritten on the way. Whatever the walk does, its last move lands somewhere on the
// target's row and the cells from there to the target are written:
//   - a last CUP landing in column x costs CUP(x) plus cells x..target-1 (a walk from
//     another row or an unknown place needs a CUP, and a CR or CUF after it costs at
//     least as much as a CUP straight to where they land);
//   - from the same row, a last CR costs 1 plus cells 0..target-1, and no move at all
//     the cells from the cursor to the target. A last CUF comes either after other
//     moves (at least 1 + 3 bytes) or after rewriting cells from the cursor on, which
//     costs at least what one CUF over them would (a cell is 1 byte at least, a CUF
//     grows by at most 1 from one length to a longer one).
int ArriveBound(const Cursor& from, int target, const std::vector<Look>& look,
                const std::vector<bool>& touched) {
  const int row = target / kCols;
  const int col = target % kCols;
  if (from.known && from.row == row && from.col == col) return 0;
  auto rewrite = [&](int a, int b) {  // cells a..b-1 of the row, or INT_MAX
    int bytes = 0;
    for (int x = a; x < b; ++x) {
      if (!touched[row * kCols + x]) return INT_MAX;
      bytes += static_cast<int>(look[row * kCols + x].bytes.size());
    }
    return bytes;
  };
  int best = INT_MAX;
  int bytes = 0;
  for (int x = col; x >= 0; --x) {
    if (x < col) {
      if (!touched[row * kCols + x]) break;
      bytes += static_cast<int>(look[row * kCols + x].bytes.size());
    }
    best = std::min(best, CupLength(row, x) + bytes);
  }
  if (from.known && from.row == row) {
    if (col > 0) best = std::min(best, from.col < col ? std::min(CufLength(col - from.col), 4) : 4);
    const int fromStart = rewrite(0, col);
    if (fromStart != INT_MAX) best = std::min(best, 1 + fromStart);
    if (from.col < col) best = std::min(best, rewrite(from.col, col));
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
size_t ColourBound(const std::vector<int>& changed, const std::vector<Look>& look,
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
  for (Field f : kFields) {
    int lastIndex = -1;
    int lastValue = 0;
    for (int k = 0; k < n; ++k) {
      const Look& l = look[changed[k]];
      if (!(l.mask & f)) continue;
      const int v = l.full.Get(f);
      const bool first = lastIndex < 0;
      if ((first && unknownStart) || (!first && v != lastValue)) {
        const bool toDefault = v == DefaultValue(f);
        intervals.push_back({first ? 0 : lastIndex + 1, k, toDefault});
        if (!toDefault) {
          ++params;
          paramBytes += static_cast<size_t>(Digits(ParamCode(f, v)));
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
  return std::max(3 * sequences + paramBytes,
                  2 * sequences + withDefault + paramBytes + params);
}

}  // namespace

size_t Renderer::LowerBound(const VideoMemory* from, const VideoMemory& to,
                            RenderOptions options) {
  std::vector<Look> look(kCells);
  std::vector<bool> touched(kCells);
  std::vector<int> changed;
  for (int i = 0; i < kCells; ++i) {
    const int row = i / kCols;
    const int col = i % kCols;
    touched[i] = to.Touched(0, row, col);
    if (!touched[i]) continue;
    look[i] = MakeLook(to.At(0, row, col), options);
    if (from == nullptr || !from->Touched(0, row, col) ||
        MakeLook(from->At(0, row, col), options).Key() != look[i].Key()) {
      changed.push_back(i);
    }
  }

  size_t total = 0;
  const int target = CursorTarget(to);
  const int fromTarget = from != nullptr ? CursorTarget(*from) : -1;
  if (target >= 0) {
    if (from == nullptr) {
      total += kShowCursor.size() + 5;
    } else if (fromTarget < 0) {
      total += kShowCursor.size();
    } else if (from->cursorShape() != to.cursorShape()) {
      total += 5;
    }
  } else if (from == nullptr || fromTarget >= 0) {
    total += kHideCursor.size();
  }

  // Before the frame the cursor is unknown (no `from`), where `from` shows it, or
  // anywhere (free).
  const bool free = from != nullptr && fromTarget < 0;
  const Cursor start = fromTarget >= 0 ? Cursor{true, fromTarget / kCols, fromTarget % kCols}
                                       : Cursor{};
  auto arrive = [&](const Cursor& c, int cell) {
    return static_cast<size_t>(ArriveBound(c, cell, look, touched));
  };
  for (size_t k = 0; k < changed.size(); ++k) {
    const int i = changed[k];
    total += look[i].bytes.size();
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

}  // namespace velomar
