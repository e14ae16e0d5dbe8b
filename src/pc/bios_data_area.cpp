#include "pc/bios_data_area.h"

namespace velomar {

BiosDataArea::BiosDataArea() {
  PokeWord(kHead, kRingStart);
  PokeWord(kTail, kRingStart);
}

uint16_t BiosDataArea::PeekWord(uint16_t offset) const {
  return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

void BiosDataArea::PokeWord(uint16_t offset, uint16_t value) {
  bytes_[offset] = static_cast<uint8_t>(value & 0xFF);
  bytes_[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t BiosDataArea::Next(uint16_t slot) {
  slot = static_cast<uint16_t>(slot + 2);
  return slot >= kRingEnd ? kRingStart : slot;
}

bool BiosDataArea::RingSane() const {
  auto inRing = [](uint16_t v) { return v >= kRingStart && v < kRingEnd && (v - kRingStart) % 2 == 0; };
  return inRing(PeekWord(kHead)) && inRing(PeekWord(kTail));
}

bool BiosDataArea::IsFull() const { return RingSane() && Next(PeekWord(kTail)) == PeekWord(kHead); }

bool BiosDataArea::PushKey(Keystroke key) {
  if (!RingSane()) {
    PokeWord(kHead, kRingStart);
    PokeWord(kTail, kRingStart);
  }
  if (IsFull()) return false;
  uint16_t tail = PeekWord(kTail);
  bytes_[tail] = key.ch;
  bytes_[tail + 1] = key.scan;
  PokeWord(kTail, Next(tail));
  return true;
}

std::optional<Keystroke> BiosDataArea::PopKey() {
  if (!RingSane() || !HasKey()) return std::nullopt;
  uint16_t head = PeekWord(kHead);
  Keystroke key{bytes_[head], bytes_[head + 1]};
  PokeWord(kHead, Next(head));
  return key;
}

std::optional<std::string> BiosDataArea::TypedLine() const {
  if (!RingSane()) return std::nullopt;
  std::string line;
  for (uint16_t slot = PeekWord(kHead); slot != PeekWord(kTail); slot = Next(slot)) {
    char ch = static_cast<char>(bytes_[slot]);
    if (ch == '\r') return line;
    line += ch;
  }
  return std::nullopt;
}

}  // namespace velomar
