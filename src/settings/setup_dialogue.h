#pragma once
// The setup dialogue: asks for the COM port, the callsign and the GP directory on
// rows 5 to 23 and, when all three are accepted, rewrites GP's configuration files
// and the settings file.
#include "core/program.h"

namespace velomar {

void SetupDialogue(Program& p);

}  // namespace velomar
