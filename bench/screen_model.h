#pragma once
// A small model of an 80 x 25 xterm-like screen, fed with what a program writes to
// its terminal, and an estimate of the least bytes that output needed.
//
// The model keeps the glyph and attributes of every cell, the cursor (with the
// pending wrap after the last column), the scroll region, the character sets, the
// main and the alternate screen and the few modes that matter to the benchmarks
// (cursor keys, auto-wrap, insert, cursor visibility). It understands:
//   printable UTF-8 (every character one cell wide), CR, LF/VT/FF, BS, HT, SO/SI
//   ESC 7 8 D E M c = >, ESC ( ) designating DEC line drawing (0) or ASCII (B)
//   CSI  A B C D E F G ` a d e H f   cursor moves
//        J K X @ P L M S T b          erase (in the current background), insert,
//                                     delete, scroll, repeat
//        m (16, 256 and direct colours, bold, dim, italic, underline, blink,
//        reverse, invisible), r, s u, h l (4; ?1 ?7 ?25 ?47 ?1047 ?1049)
// and skips any other CSI, OSC, DCS and two-byte escape. It is enough for the
// output of ncurses, slang and our renderer; it is not a terminal emulator.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace screenmodel {

constexpr int kRows = 25;
constexpr int kCols = 80;

enum : uint8_t {
  kBold = 1,
  kDim = 2,
  kItalic = 4,
  kUnderline = 8,
  kBlink = 16,
  kReverse = 32,
  kInvisible = 64,
};

// A colour: -1 the terminal's default, 0-255 the indexed colours, and 0x1000000 +
// RGB a direct colour.
struct Attr {
  int32_t fg = -1;
  int32_t bg = -1;
  uint8_t flags = 0;
  friend bool operator==(const Attr&, const Attr&) = default;
};

struct Cell {
  char32_t ch = U' ';
  bool dec = false;  // drawn from the DEC line-drawing set (one byte on the wire)
  Attr attr;
  friend bool operator==(const Cell&, const Cell&) = default;
};

inline std::size_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The DEC line-drawing set over 0x5F-0x7E.
inline char32_t DecGraphic(char32_t c) {
  static constexpr char32_t kTable[32] = {
      0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
      0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
      0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
  };
  return c >= 0x5F && c <= 0x7E ? kTable[c - 0x5F] : c;
}

class Screen {
 public:
  Screen() { Reset(); }

  // Feeds the next bytes the program wrote; sequences may be cut anywhere.
  void Feed(std::string_view bytes) {
    for (char c : bytes) Byte(static_cast<uint8_t>(c));
  }

  const Cell& At(int row, int col) const { return Buf()[row][col]; }
  int cursorRow() const { return row_; }
  int cursorCol() const { return col_; }
  bool cursorVisible() const { return cursorVisible_; }
  bool applicationCursorKeys() const { return appCursor_; }
  bool alternate() const { return alternate_; }

  // The glyphs of one row as UTF-8.
  std::string RowText(int row) const {
    std::string text;
    for (int c = 0; c < kCols; ++c) AppendUtf8(text, At(row, c).ch);
    return text;
  }

  // True when some row shows `text`.
  bool Shows(std::string_view text) const {
    for (int r = 0; r < kRows; ++r)
      if (RowText(r).find(text) != std::string::npos) return true;
    return false;
  }

 private:
  using Buffer = std::array<std::array<Cell, kCols>, kRows>;
  enum class State { Ground, Esc, EscIntermediate, Csi, String, StringEsc };

  Buffer& Buf() { return alternate_ ? alt_ : main_; }
  const Buffer& Buf() const { return alternate_ ? alt_ : main_; }

  void Reset() {
    main_ = Buffer{};
    alt_ = Buffer{};
    alternate_ = false;
    row_ = col_ = 0;
    wrapPending_ = false;
    attr_ = Attr{};
    g0Dec_ = g1Dec_ = false;
    shifted_ = false;
    top_ = 0;
    bottom_ = kRows - 1;
    cursorVisible_ = true;
    appCursor_ = false;
    autoWrap_ = true;
    insert_ = false;
    saved_ = Saved{};
  }

  // A cell erased now: blank in the current background, nothing else.
  Cell Blank() const {
    Cell c;
    c.attr.bg = attr_.bg;
    return c;
  }

  void Byte(uint8_t b) {
    switch (state_) {
      case State::Ground: Ground(b); return;
      case State::Esc: Escape(b); return;
      case State::EscIntermediate:
        if (b >= 0x20 && b <= 0x2F) return;  // more intermediates
        if (intermediate_ == '(') g0Dec_ = b == '0';
        if (intermediate_ == ')') g1Dec_ = b == '0';
        state_ = State::Ground;
        return;
      case State::Csi: Csi(b); return;
      case State::String:
        if (b == 0x07) state_ = State::Ground;
        if (b == 0x1B) state_ = State::StringEsc;
        return;
      case State::StringEsc: state_ = b == '\\' ? State::Ground : State::String; return;
    }
  }

