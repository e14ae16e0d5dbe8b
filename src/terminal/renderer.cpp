#include "terminal/renderer.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/cell_look.h"
#include "terminal/cursor_moves.h"
#include "terminal/sgr.h"

namespace velomar {
namespace {

constexpr int kRows = VideoMemory::kRows;
constexpr int kCols = VideoMemory::kCols;
constexpr int kCells = kRows * kCols;

// How far back from a changed cell the pass looks for a place to land and rewrite
// from: no move costs more than 8 bytes (ESC[25;80H) and a rewritten cell at least 1.
constexpr int kRewriteWindow = 8;

// What the terminal shows in one cell.
struct Shown {
  Sgr sgr;      // the colours it was written or erased in
  Cell source;  // the video cell it was made right for
  bool known = false;  // painted since the renderer last lost track
  uint8_t glyph = 0;
};

// The bytes of one frame and what they leave on the terminal: the cells written (or
// erased) one after the other in one state, as runs.
struct Plan {
  struct Run {
    Sgr sgr;
    int first;
    int last;
    bool erased;
  };
  std::string out;
  std::vector<Run> runs;
  Sgr sgr;
  Cursor cursor;

  void Reset(const Sgr& s, const Cursor& c) {
    out.clear();
    runs.clear();
    sgr = s;
    cursor = c;
  }
  // Cells first to last were written in the state in force.
  void Wrote(int first, int last) {
    if (!runs.empty() && !runs.back().erased && runs.back().last + 1 == first && runs.back().sgr == sgr) {
      runs.back().last = last;
    } else {
      runs.push_back({sgr, first, last, false});
    }
  }
};

// Touched cells of one row, one after the other, that are all the same, so they look
// the same. look: the number of their look in the frame's looks plus one (0: not
// made yet).
struct Span {
  int first;
  int last;
  uint16_t look;
};

// Cells of one span, one after the other, that do not show right.
struct Change {
  int first;
  int last;
};

// Where the frame pass stands: at cell `cell` of change `change`.
struct At {
  size_t change;
  int cell;
};

// Appends a look's text n times: a run of one-byte glyphs in one append, else room
// for the run made once and the bytes copied in (an append per cell costs far more).
void AppendTimes(std::string& out, const Look& look, int n) {
  if (look.size == 1) {
    if (n == 1) {
      out += look.bytes[0];  // a letter of a word: far cheaper than an append of n
    } else {
      out.append(static_cast<size_t>(n), look.bytes[0]);
    }
    return;
  }
  const std::string_view text = look.text();
  const size_t at = out.size();
  out.resize(at + text.size() * static_cast<size_t>(n));
  char* to = out.data() + at;
  for (int k = 0; k < n; ++k) {  // byte by byte: a loop over one to three bytes costs more
    *to++ = text[0];
    if (text.size() > 1) *to++ = text[1];
    if (text.size() > 2) *to++ = text[2];
  }
}

}  // namespace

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
  // What the terminal shows.
  std::array<Shown, kCells> shown;
  Sgr sgr = Sgr::Unknown();
  Cursor cursor;
  int8_t visible = -1;  // cursor visibility: -1 unknown, 0 hidden, 1 shown
  int8_t shape = -1;    // cursor shape sent: -1 unknown, else a CursorShape
  bool charsetSent = false;  // the font mapping of GlyphMode::Cp437 is in force
  bool shapeSent = false;  // a shape was sent since the terminal's own was last restored
  uint64_t version = 0;  // the video memory's version last rendered, 0 none

  // One frame's input and scratch: its spans and looks, the changes in screen order,
  // the same in the other order tried, and the two plans.
  const VideoMemory* video = nullptr;
  const RenderOptions* options = nullptr;
  bool final = false;
  // The spans of the frame's touched cells in screen order, and for each touched cell
  // the number of its span. A screen is mostly spans, so everything that is the same
  // for equal cells is done once per span.
  std::vector<Span> spans;
  std::array<uint16_t, kCells> spanOf;
  // The looks made in this frame. `looks` has room for one look a cell, so it never
  // moves while a frame holds references to it.
  std::vector<Look> looks;
  // For each character, the number of the last look made for it in this frame (0:
  // none) and the attribute it was made for: a screen shows the same few letters,
  // borders and blanks again and again, so most spans find their look here.
  struct Made {
    uint16_t look;
    uint8_t attr;
  };
  std::array<Made, 256> made;
  std::vector<Change> order, otherOrder;
  Plan plan, other;

