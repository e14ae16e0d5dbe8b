#pragma once
// The settings view: the settings held in memory and the sub-directory lines the GP
// configuration rewrite writes for them, for 60 seconds or until a key.
#include "core/program.h"

namespace velomar {

void ShowSettings(Program& p);

}  // namespace velomar
