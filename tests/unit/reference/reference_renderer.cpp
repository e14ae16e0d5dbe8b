#include "reference_renderer.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "pc/cp437.h"

namespace velomar::reference {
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

// A terminal's SGR state as far as the renderer uses it, in the eight bytes of one
// number so that states compare in one step.
struct alignas(8) Sgr {
  int8_t fg = -1;  // ANSI colour 0-15, -1 the terminal's default
  int8_t bg = -1;  // ANSI colour 0-7, -1 the terminal's default
  int8_t bold = 0;  // 0 off, 1 on
  int8_t blink = 0;
  int8_t reverse = 0;
  bool unknown = false;  // nothing known: the next change must start with a reset
  int8_t unused[2] = {0, 0};

  uint64_t Bits() const {
    uint64_t v;
    std::memcpy(&v, this, sizeof v);
    return v;
  }
  static Sgr FromBits(uint64_t v) {
    Sgr s;
    std::memcpy(static_cast<void*>(&s), &v, sizeof s);
    return s;
  }
  friend bool operator==(const Sgr& a, const Sgr& b) { return a.Bits() == b.Bits(); }

  static Sgr Unknown() {
    Sgr s;
    s.unknown = true;
    return s;
  }
  int Get(Field f) const;
};

static_assert(sizeof(Sgr) == 8 && offsetof(Sgr, fg) == kFg && offsetof(Sgr, bg) == kBg &&
              offsetof(Sgr, bold) == kBold && offsetof(Sgr, blink) == kBlink &&
              offsetof(Sgr, reverse) == kReverse && offsetof(Sgr, unknown) == 5);
int Sgr::Get(Field f) const { return reinterpret_cast<const int8_t*>(this)[f]; }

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

// Bytes for the end of a string, gathered in a small buffer first: a frame is made a
// byte or three at a time, and each append to a string costs more than its bytes.
// Nothing reaches the string before Flush.
class Output {
 public:
  Output() = default;
  explicit Output(std::string& to) { Reset(to); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // From now on the bytes go to the end of `to`.
  void Reset(std::string& to) {
    to_ = &to;
    start_ = to.size();
    n_ = 0;
  }
  // Everything written since Reset.
  size_t length() const { return to_->size() - start_ + n_; }
  // Hands the gathered bytes to the string.
  void Flush() {
    if (n_ > 0) to_->append(buffer_.data(), n_);
    n_ = 0;
  }

  Output& operator+=(char c) {
    if (n_ == buffer_.size()) Flush();
    buffer_[n_++] = c;
    return *this;
  }
  void append(std::string_view bytes) {
    if (n_ + bytes.size() > buffer_.size()) Flush();
    if (bytes.size() > buffer_.size()) {
      to_->append(bytes);
      return;
    }
    char* to = buffer_.data() + n_;
    for (char c : bytes) *to++ = c;
    n_ += bytes.size();
  }
  // The first `size` of eight bytes (fewer than eight), copied as a whole.
  void AppendShort(const std::array<char, 8>& bytes, size_t size) {
    if (n_ + bytes.size() > buffer_.size()) Flush();
    std::memcpy(buffer_.data() + n_, bytes.data(), bytes.size());
    n_ += size;
  }
  void append(size_t count, char c) {
    for (size_t i = 0; i < count; ++i) *this += c;
  }

 private:
  std::string* to_ = nullptr;
  size_t start_ = 0;
  std::array<char, 256> buffer_;
  size_t n_ = 0;
};

void AppendNumber(Output& out, int n) {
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
int SgrChange(const Sgr& from, const Sgr& to, Output* out) {
  if (!from.unknown && from == to) return 0;
  // A colour's parameter has two digits, and so has clearing an attribute; setting
  // one has one. Each parameter comes with its ";" (the first one's stands for the
  // ESC [ m's missing third byte, or follows the reset's empty parameter).
  const int attributes = to.bold + to.blink + to.reverse;
  const int resetLength = 3 + 3 * (to.fg != -1) + 3 * (to.bg != -1) + 2 * attributes;
  int diffLength = 1 << 30;
  if (!from.unknown) {
    diffLength = 2 + 3 * (from.fg != to.fg) + 3 * (from.bg != to.bg) + (from.bold != to.bold) * (3 - to.bold) +
                 (from.blink != to.blink) * (3 - to.blink) + (from.reverse != to.reverse) * (3 - to.reverse);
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
// For each mask of fields the bytes of Sgr::Bits that hold them, and the byte of
// `unknown`, so that a look compares with a state in one step.
constexpr std::array<uint64_t, 32> kFieldBytes = [] {
  std::array<uint64_t, 32> t{};
  for (int m = 0; m < 32; ++m) {
    t[m] = uint64_t{0xFF} << 40;
    for (int f = 0; f < 5; ++f)
      if (m & 1 << f) t[m] |= uint64_t{0xFF} << (8 * f);
  }
  return t;
}();

// In 32 bytes: a frame's table holds one for every different cell on the screen.
struct Look {
  // What is written for it: when short (every glyph of UTF-8 and of nearly every
  // locale) the first `size` of eight bytes that are copied whole, else `size`
  // bytes at longBytes.
  std::array<char, 8> shortBytes{};
  const char* longBytes = nullptr;
  Sgr full;             // every field as the cell's attribute has it
  uint8_t size = 0;
  uint8_t glyph = ' ';  // equal glyphs look the same
  uint8_t mask = 0;     // the fields that show

  std::string_view bytes() const { return {longBytes != nullptr ? longBytes : shortBytes.data(), size}; }
  // The bytes of Sgr::Bits that must match.
  uint64_t showBits() const { return kFieldBytes[mask]; }
  void WriteTo(Output& out) const {
    if (longBytes == nullptr) {
      out.AppendShort(shortBytes, size);
    } else {
      out.append(bytes());
    }
  }

  // Every field that shows is as in s, and s is known (compared all at once).
  bool Accepts(const Sgr& s) const { return ((s.Bits() ^ full.Bits()) & showBits()) == 0; }
};
static_assert(sizeof(Look) == 32);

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
  std::string_view bytes;
  // On the Linux console 0x9B starts a control sequence even with the font mapping.
  const bool control = ch < 0x20 || ch == 0x7F || ch == 0x9B;
  if (options.glyphs == GlyphMode::Ascii || (options.glyphs == GlyphMode::Cp437 && control)) {
    const char a = Cp437ToAscii(ch);
    look.glyph = static_cast<uint8_t>(a);
    bytes = SingleByte(a);
  } else if (options.glyphs == GlyphMode::Cp437) {
    look.glyph = ch;
    bytes = SingleByte(static_cast<char>(ch));
  } else {
    look.glyph = ch;
    if (options.glyphs != GlyphMode::Locale) {
      bytes = Cp437ToUtf8(ch);
    } else if (options.localeGlyphs != nullptr) {
      bytes = std::string_view(options.localeGlyphs + ch, 1);
    } else {
      bytes = SingleByte(Cp437ToAscii(ch));
    }
  }
  bytes = bytes.substr(0, 255);  // no character takes more
  look.size = static_cast<uint8_t>(bytes.size());
  if (bytes.size() < look.shortBytes.size()) {
    std::copy(bytes.begin(), bytes.end(), look.shortBytes.begin());
  } else {
    look.longBytes = bytes.data();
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
  const uint64_t from = s.unknown ? Sgr{}.Bits() : s.Bits();
  return Sgr::FromBits((from & ~look.showBits()) | (look.full.Bits() & look.showBits()));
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

void AppendCsi(Output& out, int n, char letter) {
  out.append("\x1b[");
  if (n > 1) AppendNumber(out, n);
  out += letter;
}

int CupLength(int row, int col) {
  if (col == 0) return row == 0 ? 3 : 3 + Digits(row + 1);
  return 4 + (row == 0 ? 0 : Digits(row + 1)) + Digits(col + 1);
}

void AppendCup(Output& out, int row, int col) {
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
int Move(const Cursor& from, int row, int col, Output* out) {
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

// What the terminal shows in one cell, in six bytes: the renderer keeps one for every
// cell of the screen.
// Plain bytes, so that the renderer's 2000 of them need no setting up before the
// first frame writes them.
struct Shown {
  uint8_t sourceCh;  // the video cell it was made right for
  uint8_t sourceAttr;
  uint8_t glyph;
  uint8_t flags;  // kKnown, and the attributes it was written or erased in
  int8_t fg;
  int8_t bg;

  static constexpr uint8_t kKnown = 0x80;  // painted since the renderer last lost track
  static constexpr uint8_t kBoldFlag = 1, kBlinkFlag = 2, kReverseFlag = 4;

  bool known() const { return (flags & kKnown) != 0; }
  bool MadeFor(Cell cell) const { return sourceCh == cell.ch && sourceAttr == cell.attr; }
  void SetSource(Cell cell) {
    sourceCh = cell.ch;
    sourceAttr = cell.attr;
  }
  Sgr sgr() const {
    Sgr s;
    s.fg = fg;
    s.bg = bg;
    s.bold = (flags & kBoldFlag) != 0;
    s.blink = (flags & kBlinkFlag) != 0;
    s.reverse = (flags & kReverseFlag) != 0;
    return s;
  }
  static Shown Of(Cell source, uint8_t glyph, const Sgr& s) {
    Shown shown;
    shown.SetSource(source);
    shown.glyph = glyph;
    shown.flags = static_cast<uint8_t>(kKnown | (s.bold ? kBoldFlag : 0) | (s.blink ? kBlinkFlag : 0) |
                                       (s.reverse ? kReverseFlag : 0));
    shown.fg = s.fg;
    shown.bg = s.bg;
    return shown;
  }
};
static_assert(sizeof(Shown) == 6 && std::is_trivially_default_constructible_v<Shown>);

// The bytes of one frame and what they leave on the terminal. What the frame writes is
// kept as runs of cells written (or erased) one after the other in one SGR state: a
// frame of the whole screen is a few hundred of them.
struct Plan {
  struct Run {
    Sgr sgr;
    uint16_t first;
    uint16_t last;
    bool erased;
  };
  Output out;  // the frame's bytes, for the end of a string
  std::vector<Run> runs;
  Sgr sgr;
  Cursor cursor;

  void Reset(std::string& to, const Sgr& s, const Cursor& c) {
    out.Reset(to);
    runs.clear();
    sgr = s;
    cursor = c;
  }
  // Cells first to last were written in the state in force.
  void Wrote(int first, int last) {
    if (!runs.empty() && !runs.back().erased && runs.back().last + 1 == first && runs.back().sgr == sgr) {
      runs.back().last = static_cast<uint16_t>(last);
    } else {
      runs.push_back({sgr, static_cast<uint16_t>(first), static_cast<uint16_t>(last), false});
    }
  }
};

// The looks of one frame's cells: each different look once, and for every touched
// cell the index of its own. A screen holds few different cells (the background's
// pattern, blanks, the letters of a few texts), so a look is made once per cell value
// and every later question about a cell is an index.
class FrameLooks {
 public:
  void Reserve(size_t looks) { table_.reserve(looks); }
  // Forgets every look: a new frame, whose options or kind may differ.
  void Start(const RenderOptions& options, bool final) {
    options_ = options;
    final_ = final;
    table_.clear();
    assigned_.reset();
    ++generation_;
    lastValid_ = false;
  }
  // Gives cell i its look, made from the cell's value.
  void Assign(int i, Cell cell) {
    if (!lastValid_ || !(cell == lastCell_)) {
      Slot& slot = slots_[(cell.ch * 31u + cell.attr) % kSlots];
      if (slot.generation != generation_ || !(slot.cell == cell)) {
        slot = Slot{generation_, cell, static_cast<uint16_t>(table_.size())};
        table_.push_back(MakeLook(cell, options_, final_));
      }
      lastCell_ = cell;
      lastId_ = slot.id;
      lastValid_ = true;
    }
    ids_[static_cast<size_t>(i)] = lastId_;
    assigned_[static_cast<size_t>(i)] = true;
  }
  bool Assigned(int i) const { return assigned_[static_cast<size_t>(i)]; }
  // The look of a cell Assign has been given in this frame.
  const Look& operator[](int i) const { return table_[ids_[static_cast<size_t>(i)]]; }
  bool Same(int i, int j) const {
    const Look& a = (*this)[i];
    const Look& b = (*this)[j];
    return ids_[static_cast<size_t>(i)] == ids_[static_cast<size_t>(j)] || (a.mask == b.mask && a.full == b.full);
  }

 private:
  static constexpr unsigned kSlots = 128;
  struct Slot {
    uint32_t generation = 0;
    Cell cell;
    uint16_t id = 0;
  };
  RenderOptions options_;
  bool final_ = false;
  std::vector<Look> table_;
  std::array<uint16_t, kCells> ids_;  // set before they are read
  std::bitset<kCells> assigned_;      // the cells given a look in this frame
  std::array<Slot, kSlots> slots_{};
  uint32_t generation_ = 0;
  Cell lastCell_;
  uint16_t lastId_ = 0;
  bool lastValid_ = false;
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
  // order tried, and the two plans (the other one writes into its own string).
  const VideoMemory* video = nullptr;
  RenderOptions options;
  bool final = false;
  std::bitset<kCells> changed;
  std::vector<uint16_t> order, otherOrder;
  size_t unlikeFor = 0, unlikeAt = 0;  // NextUnlike's last answer: for which change, and what
  Plan plan, other;
  std::string otherOut;
  mutable FrameLooks looks;  // of the touched cells the frame has looked at

  bool Touched(int i) const { return video->TouchedAt(0, i); }
  Cell CellAt(int i) const { return video->CellAt(0, i); }
  // A cell's look, made when first asked for in the frame (the pass over the screen
  // gives one only to the cells that may have changed).
  const Look& LookAt(int i) const {
    if (!looks.Assigned(i)) looks.Assign(i, CellAt(i));
    return looks[i];
  }
  // The look of a changed cell, or of one the frame has written: given already.
  const Look& ChangeLook(int i) const {
    assert(looks.Assigned(i));
    return looks[i];
  }

  // Writes cell i, where the cursor stands.
  static void Write(Plan& p, int i, const Look& look) {
    look.WriteTo(p.out);
    p.Wrote(i, i);
    ++p.cursor.col;
  }

  // Brings the cursor to cell x the cheapest way, rewriting cells on the way.
  void Arrive(Plan& p, int x) const {
    const int row = x / kCols;
    if (p.cursor.known && p.cursor.row == row && p.cursor.col == x % kCols) return;  // there already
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
    for (int l = land; l < x; ++l) Write(p, l, LookAt(l));
  }

  // Erases the blanks from changes[k] on when that is shorter than writing them;
  // then k is the last change erased.
  // `w`: the state the first blank would be written in.
  bool TryErase(Plan& p, const std::vector<uint16_t>& changes, const Look& look, const Sgr& w, size_t& k) const {
    const int x = changes[k];
    Sgr e;
    if (!EraseState(look, options, e)) return false;
    int y = x;
    while ((y + 1) % kCols != 0 && Touched(y + 1)) {
      const Look& after = LookAt(y + 1);
      if (after.glyph != ' ' || !after.Accepts(e)) break;
      ++y;
    }
    while (y > x && !changed[static_cast<size_t>(y)]) --y;
    // The last column is written, not erased: tmux forgets the colours of erased
    // cells past the last written one of a line.
    if ((y + 1) % kCols == 0) --y;
    if (y <= x) return false;
    size_t last = k;
    while (last + 1 < changes.size() && changes[last + 1] > x && changes[last + 1] <= y) ++last;
    // An erase leaves the cursor at x: the next change on the row is further away.
    const int row = x / kCols;
    int further = 0;
    if (last + 1 < changes.size() && changes[last + 1] / kCols == row) {
      const int z = changes[last + 1] % kCols;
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
    p.runs.push_back({e, static_cast<uint16_t>(x), static_cast<uint16_t>(y), true});
    k = last;
    return true;
  }

  // The index of the first change after changes[k] that looks different (or the
  // end). Asked with k growing through one walk: the run of equal looks found last
  // answers every k inside it, so the changes are scanned once in all.
  size_t NextUnlike(const std::vector<uint16_t>& changes, size_t k) {
    if (k > unlikeFor && k < unlikeAt) return unlikeAt;
    size_t u = k + 1;
    while (u < changes.size() && looks.Same(changes[u], changes[k])) ++u;
    unlikeFor = k;
    unlikeAt = u;
    return u;
  }

  // Plans writing the changes in this order, then the move to the cursor's cell.
  void Walk(Plan& p, const std::vector<uint16_t>& changes, int target) {
    unlikeFor = unlikeAt = 0;
    for (size_t k = 0; k < changes.size(); ++k) {
      // The common case, a glyph right where the cursor stands in the colours in
      // force: no move, no erase and no colour change can do better than writing it.
      // So it is, then, for the changed cells right after it on the row that are the
      // same case.
      const int cell = changes[k];
      const Look& look = ChangeLook(cell);
      const bool here = p.cursor.known && p.cursor.col < kCols && p.cursor.row * kCols + p.cursor.col == cell;
      if (here && look.glyph != ' ' && look.Accepts(p.sgr)) {
        look.WriteTo(p.out);
        // Kept in locals: the bytes written could otherwise alias every one of them.
        const Sgr inForce = p.sgr;
        const uint16_t* list = changes.data();
        const size_t count = changes.size();
        const int rowEnd = cell - cell % kCols + kCols;
        int next = cell + 1;
        while (k + 1 < count && list[k + 1] == next && next < rowEnd) {
          const Look& after = ChangeLook(next);
          if (after.glyph == ' ' || !after.Accepts(inForce)) break;
          after.WriteTo(p.out);
          ++k;
          ++next;
        }
        p.Wrote(cell, next - 1);
        p.cursor.col += next - cell;
        continue;
      }
      Arrive(p, cell);
      const size_t unlike = NextUnlike(changes, k);
      const Look* next = unlike < changes.size() ? &ChangeLook(changes[unlike]) : nullptr;
      const Sgr to = Choose(p.sgr, look, next);
      if (TryErase(p, changes, look, to, k)) continue;
      SgrChange(p.sgr, to, &p.out);
      p.sgr = to;
      Write(p, cell, look);
    }
    if (target >= 0) Arrive(p, target);
    p.out.Flush();
  }

  // Plans the frame in screen order into out and, when its first change does not show
  // right in the colours in force but the first of a later row does, with that row
  // first; keeps the shorter in out.
  const Plan& Best(int target, std::string& out) {
    const size_t start = out.size();
    out.reserve(start + order.size() * 3 + 64);  // about what a frame of them takes
    plan.Reset(out, sgr, cursor);
    Walk(plan, order, target);
    if (order.empty() || sgr.unknown || ChangeLook(order[0]).Accepts(sgr)) return plan;
    size_t first = 1;
    while (first < order.size() &&
           (order[first] / kCols == order[first - 1] / kCols || !ChangeLook(order[first]).Accepts(sgr))) {
      ++first;
    }
    if (first == order.size()) return plan;
    size_t end = first;
    while (end < order.size() && order[end] / kCols == order[first] / kCols) ++end;
    otherOrder = order;
    std::rotate(otherOrder.begin(), otherOrder.begin() + static_cast<long>(first),
                otherOrder.begin() + static_cast<long>(end));
    otherOut.clear();
    other.Reset(otherOut, sgr, cursor);
    Walk(other, otherOrder, target);
    if (other.out.length() >= plan.out.length()) return plan;
    out.resize(start);
    out.append(otherOut);
    return other;
  }

  // Takes what the plan wrote as what the terminal shows.
  void Apply(const Plan& p) {
    for (const Plan::Run& run : p.runs) {
      Shown made = Shown::Of(Cell{}, ' ', run.sgr);
      for (int i = run.first; i <= run.last; ++i) {
        made.SetSource(CellAt(i));
        if (!run.erased) made.glyph = ChangeLook(i).glyph;
        shown[static_cast<size_t>(i)] = made;
      }
    }
    sgr = p.sgr;
    cursor = p.cursor;
  }
};

// ---------------------------------------------------------------------------------
// Renderer

Renderer::Renderer(RenderOptions options)
    : options_(options), state_(new State) {  // not zeroed first: its members say how they start
  State& s = *state_;
  // Room for a whole screen once, so that no frame grows them piece by piece.
  s.order.reserve(kCells);
  s.plan.runs.reserve(256);
  s.looks.Reserve(256);
  Invalidate();
}

Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

void Renderer::Invalidate() {
  State& s = *state_;
  for (Shown& c : s.shown) c.flags = 0;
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
  s.looks.Start(options_, final);
  for (int i = 0; i < kCells; ++i) {
    if (!video.TouchedAt(0, i)) continue;
    Shown& shown = s.shown[static_cast<size_t>(i)];
    const Cell cell = video.CellAt(0, i);
    if (shown.known() && shown.MadeFor(cell) && !final) continue;
    s.looks.Assign(i, cell);
    if (shown.known()) {
      const Look& look = s.looks[i];
      if (shown.glyph == look.glyph && look.Accepts(shown.sgr())) {
        shown.SetSource(cell);
        continue;
      }
    }
    s.changed[static_cast<size_t>(i)] = true;
    s.order.push_back(static_cast<uint16_t>(i));
  }
  s.Apply(s.Best(target, out));
  s.changed.reset();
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
  Output move(out);
  Move(s.cursor, row, col, &move);
  move.Flush();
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

}  // namespace velomar::reference
