#pragma once
// Whether the X display that DISPLAY names answers. DOSBox's window needs one: when
// the display is gone (an ssh session's forwarding ended, a desktop logged out of),
// SDL falls back to drawing the screen as letters into the terminal.
#include <string>

namespace velomar::station {

// True when a connection to the display's server can be made: ":N" and "unix:N"
// by its local socket (the abstract one first, then the file), "HOST:N" by TCP port
// 6000 + N. A form not known here counts as answering: it is not refused on a guess.
bool XDisplayAnswers(const std::string& display);

}  // namespace velomar::station