  void Ground(uint8_t b) {
    if (utf8Left_ > 0) {
      if ((b & 0xC0) == 0x80) {
        utf8_ = (utf8_ << 6) | (b & 0x3F);
        if (--utf8Left_ == 0) Print(utf8_);
        return;
      }
      utf8Left_ = 0;
      Print(0xFFFD);
    }
    if (b >= 0x80) {
      if ((b & 0xE0) == 0xC0) {
        utf8_ = b & 0x1F;
        utf8Left_ = 1;
      } else if ((b & 0xF0) == 0xE0) {
        utf8_ = b & 0x0F;
        utf8Left_ = 2;
      } else if ((b & 0xF8) == 0xF0) {
        utf8_ = b & 0x07;
        utf8Left_ = 3;
      } else {
        Print(0xFFFD);
      }
      return;
    }
    if (b >= 0x20 && b < 0x7F) {
      Print(b);
      return;
    }
    switch (b) {
      case 0x1B: state_ = State::Esc; return;
      case '\r': col_ = 0; wrapPending_ = false; return;
      case '\n': case 0x0B: case 0x0C: LineFeed(); return;
      case 0x08:
        if (col_ > 0) --col_;
        wrapPending_ = false;
        return;
      case '\t': col_ = std::min(kCols - 1, (col_ / 8 + 1) * 8); wrapPending_ = false; return;
      case 0x0E: shifted_ = true; return;
      case 0x0F: shifted_ = false; return;
      default: return;  // BEL and the other controls draw nothing
    }
  }

  void Print(char32_t ch) {
    bool dec = (shifted_ ? g1Dec_ : g0Dec_) && ch >= 0x5F && ch <= 0x7E;
    Put(Cell{dec ? DecGraphic(ch) : ch, dec, attr_});
  }

  void Put(const Cell& cell) {
    if (wrapPending_ && autoWrap_) {
      col_ = 0;
      LineFeed();
    }
    wrapPending_ = false;
    Buffer& buf = Buf();
    if (insert_) {
      for (int c = kCols - 1; c > col_; --c) buf[row_][c] = buf[row_][c - 1];
    }
    buf[row_][col_] = cell;
    last_ = cell;
    lastValid_ = true;
    if (col_ == kCols - 1) {
      wrapPending_ = true;
    } else {
      ++col_;
    }
  }

  void LineFeed() {
    wrapPending_ = false;
    if (row_ == bottom_) {
      ScrollUp(1);
    } else if (row_ < kRows - 1) {
      ++row_;
    }
  }

  void ReverseIndex() {
    wrapPending_ = false;
    if (row_ == top_) {
      ScrollDown(1);
    } else if (row_ > 0) {
      --row_;
    }
  }

  void ScrollUp(int n) { DeleteLines(top_, n); }
  void ScrollDown(int n) { InsertLines(top_, n); }

  void DeleteLines(int from, int n) {
    Buffer& buf = Buf();
    n = std::min(n, bottom_ - from + 1);
    for (int r = from; r <= bottom_; ++r) {
      if (r + n <= bottom_) {
        buf[r] = buf[r + n];
      } else {
        buf[r].fill(Blank());
      }
    }
  }

  void InsertLines(int from, int n) {
    Buffer& buf = Buf();
    n = std::min(n, bottom_ - from + 1);
    for (int r = bottom_; r >= from; --r) {
      if (r - n >= from) {
        buf[r] = buf[r - n];
      } else {
        buf[r].fill(Blank());
      }
    }
  }

  void Escape(uint8_t b) {
    state_ = State::Ground;
    switch (b) {
      case '[':
        state_ = State::Csi;
        params_.clear();
        current_ = -1;
        private_ = 0;
        csiIntermediate_ = 0;
        return;
      case ']': case 'P': case 'X': case '^': case '_': state_ = State::String; return;
      case '(': case ')': case '*': case '+': case '#': case '%': case ' ':
        intermediate_ = static_cast<char>(b);
        state_ = State::EscIntermediate;
        return;
      case '7': Save(); return;
      case '8': Restore(); return;
      case 'D': LineFeed(); return;
      case 'E': col_ = 0; LineFeed(); return;
      case 'M': ReverseIndex(); return;
      case 'c': Reset(); return;
      case '=': case '>': return;
      default: return;
    }
  }

  void Save() { saved_ = Saved{row_, col_, attr_, g0Dec_, g1Dec_, shifted_, wrapPending_}; }
  void Restore() {
    row_ = saved_.row;
    col_ = saved_.col;
    attr_ = saved_.attr;
    g0Dec_ = saved_.g0Dec;
    g1Dec_ = saved_.g1Dec;
    shifted_ = saved_.shifted;
    wrapPending_ = saved_.wrapPending;
  }

