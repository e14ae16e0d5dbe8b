#include "terminal_model.h"

#include <algorithm>

#include "pc/cp437.h"

namespace termmodel {
namespace {

// The DEC line-drawing set over 0x5F-0x7E.
char32_t DecGraphic(char32_t c) {
  static constexpr char32_t kTable[32] = {
      0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
      0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
      0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
  };
  return c >= 0x5F && c <= 0x7E ? kTable[c - 0x5F] : c;
}

void AppendUtf8(std::string& out, char32_t c) {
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

}  // namespace

int32_t PaletteValue(int entry) {
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  if (entry >= 232) return (8 + 10 * (entry - 232)) * 0x010101;
  const int c = entry - 16;
  return kLevels[c / 36] << 16 | kLevels[c / 6 % 6] << 8 | kLevels[c % 6];
}

Terminal::Terminal(const Options& options) : options_(options) { Reset(); }

void Terminal::Fail(const std::string& what) {
  if (options_.strict && error_.empty()) error_ = what;
}

void Terminal::Reset() {
  main_.assign(static_cast<std::size_t>(options_.width * options_.height), Cell{});
  alt_ = main_;
  alternate_ = false;
  row_ = col_ = 0;
  wrapPending_ = false;
  attr_ = Attr{};
  g0Dec_ = g1Dec_ = shifted_ = font_ = false;
  top_ = 0;
  bottom_ = options_.height - 1;
  cursorVisible_ = true;
  appCursor_ = false;
  autoWrap_ = true;
  insert_ = false;
  saved_ = Saved{};
}

Cell Terminal::At(int row, int col) const {
  Cell cell = Buf()[static_cast<std::size_t>(row * options_.width + col)];
  if (!cell.erased || !options_.erasedTailLosesColours) return cell;
  for (int c = col + 1; c < options_.width; ++c) {
    if (!Buf()[static_cast<std::size_t>(row * options_.width + c)].erased) return cell;
  }
  cell.attr = Attr{};
  return cell;
}

std::string Terminal::RowText(int row) const {
  std::string text;
  for (int c = 0; c < kCols; ++c) AppendUtf8(text, At(row, c).ch);
  return text;
}

bool Terminal::Shows(std::string_view text) const {
  for (int r = 0; r < kRows; ++r)
    if (RowText(r).find(text) != std::string::npos) return true;
  return false;
}

void Terminal::NewFrame() {
  for (Cell& c : Buf()) c.written = false;
}

void Terminal::Scramble(std::mt19937& rng) {
  attr_ = Attr{static_cast<int>(rng() % 17) - 1, static_cast<int>(rng() % 9) - 1, 0};
  if (rng() % 2 == 0) attr_.flags |= kBold;
  if (rng() % 2 == 0) attr_.flags |= kBlink;
  if (rng() % 2 == 0) attr_.flags |= kReverse;
  row_ = static_cast<int>(rng() % static_cast<unsigned>(options_.height));
  col_ = static_cast<int>(rng() % static_cast<unsigned>(options_.width));
  wrapPending_ = col_ == options_.width - 1 && rng() % 2 == 0;
  cursorVisible_ = rng() % 2 == 0;
  shape_ = static_cast<int>(rng() % 7);
  font_ = false;
  for (int k = 0; k < 200; ++k) Buf()[rng() % Buf().size()] = Cell{U'#', false, attr_};
}

// A cell erased now: blank, in the colours in force (or the default ones, on a
// terminal whose erase does not fill with the background), no attribute.
Cell Terminal::Blank() const {
  Cell c;
  if (options_.erase != Erase::Default) {
    c.attr.fg = attr_.fg;
    c.attr.bg = attr_.bg;
  }
  c.written = true;
  c.erased = true;
  return c;
}

void Terminal::Feed(std::string_view bytes) {
  for (char c : bytes) Byte(static_cast<uint8_t>(c));
}

void Terminal::Byte(uint8_t b) {
  switch (state_) {
    case State::Ground: Ground(b); return;
    case State::Esc: Escape(b); return;
    case State::EscIntermediate:
      if (b >= 0x20 && b <= 0x2F) return;  // more intermediates
      if (intermediate_ == '(') {
        if (b != 'U' && b != 'B') {
          Fail("designation of a character set");
        } else if (options_.glyphs != Glyphs::Cp437Font) {
          Fail("charset switch outside the Linux console");
        }
        g0Dec_ = b == '0';
        font_ = b == 'U';
      } else {
        Fail("designation of a character set");
        if (intermediate_ == ')') g1Dec_ = b == '0';
      }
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

void Terminal::Ground(uint8_t b) {
  if (utf8Left_ > 0 || (b >= 0x80 && options_.glyphs == Glyphs::Utf8)) return Utf8Byte(b);
  if (b >= 0x80 && options_.glyphs == Glyphs::Latin1) {
    if (b < 0xA0) Fail("a C1 control byte in Latin-1");
    return Print(b);  // Latin-1's bytes are the first 256 code points
  }
  if (b >= 0x80) {
    if (options_.glyphs == Glyphs::Ascii) Fail("non-ASCII byte in ASCII mode");
    if (!font_) Fail("a PC glyph without the font mapping");
    if (b == 0x9B) Fail("the Linux console's CSI byte");
    return Print(velomar::Cp437ToUnicode(b));
  }
  if (b >= 0x20 && b < 0x7F) return Print(b);
  switch (b) {
    case 0x1B: state_ = State::Esc; return;
    case '\r':
      col_ = 0;
      wrapPending_ = false;
      return;
    case 0x08:
      if (wrapPending_) Fail("BS right after the last column");
      if (col_ > 0) --col_;
      wrapPending_ = false;
      return;
    default: break;
  }
  Fail("raw control byte " + std::to_string(b));
  switch (b) {
    case '\n': case 0x0B: case 0x0C: LineFeed(); return;
    case '\t':
      col_ = std::min(options_.width - 1, (col_ / 8 + 1) * 8);
      wrapPending_ = false;
      return;
    case 0x0E: shifted_ = true; return;
    case 0x0F: shifted_ = false; return;
    default: return;  // BEL and the other controls draw nothing
  }
}

void Terminal::Utf8Byte(uint8_t b) {
  if (utf8Left_ > 0) {
    if ((b & 0xC0) == 0x80) {
      utf8_ = (utf8_ << 6) | (b & 0x3F);
      if (--utf8Left_ == 0) Print(utf8_);
      return;
    }
    utf8Left_ = 0;
    Fail("bad UTF-8");
    Print(0xFFFD);
    return Ground(b);
  }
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
    Fail("bad UTF-8");
    Print(0xFFFD);
  }
}

void Terminal::Print(char32_t ch) {
  const bool dec = (shifted_ ? g1Dec_ : g0Dec_) && ch >= 0x5F && ch <= 0x7E;
  Cell cell;
  cell.ch = dec ? DecGraphic(ch) : ch;
  cell.dec = dec;
  cell.attr = attr_;
  cell.written = true;
  Put(cell);
}

void Terminal::Put(const Cell& cell) {
  if (wrapPending_ && autoWrap_) {
    col_ = 0;
    LineFeed();
  }
  wrapPending_ = false;
  if (Outside(row_, col_)) Fail("wrote outside the 80 x 25 screen");
  if (insert_) {
    for (int c = options_.width - 1; c > col_; --c) CellRef(row_, c) = CellRef(row_, c - 1);
  }
  CellRef(row_, col_) = cell;
  last_ = cell;
  lastValid_ = true;
  if (col_ == options_.width - 1) {
    wrapPending_ = true;
  } else {
    ++col_;
  }
}

void Terminal::LineFeed() {
  wrapPending_ = false;
  if (row_ == bottom_) {
    Fail("the terminal scrolled");
    DeleteLines(top_, 1);
  } else if (row_ < options_.height - 1) {
    ++row_;
  }
}

void Terminal::ReverseIndex() {
  wrapPending_ = false;
  if (row_ == top_) {
    InsertLines(top_, 1);
  } else if (row_ > 0) {
    --row_;
  }
}

void Terminal::DeleteLines(int from, int n) {
  n = std::min(n, bottom_ - from + 1);
  for (int r = from; r <= bottom_; ++r) {
    for (int c = 0; c < options_.width; ++c) CellRef(r, c) = r + n <= bottom_ ? CellRef(r + n, c) : Blank();
  }
}

void Terminal::InsertLines(int from, int n) {
  n = std::min(n, bottom_ - from + 1);
  for (int r = bottom_; r >= from; --r) {
    for (int c = 0; c < options_.width; ++c) CellRef(r, c) = r - n >= from ? CellRef(r - n, c) : Blank();
  }
}

void Terminal::Escape(uint8_t b) {
  state_ = State::Ground;
  if (b == '[') {
    state_ = State::Csi;
    params_.clear();
    current_ = -1;
    private_ = 0;
    csiIntermediate_ = 0;
    return;
  }
  if (b == '(' || b == ')' || b == '*' || b == '+' || b == '#' || b == '%' || b == ' ') {
    intermediate_ = static_cast<char>(b);
    state_ = State::EscIntermediate;
    return;
  }
  Fail("ESC not followed by [");
  switch (b) {
    case ']': case 'P': case 'X': case '^': case '_': state_ = State::String; return;
    case '7': Save(); return;
    case '8': Restore(); return;
    case 'D': LineFeed(); return;
    case 'E':
      col_ = 0;
      LineFeed();
      return;
    case 'M': ReverseIndex(); return;
    case 'c': Reset(); return;
    default: return;
  }
}

void Terminal::Save() { saved_ = Saved{row_, col_, attr_, g0Dec_, g1Dec_, shifted_, wrapPending_}; }

void Terminal::Restore() {
  row_ = saved_.row;
  col_ = saved_.col;
  attr_ = saved_.attr;
  g0Dec_ = saved_.g0Dec;
  g1Dec_ = saved_.g1Dec;
  shifted_ = saved_.shifted;
  wrapPending_ = saved_.wrapPending;
}

void Terminal::Csi(uint8_t b) {
  if (b >= '0' && b <= '9') {
    current_ = std::min((current_ < 0 ? 0 : current_) * 10 + (b - '0'), 100000);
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
    Fail("a control byte inside a sequence");
    if (b == 0x18 || b == 0x1A) state_ = State::Ground;
    if (b == 0x1B) state_ = State::Esc;
    return;
  }
  params_.push_back(current_);
  state_ = State::Ground;
  CheckStrict(static_cast<char>(b));
  Dispatch(static_cast<char>(b));
}

// Parameter i; `dflt` when absent, or 0 and zeroOk is false.
int Terminal::P(std::size_t i, int dflt, bool zeroOk) const {
  if (i >= params_.size() || params_[i] < 0) return dflt;
  if (params_[i] == 0 && !zeroOk) return dflt;
  return params_[i];
}

// The sequences the renderer sends: CUP, CUF, CUB, ECH, SGR, DECTCEM and DECSCUSR.
void Terminal::CheckStrict(char final) {
  const bool plain = private_ == 0 && csiIntermediate_ == 0;
  const std::size_t n = params_.size();
  if (private_ == '?' && csiIntermediate_ == 0 && (final == 'h' || final == 'l') && n == 1 && params_[0] == 25) return;
  if (private_ == 0 && csiIntermediate_ == ' ' && final == 'q' && n == 1) return;
  if (plain && final == 'H' && n <= 2) return;
  if (plain && final == 'm') return;
  if (plain && (final == 'C' || final == 'D' || final == 'X') && n == 1) {
    if (wrapPending_) Fail(final == 'X' ? "erase right after the last column" : "relative move right after the last column");
    return;
  }
  Fail(std::string("unexpected sequence ending in ") + final);
}

void Terminal::MoveTo(int row, int col) {
  row_ = std::clamp(row, 0, options_.height - 1);
  col_ = std::clamp(col, 0, options_.width - 1);
  wrapPending_ = false;
}

void Terminal::Erase(int row, int from, int to) {  // columns from..to inclusive
  for (int c = std::max(from, 0); c <= std::min(to, options_.width - 1); ++c) CellRef(row, c) = Blank();
}

void Terminal::EraseChars(int n) {
  if (options_.erase == Erase::None) Fail("ECH on a terminal without it");
  for (int c = col_; c < std::min(col_ + n, options_.width); ++c) {
    if (Outside(row_, c)) {
      Fail("erased outside the 80 x 25 screen");
      break;
    }
  }
  Erase(row_, col_, col_ + n - 1);
}

void Terminal::Dispatch(char final) {
  if (csiIntermediate_ == ' ' && final == 'q') shape_ = std::max(P(0, 0, true), 0);
  if (csiIntermediate_ != 0) return;  // nothing else with an intermediate shows on the screen
  if (private_ == '?') {
    if (final == 'h' || final == 'l') {
      for (int p : params_) Mode(p, final == 'h');
    }
    return;
  }
  if (private_ != 0) return;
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
      const int mode = P(0, 0, true);
      const int w = options_.width;
      if (mode == 0) {
        Erase(row_, col_, w - 1);
        for (int r = row_ + 1; r < options_.height; ++r) Erase(r, 0, w - 1);
      } else if (mode == 1) {
        for (int r = 0; r < row_; ++r) Erase(r, 0, w - 1);
        Erase(row_, 0, col_);
      } else if (mode == 2 || mode == 3) {
        for (int r = 0; r < options_.height; ++r) Erase(r, 0, w - 1);
      }
      return;
    }
    case 'K': {
      const int mode = P(0, 0, true);
      if (mode == 0) Erase(row_, col_, options_.width - 1);
      if (mode == 1) Erase(row_, 0, col_);
      if (mode == 2) Erase(row_, 0, options_.width - 1);
      return;
    }
    case 'X': EraseChars(P(0, 1)); return;
    case '@': {
      const int n = std::min(P(0, 1), options_.width - col_);
      for (int c = options_.width - 1; c >= col_ + n; --c) CellRef(row_, c) = CellRef(row_, c - n);
      Erase(row_, col_, col_ + n - 1);
      return;
    }
    case 'P': {
      const int n = std::min(P(0, 1), options_.width - col_);
      for (int c = col_; c < options_.width - n; ++c) CellRef(row_, c) = CellRef(row_, c + n);
      Erase(row_, options_.width - n, options_.width - 1);
      return;
    }
    case 'L':
      if (row_ >= top_ && row_ <= bottom_) InsertLines(row_, P(0, 1));
      return;
    case 'M':
      if (row_ >= top_ && row_ <= bottom_) DeleteLines(row_, P(0, 1));
      return;
    case 'S': DeleteLines(top_, P(0, 1)); return;
    case 'T': InsertLines(top_, P(0, 1)); return;
    case 'b':  // the last glyph again, in the current attributes
      if (lastValid_) {
        Cell c = last_;
        c.attr = attr_;
        for (int i = 0, n = std::min(P(0, 1), options_.width * options_.height); i < n; ++i) Put(c);
      }
      return;
    case 'm': Sgr(); return;
    case 'r': {
      const int top = P(0, 1) - 1, bottom = P(1, options_.height) - 1;
      if (top < bottom && bottom < options_.height) {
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

void Terminal::Mode(int mode, bool on) {
  switch (mode) {
    case 1: appCursor_ = on; return;
    case 7: autoWrap_ = on; return;
    case 25: cursorVisible_ = on; return;
    case 47: case 1047: SwitchScreen(on, false); return;
    case 1049: SwitchScreen(on, true); return;
    default: return;
  }
}

void Terminal::SwitchScreen(bool on, bool withCursor) {
  if (on == alternate_) return;
  if (on) {
    if (withCursor) Save();
    alternate_ = true;
    alt_.assign(main_.size(), Cell{});
  } else {
    alternate_ = false;
    if (withCursor) Restore();
  }
}

void Terminal::Sgr() {
  for (std::size_t i = 0; i < params_.size(); ++i) {
    const int p = params_[i] < 0 ? 0 : params_[i];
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
          if (!options_.paletteColours) Fail("a palette colour on a terminal without them");
          colour = std::clamp(params_[i + 2], 0, 255);
          i += 2;
        } else if (i + 4 < params_.size() && params_[i + 1] == 2) {
          if (!options_.directColours) Fail("a direct colour on a terminal without them");
          colour = kDirect + ((params_[i + 2] & 255) << 16) + ((params_[i + 3] & 255) << 8) + (params_[i + 4] & 255);
          i += 4;
        } else {
          Fail("an extended colour cut short");
          i = params_.size();
          break;
        }
        (p == 38 ? attr_.fg : attr_.bg) = colour;
        break;
      }
      default:
        if (p >= 30 && p <= 37) {
          attr_.fg = p - 30;
        } else if (p >= 40 && p <= 47) {
          attr_.bg = p - 40;
        } else if (p >= 90 && p <= 97) {
          if (!options_.brightColours) Fail("SGR " + std::to_string(p) + " on a terminal without bright colours");
          attr_.fg = p - 90 + 8;
        } else if (p >= 100 && p <= 107) {
          Fail("a bright background");
          attr_.bg = p - 100 + 8;
        } else {
          Fail("unexpected SGR parameter " + std::to_string(p));
        }
        break;
    }
    if (p == 2 || p == 3 || p == 4 || p == 6 || p == 8 || p == 23 || p == 24 || p == 28) {
      Fail("unexpected SGR parameter " + std::to_string(p));
    }
  }
}

}  // namespace termmodel
