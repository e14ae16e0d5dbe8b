#include "screen/background.h"

#include <string>

namespace velomar {

const char kBanner[] = " *** VELOMAR " VELOMAR_VERSION " *** ";
const char kInformationRow[] = "Programmed for Kiss-TNC's, TH-D7 and TM-D700 with GP";
const char kCreditRow[] = "  Front end for GP, made by and for radio amateurs  ";
const char kStatusNotice[] = "Use Up/Down or 8/2 to choose, Enter to start, Esc to end";

namespace {

constexpr uint8_t kDarkShade = 178;

static_assert(sizeof(kBanner) - 1 == 21);
static_assert(sizeof(kInformationRow) - 1 == 52);
static_assert(sizeof(kCreditRow) - 1 == 52);
static_assert(sizeof(kStatusNotice) - 1 >= 1 && sizeof(kStatusNotice) - 1 <= 78);

// 40 - L / 2 rounded to the nearest whole number, halves to the even neighbour.
int NoticeColumn(int length) {
  int twice = 80 - length;  // 2 * (40 - L/2)
  int whole = twice / 2;
  if (twice % 2 != 0 && whole % 2 != 0) ++whole;
  return whole;
}

}  // namespace

void DrawBackground(Console& con) {
  const std::string fill(80, static_cast<char>(kDarkShade));
  for (int i = 0; i < 25; ++i) {
    con.SetColour(15, 1);
    con.PrintText(fill);
  }
  con.SetColour(14, 4);
  con.MoveCursor(1, 29);
  con.PrintText(kBanner, true);
  con.SetColour(15, 2);
  con.MoveCursor(2, 14);
  con.PrintText(kInformationRow, true);
  con.MoveCursor(3, 14);
  con.PrintText(kCreditRow, true);
  con.SetColour(14, 4);
  con.MoveCursor(25, std::nullopt);
  con.PrintText(std::string(80, ' '));
  int length = static_cast<int>(sizeof(kStatusNotice) - 1);
  con.MoveCursor(25, NoticeColumn(length));
  con.PrintText(kStatusNotice);
  con.SetColour(15, 1);
}

void BlankPanel(Console& con) {
  con.SetColour(15, 1);
  for (int row = 5; row <= 23; ++row) {
    con.MoveCursor(row, 1);
    con.PrintText(std::string(80, ' '));
  }
}

}  // namespace velomar
