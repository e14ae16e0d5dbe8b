#pragma once
// The emulated PC and the adapter that connects it to the real world.
#include <cstdint>
#include <optional>
#include <string>

#include "pc/bios_data_area.h"
#include "pc/video_memory.h"

namespace velomar {

// What the program's console sees of the machine: video memory and the BIOS data
// area. Both adapters work on the same structure.
struct Pc {
  VideoMemory video;
  BiosDataArea bios;
};

// How running a command line went, as the host tells its adapter.
struct CommandOutcome {
  int code = 0;         // 0, or the DOS error the interpreter could not start with (7, 5)
  int status = 0;       // as a shell gives it: 127 not found, 126 not runnable, 128 + n for signal n
  std::string failure;  // for a status other than 0: one line saying what went wrong
};

// The real-world side of the PC: the clock, the keyboard, the speaker, the display
// refresh and the command interpreter. The terminal adapter drives a POSIX tty; the
// headless adapter keeps everything in memory for tests.
class Adapter {
 public:
  virtual ~Adapter() = default;

  // Monotonic milliseconds.
  virtual uint64_t NowMs() = 0;

  // Moves keystrokes that have arrived into the BIOS keyboard ring, as far as it has
  // room; the rest keeps waiting in the adapter. Never blocks.
  virtual void PumpInput() = 0;

  // Shows page 0, then sleeps until a new key press arrives (true) or the deadline
  // passes (false). No deadline: waits for a key press however long it takes. Keys
  // that were already waiting before the call do not end it.
  virtual bool WaitForKeyPress(std::optional<uint64_t> deadlineMs) = 0;

  // Sounds the bell once.
  virtual void Beep() = 0;

  // The console's first use of the cursor, called once, before it. needsStart: the
  // console prints or reads at the place the cursor stood when the program started,
  // which the video cursor holds on return. False: the console places the cursor
  // itself first (a clear, a move to a row and a column), so that place is never
  // needed. An adapter that learns the start position late (from the terminal) waits
  // for it only when it is needed; others have it in the video cursor from the start.
  virtual void FirstCursorUse(bool needsStart) { (void)needsStart; }

  // Runs the command line through the command interpreter and waits for it.
  // 0 when it ran (the program never looks at its exit code; an adapter with a user
  // in front of it shows a failure until a key is pressed), the DOS error "Out of
  // memory" (7) or "Illegal function call" (5) when the interpreter could not be
  // started (host/dos_errors.h names them).
  virtual int RunInterpreter(const std::string& line) = 0;
};

}  // namespace velomar