  void Csi(uint8_t b) {
    if (b >= '0' && b <= '9') {
      current_ = (current_ < 0 ? 0 : current_) * 10 + (b - '0');
      if (current_ > 100000) current_ = 100000;
      return;
    }
    if (b == ';' || b == ':') {
      params_.push_back(current_);
      current_ = -1;
      return;
    }
    if (b >= 0x3C && b <= 0x3F) {
      private_ = static_cast<char>(b);
      return;
    }
    if (b >= 0x20 && b <= 0x2F) {
      csiIntermediate_ = static_cast<char>(b);
      return;
    }
    if (b < 0x40 || b > 0x7E) {
      if (b == 0x18 || b == 0x1A) state_ = State::Ground;
      if (b == 0x1B) state_ = State::Esc;
      return;  // a control inside the sequence: ignored
    }
    params_.push_back(current_);
    state_ = State::Ground;
    Dispatch(static_cast<char>(b));
  }

  // Parameter i, `dflt` when absent or 0 and zeroOk is false.
  int P(std::size_t i, int dflt, bool zeroOk = false) const {
    if (i >= params_.size() || params_[i] < 0) return dflt;
    if (params_[i] == 0 && !zeroOk) return dflt;
    return params_[i];
  }

  void MoveTo(int row, int col) {
    row_ = std::clamp(row, 0, kRows - 1);
    col_ = std::clamp(col, 0, kCols - 1);
    wrapPending_ = false;
  }

  void Erase(int row, int from, int to) {  // columns from..to inclusive
    Buffer& buf = Buf();
    for (int c = std::max(from, 0); c <= std::min(to, kCols - 1); ++c) buf[row][c] = Blank();
  }

  void Dispatch(char final) {
    if (csiIntermediate_ != 0) return;  // DECSCUSR and the like: nothing on the screen
    if (private_ == '?') {
      if (final == 'h' || final == 'l') {
        for (std::size_t i = 0; i < params_.size(); ++i) Mode(params_[i], final == 'h');
      }
      return;
    }
    if (private_ != 0) return;
    Buffer& buf = Buf();
    switch (final) {
      case 'A': MoveTo(row_ - P(0, 1), col_); return;
      case 'B': case 'e': MoveTo(row_ + P(0, 1), col_); return;
      case 'C': case 'a': MoveTo(row_, col_ + P(0, 1)); return;
      case 'D': MoveTo(row_, col_ - P(0, 1)); return;
      case 'E': MoveTo(row_ + P(0, 1), 0); return;
      case 'F': MoveTo(row_ - P(0, 1), 0); return;
      case 'G': case '`': MoveTo(row_, P(0, 1) - 1); return;
      case 'd': MoveTo(P(0, 1) - 1, col_); return;
      case 'H': case 'f': MoveTo(P(0, 1) - 1, P(1, 1) - 1); return;
      case 'J': {
        int mode = P(0, 0, true);
        if (mode == 0) {
          Erase(row_, col_, kCols - 1);
          for (int r = row_ + 1; r < kRows; ++r) Erase(r, 0, kCols - 1);
        } else if (mode == 1) {
          for (int r = 0; r < row_; ++r) Erase(r, 0, kCols - 1);
          Erase(row_, 0, col_);
        } else if (mode == 2 || mode == 3) {
          for (int r = 0; r < kRows; ++r) Erase(r, 0, kCols - 1);
        }
        return;
      }
      case 'K': {
        int mode = P(0, 0, true);
        if (mode == 0) Erase(row_, col_, kCols - 1);
        if (mode == 1) Erase(row_, 0, col_);
        if (mode == 2) Erase(row_, 0, kCols - 1);
        return;
      }
      case 'X': Erase(row_, col_, col_ + P(0, 1) - 1); return;
      case '@': {
        int n = std::min(P(0, 1), kCols - col_);
        for (int c = kCols - 1; c >= col_ + n; --c) buf[row_][c] = buf[row_][c - n];
        Erase(row_, col_, col_ + n - 1);
        return;
      }
      case 'P': {
        int n = std::min(P(0, 1), kCols - col_);
        for (int c = col_; c < kCols - n; ++c) buf[row_][c] = buf[row_][c + n];
        Erase(row_, kCols - n, kCols - 1);
        return;
      }
      case 'L':
        if (row_ >= top_ && row_ <= bottom_) InsertLines(row_, P(0, 1));
        return;
      case 'M':
        if (row_ >= top_ && row_ <= bottom_) DeleteLines(row_, P(0, 1));
        return;
      case 'S': ScrollUp(P(0, 1)); return;
      case 'T': ScrollDown(P(0, 1)); return;
      case 'b':  // the last glyph again, in the current attributes
        if (lastValid_) {
          Cell c = last_;
          c.attr = attr_;
          for (int i = 0, n = std::min(P(0, 1), kRows * kCols); i < n; ++i) Put(c);
        }
        return;
      case 'm': Sgr(); return;
      case 'r': {
        int top = P(0, 1) - 1, bottom = P(1, kRows) - 1;
        if (top < bottom && bottom < kRows) {
          top_ = top;
          bottom_ = bottom;
        }
        MoveTo(0, 0);
        return;
      }
      case 's': Save(); return;
      case 'u': Restore(); return;
      case 'h': case 'l':
        for (int p : params_)
          if (p == 4) insert_ = final == 'h';
        return;
      default: return;  // device queries, tab stops, window operations: nothing to draw
    }
  }

