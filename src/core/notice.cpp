#include "core/notice.h"

#include "screen/console.h"

namespace velomar {

void ShowNotice(Program& p, std::string_view text, bool pause) {
  Console& con = p.console;
  const int fg = con.foreground();
  const int bg = con.background();
  if (con.col() != 1) con.PrintText("", true);
  con.MoveCursor(std::nullopt, 2);
  con.SetColour(9, 4);
  con.PrintText(text, true);
  con.Beep();
  if (pause) con.Pause(kNoticeSeconds);
  con.SetColour(fg, bg);
}

}  // namespace velomar
