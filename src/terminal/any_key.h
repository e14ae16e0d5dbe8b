#pragma once
// A wait for one key press, outside the program's keyboard: for a message that
// stays on the screen until the user has read it.

namespace velomar {

// Waits, with the terminal in raw mode, until a key is pressed and takes it: its
// first byte and what follows within `settleMs` (the rest of an escape sequence).
// Keys typed before the call are dropped, so only a key pressed after it counts.
// Returns at once when the input is closed. Signals keep their handlers: Ctrl-C
// still ends the program, a resize is left for the adapter to handle afterwards.
void WaitForAnyKey(int settleMs);

}  // namespace velomar