  // Plans the frame that brings the terminal to `video` (to its screen left at the end
  // when `final`), with the cursor at cell `target` (-1: hidden), appends it to out and
  // takes what it leaves as what the terminal shows.
  void Paint(const VideoMemory& v, const RenderOptions& o, int target, bool isFinal, std::string& out) {
    video = &v;
    options = &o;
    final = isFinal;
    looks.clear();
    made.fill({0, 0});
    spans.clear();
    order.clear();
    for (int row = 0; row < kRows; ++row) FindSpans(row);
    const Plan& best = Best(target);
    out.append(best.out);
    Apply(best);
  }

  // The spans of a row, and the changes among their cells.
  void FindSpans(int row) {
    const int end = (row + 1) * kCols;
    for (int i = row * kCols; i < end;) {
      if (!Touched(i)) {
        ++i;
        continue;
      }
      const Cell cell = CellAt(i);
      int last = i;
      while (last + 1 < end && Touched(last + 1) && CellAt(last + 1) == cell) ++last;
      const auto number = static_cast<uint16_t>(spans.size());
      spans.push_back({i, last, 0});
      std::fill(spanOf.begin() + i, spanOf.begin() + last + 1, number);
      FindChanges(i, last, cell);
      i = last + 1;
    }
  }

  // The cells of a span that do not show right, as changes.
  void FindChanges(int first, int last, Cell cell) {
    for (int i = first; i <= last; ++i) {
      if (ShowsRight(i, cell)) continue;
      int end = i;
      while (end < last && !ShowsRight(end + 1, cell)) ++end;
      order.push_back({i, end});
      i = end + 1;  // shows right, or is past the span
    }
  }

  // Whether cell i, of video cell `cell`, shows right. A cell that shows right for
  // another reason than being made for its video cell (a blank in another
  // foreground) is taken as made for it.
  bool ShowsRight(int i, Cell cell) {
    Shown& s = shown[static_cast<size_t>(i)];
    if (!s.known) return false;
    if (s.source == cell && !final) return true;
    const Look& look = LookAt(i);
    if (s.glyph != look.glyph || !look.Accepts(s.sgr)) return false;
    s.source = cell;
    return true;
  }

  // Plans the frame in screen order and, when its first change does not show right in
  // the colours in force but the first of a later row does, with that row first.
  const Plan& Best(int target) {
    plan.Reset(sgr, cursor);
    Walk(plan, order, target);
    if (order.empty() || sgr.unknown || LookAt(order[0].first).Accepts(sgr)) return plan;
    size_t first = 1;
    while (first < order.size() && (RowOf(order[first].first) == RowOf(order[first - 1].first) ||
                                    !LookAt(order[first].first).Accepts(sgr))) {
      ++first;
    }
    if (first == order.size()) return plan;
    size_t end = first;
    while (end < order.size() && RowOf(order[end].first) == RowOf(order[first].first)) ++end;
    otherOrder = order;
    std::rotate(otherOrder.begin(), otherOrder.begin() + static_cast<long>(first),
                otherOrder.begin() + static_cast<long>(end));
    other.Reset(sgr, cursor);
    Walk(other, otherOrder, target);
    return other.out.size() < plan.out.size() ? other : plan;
  }

  // Plans writing the changes in this order, then the move to the cursor's cell.
  void Walk(Plan& p, const std::vector<Change>& changes, int target) {
    size_t unlike = 0;  // the first change after the one at `at` that looks different from it
    for (At at{0, changes.empty() ? 0 : changes[0].first}; at.change < changes.size();) {
      const int cell = at.cell;
      const Look& look = LookAt(cell);
      // A cell where the cursor stands that is best written as it is: no move, erase
      // or colour change does better; nor for the changed cells right after it on the
      // row that are the same case.
      const bool here = p.cursor.known && p.cursor.row * kCols + p.cursor.col == cell && p.cursor.col < kCols;
      if (here && AsItIsThrough(p, changes[at.change], cell) >= cell) {
        at = WriteAsItIs(p, changes, at);
        continue;
      }
      Arrive(p, cell);
      if (unlike <= at.change) {
        unlike = at.change + 1;
        while (unlike < changes.size() && LookAt(changes[unlike].first).SameAs(look)) ++unlike;
      }
      const Look* next = unlike < changes.size() ? &LookAt(changes[unlike].first) : nullptr;
      const Sgr to = Choose(p.sgr, look, next);
      if (TryErase(p, changes, to, at)) continue;
      SgrChange(p.sgr, to, &p.out);
      p.sgr = to;
      Write(p, cell, cell);
      at = Past(changes, at, cell);
    }
    if (target >= 0) Arrive(p, target);
  }

