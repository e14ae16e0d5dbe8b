#pragma once
// The one thing that gives the window at hand a 25th row, for the notice a terminal
// smaller than 80 x 25 shows: told from what the terminal emulator (or the
// multiplexer in it) puts into the environment, and from TERM.
#include <functional>
#include <string>

namespace velomar {

// Looks up an environment variable: its value, or nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The hint for the terminal the environment names, as one sentence; empty when the
// terminal cannot be told. A multiplexer comes first: its window is the one that is
// too small, whatever terminal it runs in.
std::string WindowSizeHint(const EnvironmentLookup& environment);

}  // namespace velomar
