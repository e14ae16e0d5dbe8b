#pragma once
// The deferred launch: the start command is left in the BIOS keyboard type-ahead
// buffer as if it had been typed, for the command interpreter to run once the
// program has ended.
#include <string_view>

#include "pc/bios_data_area.h"

namespace velomar {

constexpr std::size_t kQueuedCommandLimit = 14;

// Writes the first 14 characters of the command and a carriage return into the
// ring: the head's low byte, the tail's low byte, then the character byte of each
// slot. Nothing else is touched; keys waiting before are discarded.
void QueueCommand(BiosDataArea& bios, std::string_view command);

}  // namespace velomar
