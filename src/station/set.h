#pragma once
// velomar --set: the setup dialogue without a terminal, for a scripted set-up.
#include <cstdio>
#include <string>
#include <vector>

namespace velomar::station {

// Runs `velomar --set port=N callsign=CALL gpdir=PATH` (any of the three, at least
// one; the others keep their stored values) in the current directory: the setup
// dialogue itself answers the values on an emulated PC with no terminal, so its rules,
// its texts and its writers are the ones used. What it wrote goes to `out`; a refused
// value or a file not saved is told on `err` as the screen would have told it.
// 0 when all three files were saved, 2 for a value refused before anything was
// written, 1 when the save failed.
int RunSet(const std::vector<std::string>& assignments, std::FILE* out, std::FILE* err);

}  // namespace velomar::station
