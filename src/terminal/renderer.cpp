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
  bool known = false;  // painted since the renderer last lost track
  uint8_t glyph = 0;
  Sgr sgr;      // the colours it was written or erased in
  Cell source;  // the video cell it was made right for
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

  // One frame's input and scratch: the changed cells in screen order, the same in the
  // other order tried, for each the next one that looks different, and the two plans.
  struct Change {
    int cell;
    Look look;
  };
  const VideoMemory* video = nullptr;
  const RenderOptions* options = nullptr;
  bool final = false;
  std::array<bool, kCells> changed{};
  std::vector<Change> order, otherOrder;
  std::vector<size_t> unlike;
  Plan plan, other;

  // Plans the frame that brings the terminal to `video` (to its screen left at the end
  // when `final`), with the cursor at cell `target` (-1: hidden), appends it to out and
  // takes what it leaves as what the terminal shows.
  void Paint(const VideoMemory& v, const RenderOptions& o, int target, bool isFinal, std::string& out) {
    video = &v;
    options = &o;
    final = isFinal;
    FindChanges();
    const Plan& best = Best(target);
    out.append(best.out);
    for (const Plan::Write& w : best.writes) shown[static_cast<size_t>(w.cell)] = w.shown;
    for (const Change& c : order) changed[static_cast<size_t>(c.cell)] = false;
    sgr = best.sgr;
    cursor = best.cursor;
  }

  // The touched cells that do not show right, in screen order. A cell that shows
  // right for another reason than being made for its video cell (a blank in another
  // foreground) is taken as made for it.
  void FindChanges() {
    order.clear();
    for (int i = 0; i < kCells; ++i) {
      if (!Touched(i)) continue;
      Shown& s = shown[static_cast<size_t>(i)];
      const Cell cell = CellAt(i);
      if (s.known && s.source == cell && !final) continue;
      const Look look = LookAt(i);
      if (s.known && s.glyph == look.glyph && look.Accepts(s.sgr)) {
        s.source = cell;
        continue;
      }
      changed[static_cast<size_t>(i)] = true;
      order.push_back({i, look});
    }
  }

  // Plans the frame in screen order and, when its first change does not show right in
  // the colours in force but the first of a later row does, with that row first.
  const Plan& Best(int target) {
    plan.Reset(sgr, cursor);
    Walk(plan, order, target);
    if (order.empty() || sgr.unknown || order[0].look.Accepts(sgr)) return plan;
    size_t first = 1;
    while (first < order.size() &&
           (RowOf(order[first]) == RowOf(order[first - 1]) || !order[first].look.Accepts(sgr))) {
      ++first;
    }
    if (first == order.size()) return plan;
    size_t end = first;
    while (end < order.size() && RowOf(order[end]) == RowOf(order[first])) ++end;
    otherOrder = order;
    std::rotate(otherOrder.begin(), otherOrder.begin() + static_cast<long>(first),
                otherOrder.begin() + static_cast<long>(end));
    other.Reset(sgr, cursor);
    Walk(other, otherOrder, target);
    return other.out.size() < plan.out.size() ? other : plan;
  }

  // Plans writing the changes in this order, then the move to the cursor's cell.
  void Walk(Plan& p, const std::vector<Change>& changes, int target) {
    unlike.resize(changes.size());
    for (size_t k = changes.size(); k-- > 0;) {
      const size_t n = k + 1;
      const bool same = n < changes.size() && changes[n].look.SameAs(changes[k].look);
      unlike[k] = same ? unlike[n] : n;
    }
    for (size_t k = 0; k < changes.size(); ++k) {
      Arrive(p, changes[k].cell);
      const Look* next = unlike[k] < changes.size() ? &changes[unlike[k]].look : nullptr;
      const Sgr to = Choose(p.sgr, changes[k].look, next);
      if (TryErase(p, changes, to, k)) continue;
      SgrChange(p.sgr, to, &p.out);
      p.sgr = to;
      Write(p, changes[k].cell, changes[k].look);
    }
    if (target >= 0) Arrive(p, target);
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
      rewrite += look.size;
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

  // Erases the blanks from changes[k] on when that is shorter than writing them in
  // state w; then k is the last change erased.
  bool TryErase(Plan& p, const std::vector<Change>& changes, const Sgr& w, size_t& k) const {
    const int x = changes[k].cell;
    Sgr e;
    if (!EraseState(changes[k].look, *options, e)) return false;
    const int y = LastErasable(x, e);
    if (y <= x) return false;
    size_t last = k;
    while (last + 1 < changes.size() && changes[last + 1].cell > x && changes[last + 1].cell <= y) ++last;
    // An erase leaves the cursor at x: the next change on the row is further away.
    const int row = x / kCols;
    int further = 0;
    if (last + 1 < changes.size() && RowOf(changes[last + 1]) == row) {
      const int z = changes[last + 1].cell % kCols;
      further = Move(Cursor{true, row, x % kCols}, row, z, nullptr) -
                Move(Cursor{true, row, y % kCols + 1}, row, z, nullptr);
    }
    const int n = y - x + 1;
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

  // The last cell of the run from x that an erase in state e leaves right and that
  // ends in a changed cell; x when there is none.
  int LastErasable(int x, const Sgr& e) const {
    int y = x;
    while ((y + 1) % kCols != 0 && Touched(y + 1)) {
      const Look look = LookAt(y + 1);
      if (!look.blank() || !look.Accepts(e)) break;
      ++y;
    }
    while (y > x && !changed[static_cast<size_t>(y)]) --y;
    // The last column is written, not erased: tmux forgets the colours of erased
    // cells past the last written one of a line.
    if ((y + 1) % kCols == 0) --y;
    return y;
  }

  // Writes cell i, where the cursor stands.
  void Write(Plan& p, int i, const Look& look) const {
    p.out.append(look.text());
    p.writes.push_back({i, Shown{true, look.glyph, p.sgr, CellAt(i)}});
    p.cursor = Cursor{true, i / kCols, i % kCols + 1};
  }

  static int RowOf(const Change& c) { return c.cell / kCols; }
  bool Touched(int i) const { return video->TouchedAt(0, i); }
  Cell CellAt(int i) const { return video->CellAt(0, i); }
  Look LookAt(int i) const { return MakeLook(CellAt(i), *options, final); }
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

Renderer::Renderer(RenderOptions options) : options_(std::move(options)), state_(std::make_unique<State>()) {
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
