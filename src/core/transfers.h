#pragma once
// The transfers of control that leave the routine in progress. They are thrown and
// caught by the program's outer flow; unwinding is what abandons every routine on
// the way completely.
#include <cstdint>
#include <string>

namespace velomar {

struct Program;

// The program ends with exit code 0; the screen keeps what it shows.
struct EndProgramTransfer {};

// All program state is reset and the program starts again from its entry.
struct RestartProgramTransfer {};

// Start-up continues at the restart point; every routine in progress is abandoned.
struct RestartPointTransfer {};

// The writer that was interrupted (named by its WritePhase value) runs again from
// its first step in place of the routine that failed.
struct RedoWriterTransfer {
  int16_t phase;
};

// A failure the error handler could not handle (one that happened inside it).
struct FatalFailure {
  int code;
  std::string report;
};

}  // namespace velomar
