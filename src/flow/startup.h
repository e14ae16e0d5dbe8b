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

// The settings as read made usable: the port's number from its text, the callsign
// and GP directory trimmed and in upper case, and the defaults (NOCALL, C:\GP,
// GP286) for what is empty.
void NormaliseSettings(Program& p);

}  // namespace velomar
