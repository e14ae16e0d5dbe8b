#pragma once
// velomar --check: the whole station in one report, read in GP's directory (the
// current one) and writing nothing. Each line says OK, or what is wrong and the one
// thing that mends it.
#include <cstdio>

#include "station/station_config.h"

namespace velomar::station {

// Writes the report to `out`. 0 when GP can go on the air (every line OK), 1 when not.
int RunCheck(std::FILE* out, const Environment& env);

}  // namespace velomar::station
