#pragma once
// The program's entry and outermost flow: start-up, the restart point, the main loop
// and the farewell screen.
#include <string>
#include <vector>

#include "core/program.h"

namespace velomar {

// The eight menu texts; an item's number is its action number.
const std::vector<std::string>& MenuTexts();
constexpr int kMenuItemCount = 8;

// Runs the program from its entry until it ends; restarts of the whole program
// happen inside. Returns when the program has ended (always exit code 0).
// A FatalFailure (a failure inside the error handler) is passed on to the caller.
void RunProgram(Program& p);

void ShowExitScreen(Console& console);

}  // namespace velomar