  // Writes the cells from `at` on that are best written as they are (AsItIsThrough), over
  // consecutive changes of the row; returns where the pass goes on.
  At WriteAsItIs(Plan& p, const std::vector<Change>& changes, At at) {
    int last = AsItIsThrough(p, changes[at.change], at.cell);
    size_t change = at.change;
    while (last == changes[change].last && change + 1 < changes.size() && changes[change + 1].first == last + 1 &&
           (last + 1) % kCols != 0) {
      const int through = AsItIsThrough(p, changes[change + 1], last + 1);
      if (through <= last) break;
      ++change;
      last = through;
    }
    Write(p, at.cell, last);
    return Past(changes, at, last);
  }

  // The last cell of change c from x on up to which every cell, with the cursor on
  // it, is best written as it is in the colours in force; x - 1 when x is not. That is
  // a glyph that shows right in them, or a blank that does in its own foreground
  // (Choose keeps them) with no blank after it on the row (no erase starts at it):
  // spaces between words take this path, not the search for a state. The cells of a
  // change look the same, so only the last of a change of blanks can be one.
  int AsItIsThrough(const Plan& p, const Change& c, int x) {
    const Look& look = LookAt(x);
    if (!look.Accepts(p.sgr)) return x - 1;
    if (!look.blank()) return c.last;
    const bool blankAfter = (x + 1) % kCols != 0 && Touched(x + 1) && LookAt(x + 1).blank();
    return x == c.last && p.sgr.fg == look.full.fg && !blankAfter ? x : x - 1;
  }

  // Brings the cursor to cell x the cheapest way, rewriting cells on the way.
  void Arrive(Plan& p, int x) {
    const int row = x / kCols;
    int best = Move(p.cursor, row, x % kCols, nullptr);
    int land = x;
    int rewrite = 0;
    for (int l = x - 1; l >= std::max(row * kCols, x - kRewriteWindow) && rewrite < best; --l) {
      if (!Touched(l)) break;
      const Look& look = LookAt(l);
      if (!look.Accepts(p.sgr)) break;
      rewrite += look.size;
      const int cost = Move(p.cursor, row, l % kCols, nullptr) + rewrite;
      if (cost < best) {
        best = cost;
        land = l;
      }
    }
    Move(p.cursor, row, land % kCols, &p.out);
    p.cursor = Cursor{true, row, land % kCols};
    if (land < x) Write(p, land, x - 1);
  }

  // Erases the blanks from `at` on when that is shorter than writing them in state w;
  // then `at` is the first change after them.
  bool TryErase(Plan& p, const std::vector<Change>& changes, const Sgr& w, At& at) {
    const int x = at.cell;
    Sgr e;
    if (!EraseState(LookAt(x), *options, e)) return false;
    const int y = LastErasable(changes, at, e);
    if (y <= x) return false;
    const At after = Past(changes, at, y);
    // An erase leaves the cursor at x: the next change on the row is further away.
    const int row = x / kCols;
    int further = 0;
    if (after.change < changes.size() && RowOf(after.cell) == row) {
      const int z = after.cell % kCols;
      further = Move(Cursor{true, row, x % kCols}, row, z, nullptr) -
                Move(Cursor{true, row, y % kCols + 1}, row, z, nullptr);
    }
    const int n = y - x + 1;
    if (SgrChangeLength(p.sgr, e) + CsiLength(n) + further >= SgrChangeLength(p.sgr, w) + n) {
      return false;
    }
    SgrChange(p.sgr, e, &p.out);
    p.sgr = e;
    AppendCsi(p.out, n, 'X');
    p.runs.push_back({e, x, y, true});
    at = after;
    return true;
  }

  // The last cell of the blanks from the change at `at` that an erase in state e
  // leaves right and that ends in a changed cell; that cell when there is none. The
  // cells of a span all look like its first.
  int LastErasable(const std::vector<Change>& changes, At at, const Sgr& e) {
    const int x = at.cell;
    int y = SpanAt(x).last;
    while ((y + 1) % kCols != 0 && Touched(y + 1)) {
      const Look& look = LookAt(y + 1);
      if (!look.blank() || !look.Accepts(e)) break;
      y = SpanAt(y + 1).last;
    }
    // The changes of a row come one after the other, in screen order.
    size_t last = at.change;
    while (last + 1 < changes.size() && changes[last + 1].first > x && changes[last + 1].first <= y) ++last;
    y = std::min(y, changes[last].last);
    // The last column is written, not erased: tmux forgets the colours of erased
    // cells past the last written one of a line.
    if ((y + 1) % kCols == 0) --y;
    return y;
  }

