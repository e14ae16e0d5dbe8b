#pragma once
// The console every screen of the program draws and reads keys through: an 80 x 25
// colour text screen with the PC's printing, wrapping and scrolling rules, the bell,
// timed pauses, three ways of reading keys and a spare page to save the screen on.
//
// Rows and columns are counted from 1 here. The column may be 81: a character has
// just been written in column 80 and the cursor waits past the end of its row.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pc/pc.h"

namespace velomar {

// The attribute byte for foreground fg (0-31) on background bg (0-15).
uint8_t AttributeOf(int fg, int bg);

class Console {
 public:
  static constexpr int kLineLimit = 255;
  // Printing scrolls rows 1 to kScrollBottom; row 25 never scrolls.
  static constexpr int kScrollBottom = 24;

  Console(Pc& pc, Adapter& adapter);

  // Where an out-of-range argument is reported (with code 5). When the handler
  // returns, the operation is dropped.
  void SetFailureHandler(std::function<void(int)> fail) { fail_ = std::move(fail); }

  // Hears every text printed and every line typed, with "\n" for each line end and
  // each move to another row: the words of the screen
  // for a run with nobody looking at it (velomar --set tells them on standard error).
  void SetTranscript(std::function<void(std::string_view)> hear) { transcript_ = std::move(hear); }

  void SetColour(std::optional<int> fg, std::optional<int> bg);
  void MoveCursor(std::optional<int> row, std::optional<int> col);
  void ClearScreen();
  void PrintText(std::string_view text, bool lineEnd = false);
  void PrintNumber(int16_t value, bool lineEnd = false);
  void Beep();
  void Pause(int seconds);
  std::string PollKey();
  // Waits until a keystroke is there and takes it: the same as calling PollKey again
  // and again, but sleeping in between.
  std::string WaitKey();
  std::string ReadKeyNoEcho();
  std::string ReadLine();
  void SavePage();
  void RestorePage();

  int row() const {
    UseCursor(true);
    return row_;
  }
  int col() const {
    UseCursor(true);
    return col_;
  }
  int foreground() const { return fg_; }
  int background() const { return bg_; }

 private:
  uint8_t Attribute() const { return AttributeOf(fg_, bg_); }
  void Fail(int code);
  void NextRow();
  void SyncCursor();
  // Before the console's first use of its cursor: takes the start position from the
  // video cursor, where the adapter has put it by then (needsStart), or lets the
  // adapter know that it is not needed.
  void UseCursor(bool needsStart) const;
  void SetCursorShape(CursorShape shape);

  // Line editor pieces.
  struct Edit;
  void LayOut(Edit& edit, std::size_t upTo);
  void Redraw(Edit& edit, std::size_t oldLength);
  void PlaceEditCursor(Edit& edit);
  bool ApplyEditKey(Edit& edit, const std::string& key);

  Pc& pc_;
  Adapter& adapter_;
  std::function<void(int)> fail_;
  std::function<void(std::string_view)> transcript_;
  int fg_ = 7;
  int bg_ = 0;
  // The cursor: where the program started until the first use says otherwise, so
  // learned at that use (an adapter may know the start position only late).
  mutable bool cursorUsed_ = false;
  mutable int row_ = 1;
  mutable int col_ = 1;
};

// The list format of a number: a blank or a minus sign, the digits, one blank.
std::string ListFormat(int16_t value);

}  // namespace velomar
