#pragma once
// The settings file "velomar.cfg": 13 positional lines, of which lines 4, 7, 10 and
// 13 hold the port, the callsign, the GP directory and the GP executable.
#include "core/program.h"

namespace velomar {

constexpr char kSettingsFileName[] = "velomar.cfg";

// Reads the settings into the program's settings. False, with nothing read or raised,
// when there is no settings file; every other failure is raised.
bool LoadSettingsFile(Program& p);
void WriteSettingsFile(Program& p);

}  // namespace velomar