  void Mode(int mode, bool on) {
    switch (mode) {
      case 1: appCursor_ = on; return;
      case 7: autoWrap_ = on; return;
      case 25: cursorVisible_ = on; return;
      case 47: case 1047: SwitchScreen(on, false); return;
      case 1049: SwitchScreen(on, true); return;
      default: return;
    }
  }

  void SwitchScreen(bool on, bool withCursor) {
    if (on == alternate_) return;
    if (on) {
      if (withCursor) Save();
      alternate_ = true;
      alt_ = Buffer{};
    } else {
      alternate_ = false;
      if (withCursor) Restore();
    }
  }

  static int32_t Direct(int r, int g, int b) { return 0x1000000 + ((r & 255) << 16) + ((g & 255) << 8) + (b & 255); }

  void Sgr() {
    for (std::size_t i = 0; i < params_.size(); ++i) {
      int p = params_[i] < 0 ? 0 : params_[i];
      switch (p) {
        case 0: attr_ = Attr{}; break;
        case 1: attr_.flags |= kBold; break;
        case 2: attr_.flags |= kDim; break;
        case 3: attr_.flags |= kItalic; break;
        case 4: attr_.flags |= kUnderline; break;
        case 5: case 6: attr_.flags |= kBlink; break;
        case 7: attr_.flags |= kReverse; break;
        case 8: attr_.flags |= kInvisible; break;
        case 22: attr_.flags &= static_cast<uint8_t>(~(kBold | kDim)); break;
        case 23: attr_.flags &= static_cast<uint8_t>(~kItalic); break;
        case 24: attr_.flags &= static_cast<uint8_t>(~kUnderline); break;
        case 25: attr_.flags &= static_cast<uint8_t>(~kBlink); break;
        case 27: attr_.flags &= static_cast<uint8_t>(~kReverse); break;
        case 28: attr_.flags &= static_cast<uint8_t>(~kInvisible); break;
        case 39: attr_.fg = -1; break;
        case 49: attr_.bg = -1; break;
        case 38: case 48: {
          int32_t colour = -1;
          if (i + 2 < params_.size() && params_[i + 1] == 5) {
            colour = std::clamp(params_[i + 2], 0, 255);
            i += 2;
          } else if (i + 4 < params_.size() && params_[i + 1] == 2) {
            colour = Direct(params_[i + 2], params_[i + 3], params_[i + 4]);
            i += 4;
          } else {
            i = params_.size();
            break;
          }
          (p == 38 ? attr_.fg : attr_.bg) = colour;
          break;
        }
        default:
          if (p >= 30 && p <= 37) attr_.fg = p - 30;
          if (p >= 40 && p <= 47) attr_.bg = p - 40;
          if (p >= 90 && p <= 97) attr_.fg = p - 90 + 8;
          if (p >= 100 && p <= 107) attr_.bg = p - 100 + 8;
          break;
      }
    }
  }

  struct Saved {
    int row = 0, col = 0;
    Attr attr;
    bool g0Dec = false, g1Dec = false, shifted = false, wrapPending = false;
  };

  Buffer main_{}, alt_{};
  bool alternate_ = false;
  int row_ = 0, col_ = 0;
  bool wrapPending_ = false;
  Attr attr_;
  bool g0Dec_ = false, g1Dec_ = false, shifted_ = false;
  int top_ = 0, bottom_ = kRows - 1;
  bool cursorVisible_ = true, appCursor_ = false, autoWrap_ = true, insert_ = false;
  Saved saved_;
  Cell last_;
  bool lastValid_ = false;

  State state_ = State::Ground;
  char intermediate_ = 0;
  std::vector<int> params_;
  int current_ = -1;
  char private_ = 0;
  char csiIntermediate_ = 0;
  char32_t utf8_ = 0;
  int utf8Left_ = 0;
};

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
inline Estimate EstimateBytes(const Screen* from, const Screen& to) {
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

}  // namespace screenmodel
