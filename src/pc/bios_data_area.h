#pragma once
// The BIOS data area at segment 0x0040 of the emulated PC. Its keyboard type-ahead
// ring (head word at 0x1A, tail word at 0x1C, sixteen 2-byte slots from 0x1E to
// 0x3D, one slot always free) is the keyboard buffer itself.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pc/keystroke.h"

namespace velomar {

class BiosDataArea {
 public:
  static constexpr uint16_t kHead = 0x1A;
  static constexpr uint16_t kTail = 0x1C;
  static constexpr uint16_t kRingStart = 0x1E;
  static constexpr uint16_t kRingEnd = 0x3E;  // one past the last slot
  static constexpr int kCapacity = 15;

  BiosDataArea();

  uint8_t Peek(uint16_t offset) const { return bytes_[offset]; }
  void Poke(uint16_t offset, uint8_t value) { bytes_[offset] = value; }
  uint16_t PeekWord(uint16_t offset) const;
  void PokeWord(uint16_t offset, uint16_t value);

  bool HasKey() const { return PeekWord(kHead) != PeekWord(kTail); }
  bool IsFull() const;
  // Stores a keystroke at the tail as the keyboard interrupt would; false when full.
  bool PushKey(Keystroke key);
  // Takes the oldest keystroke from the head.
  std::optional<Keystroke> PopKey();

  // The character codes of the waiting keys before the first carriage return: the
  // line the command interpreter reads next. None when no carriage return waits.
  std::optional<std::string> TypedLine() const;

 private:
  static uint16_t Next(uint16_t slot);
  // Head and tail as slot offsets; out-of-ring values (which only a stray store
  // could leave) are treated as an empty ring.
  bool RingSane() const;
  std::array<uint8_t, 256> bytes_{};
};

}  // namespace velomar
