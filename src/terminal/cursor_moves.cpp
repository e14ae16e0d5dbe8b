#include "terminal/cursor_moves.h"

namespace velomar {
namespace {

constexpr int kCols = 80;

int Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

void AppendNumber(std::string& out, int n) {
  if (n >= 100) out += static_cast<char>('0' + n / 100);
  if (n >= 10) out += static_cast<char>('0' + n / 10 % 10);
  out += static_cast<char>('0' + n % 10);
}

// ESC [ row ; col H, with a first row or column left out.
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

}  // namespace

int CsiLength(int n) { return n == 1 ? 3 : 3 + Digits(n); }

void AppendCsi(std::string& out, int n, char letter) {
  out.append("\x1b[");
  if (n > 1) AppendNumber(out, n);
  out += letter;
}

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
  if (out == nullptr) return cost;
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
  return cost;
}

}  // namespace velomar
