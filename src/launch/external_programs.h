#pragma once
// How the outside programs are started: the TNC driver's line and a command run
// while the program waits (the menu table, flow/menu_table.h, names the commands).
#include <optional>
#include <string>

#include "core/program.h"

namespace velomar {

// The TNC driver's command line for action 1 (1200 baud) or 2 (9600 baud): the
// nine-character prefix and the GP executable. None for a port outside 1 to 4.
std::optional<std::string> StartCommand(int choice, int comPort, const std::string& gpExecutable);

// Runs a command line through the command interpreter and waits for it. Fails with
// code 7 or 5 when the interpreter cannot be started. (DOS's "attrib *.* -r" has no
// POSIX command: it is ClearReadOnlyAttributes, core/text_file.h.)
void RunCommand(Program& p, const std::string& line);

}  // namespace velomar
