#pragma once
// The program's entry and outermost flow: start-up, the restart point, the main loop
// and the farewell screen.
#include "core/program.h"
#include "flow/menu_table.h"

namespace velomar {

// Runs the program from its entry until it ends; restarts of the whole program
// happen inside. Returns when the program has ended (always exit code 0).
// A FatalFailure (a failure inside the error handler) is passed on to the caller.
void RunProgram(Program& p);

void ShowExitScreen(Console& console);

}  // namespace velomar
