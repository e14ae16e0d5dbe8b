#pragma once
// The one piece that touches the POSIX terminal's modes and the signals around it.
// Every mode turned on has its "off" in one place, used by the normal end, the
// signal path, a suspend and a command run alike.
#include <signal.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velomar::tty {

// The terminal cannot be used: standard input or output is no terminal, the signal
// pipe cannot be made, or (thrown by the adapter) the keyboard input closed while
// the terminal was too small.
struct Unavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Size {
  int rows = 0;
  int cols = 0;
};

// Checks stdin and stdout, saves the terminal's settings, installs the signal
// handlers and enters raw mode. Throws Unavailable. The terminal's size is not
// checked: a terminal that is too small is the adapter's to handle.
void Begin();

// The terminal's erase character (VERASE) as Begin found it; 0x7F before Begin.
uint8_t EraseCharacter();

// The signals the tty layer catches or ignores for itself (terminal/caught_signals.h).
sigset_t HandledSignals();

// The signals that were ignored when Begin first put its handlers in their place:
// the user's own (a start under nohup, say), so that commands can be given them
// as the user had them. Empty before Begin.
const sigset_t& IgnoredBeforeBegin();

// "VELOMAR needs a terminal of at least 80 x 25; this one is C x R."
std::string TooSmallMessage(Size size);
// Leaves the terminal as it was found (idempotent); the handlers stay installed.
// Also used around a command run, which leaves the screen as it is; Resume takes
// the terminal back afterwards.
void End();
void Resume();

// Bytes written before the reset whenever the terminal is left (End, a signal, a
// stop): what the adapter has changed beyond colours and cursor visibility, such as
// the cursor's shape or a notice on the screen. At most 64 bytes; empty: nothing.
void SetLeaveSequence(std::string_view bytes);

// Bytes written whenever the program takes the terminal (Begin, Resume, after a stop)
// and whenever it leaves it: the terminal description's `smkx` and `rmkx`, which switch
// the keypad to sending the description's key strings and back. At most 64 bytes
// each (longer ones are not sent); empty: nothing. Set before Begin.
void SetKeypadSequences(std::string_view on, std::string_view off);

// Work that must be done when a terminating signal ends the program, after the
// terminal is restored and before the signal takes effect: each hook is called with
// the signal to pass on to whatever the program started (SIGHUP for a hangup, SIGTERM
// otherwise). Hooks run inside a signal handler, so they may only make
// async-signal-safe calls. At most kMaxCleanupHooks; more are ignored.
using CleanupHook = void (*)(int passOn);
constexpr int kMaxCleanupHooks = 4;
void AddCleanupHook(CleanupHook hook);

Size CurrentSize();

// The read end of the pipe that the resize and continue signals write to: 'W' for a
// resize, 'C' after the process was stopped and continued.
int EventFd();

// Writes all bytes to the terminal, going on after interruptions and waiting while a
// non-blocking terminal takes no more. False when they could not all be written.
bool WriteAll(std::string_view bytes);

}  // namespace velomar::tty
