#pragma once
// Moving a terminal's cursor within the 80 x 25 screen in the fewest bytes.
#include <string>

namespace velomar {

// Where the terminal's cursor is. col == 80: just after a write into the last column,
// where the terminal may be waiting to wrap, so only CR and CUP are safe from there.
struct Cursor {
  bool known = false;
  int row = 0;  // 0-based
  int col = 0;
};

// The length of ESC [ n letter, the 1 left out; and the sequence itself.
int CsiLength(int n);
void AppendCsi(std::string& out, int n, char letter);

// The shortest move of the cursor to (row, col): nothing, CR, CUF, CR + CUF, BS, CUB
// or CUP. Appends it to out when given; returns its length.
int Move(const Cursor& from, int row, int col, std::string* out);

}  // namespace velomar