  // The change after cell y, which is at or after `at` on its row: the changes of the
  // row from `at` up to y are done.
  static At Past(const std::vector<Change>& changes, At at, int y) {
    for (size_t c = at.change; c < changes.size(); ++c) {
      if (changes[c].first > y || (c > at.change && changes[c].first < at.cell)) return At{c, changes[c].first};
      if (changes[c].last > y) return At{c, y + 1};
    }
    return At{changes.size(), 0};
  }

  // Writes cells first to last, the cursor standing at the first.
  void Write(Plan& p, int first, int last) {
    for (int i = first; i <= last;) {
      const int end = std::min(SpanAt(i).last, last);
      AppendTimes(p.out, LookAt(i), end - i + 1);
      i = end + 1;
    }
    p.Wrote(first, last);
    p.cursor = Cursor{true, last / kCols, last % kCols + 1};
  }

  // Takes what the plan leaves as what the terminal shows.
  void Apply(const Plan& p) {
    for (const Plan::Run& run : p.runs) {
      for (int i = run.first; i <= run.last;) {
        const int end = std::min(SpanAt(i).last, run.last);
        const uint8_t glyph = run.erased ? ' ' : LookAt(i).glyph;
        std::fill(shown.begin() + i, shown.begin() + end + 1, Shown{run.sgr, CellAt(i), true, glyph});
        i = end + 1;
      }
    }
    sgr = p.sgr;
    cursor = p.cursor;
  }

  static int RowOf(int i) { return i / kCols; }
  bool Touched(int i) const { return video->TouchedAt(0, i); }
  Cell CellAt(int i) const { return video->CellAt(0, i); }
  // The span of touched cell i.
  Span& SpanAt(int i) { return spans[spanOf[static_cast<size_t>(i)]]; }
  // The look of touched cell i, made when the frame first asks for one of its span
  // and none was made for the same cell yet.
  const Look& LookAt(int i) {
    Span& span = SpanAt(i);
    if (span.look == 0) {
      const Cell cell = CellAt(i);
      Made& m = made[cell.ch];
      if (m.look == 0 || m.attr != cell.attr) {
        looks.push_back(MakeLook(cell, *options, final));
        m = Made{static_cast<uint16_t>(looks.size()), cell.attr};
      }
      span.look = m.look;
    }
    return looks[span.look - 1u];
  }
};

// ---------------------------------------------------------------------------------
// Frames, the cursor and the end

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
// The Linux console's mapping of bytes straight to the font, and back to the default.
constexpr std::string_view kFontCharset = "\x1b(U";
constexpr std::string_view kDefaultCharset = "\x1b(B";

// The cell the cursor should be shown in, or -1 when it is hidden.
int CursorTarget(const VideoMemory& video) {
  const int row = video.cursorRow();
  const int col = video.cursorCol();
  if (video.cursorShape() == CursorShape::Hidden || row < 0 || row >= kRows || col < 0 || col >= kCols) {
    return -1;
  }
  return row * kCols + col;
}

std::string_view ShapeSequence(CursorShape shape) {
  // Blinking, like the PC's cursor; terminals have no half-height block, so a full
  // block stands in for it.
  return shape == CursorShape::Underline ? "\x1b[3 q" : "\x1b[1 q";
}

}  // namespace

// The State's members initialise themselves: make_unique would zero all of it first.
Renderer::Renderer(RenderOptions options)
    : options_(std::move(options)), state_(std::make_unique_for_overwrite<State>()) {
  // Room for the changes and spans of a screen like the program's (a few hundred; a
  // screen with more grows them). Room for one a cell spreads what a first frame
  // touches over two or three more fresh pages: over 10 us more in a start.
  state_->order.reserve(kCells / 4);
  state_->spans.reserve(kCells / 4);
  state_->looks.reserve(kCells);
  // Room for a frame's bytes and runs is made once: grown by copies in the first
  // frame, they cost the start into the menu about 15 us more (fresh pages).
  for (Plan* p : {&state_->plan, &state_->other}) {
    p->out.reserve(8192);
    p->runs.reserve(kCells / 4);
  }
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
  s.Paint(video, options_, target, false, out);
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
  if (s.version != 0 && s.version == video.version()) s.Paint(video, options_, -1, true, out);
  out.append("\x1b[m");
  s.sgr = Sgr{};
  const int row = std::clamp(video.cursorRow(), 0, kRows - 1);
  const int col = std::clamp(video.cursorCol(), 0, kCols - 1);
  Move(s.cursor, row, col, &out);
  s.cursor = Cursor{true, row, col};
  if (s.shapeSent) {  // the terminal's own shape
    out.append("\x1b[");
    out += static_cast<char>('0' + restoreShape_);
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
