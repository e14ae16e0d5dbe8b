#include "launch/deferred_launch.h"

#include <string>

namespace velomar {

void QueueCommand(BiosDataArea& bios, std::string_view command) {
  std::string queued(command.substr(0, kQueuedCommandLimit));
  queued += '\r';
  const auto length = static_cast<uint16_t>(queued.size());
  bios.Poke(BiosDataArea::kHead, static_cast<uint8_t>(BiosDataArea::kRingStart));
  bios.Poke(BiosDataArea::kTail, static_cast<uint8_t>(BiosDataArea::kRingStart + 2 * length));
  for (uint16_t i = 0; i < length; ++i)
    bios.Poke(static_cast<uint16_t>(BiosDataArea::kRingStart + 2 * i), static_cast<uint8_t>(queued[i]));
}

}  // namespace velomar
