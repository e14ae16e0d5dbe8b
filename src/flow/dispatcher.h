#pragma once
// The action dispatcher: carries out the action numbered by MenuChoice.
#include "core/program.h"

namespace velomar {

void RunChoice(Program& p);

}  // namespace velomar
