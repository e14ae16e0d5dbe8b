#pragma once
// The settings file "velomar.cfg": 13 positional lines, of which lines 4, 7, 10 and
// 13 hold the port, the callsign, the GP directory and the GP executable.
#include "core/program.h"

namespace velomar {

constexpr char kSettingsFileName[] = "velomar.cfg";

void LoadSettingsFile(Program& p);
void WriteSettingsFile(Program& p);

}  // namespace velomar
