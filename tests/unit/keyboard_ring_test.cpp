// The BIOS keyboard ring holds 15 keys, one slot of its sixteen always free; a key
// beyond that waits with the adapter until the program takes one.
#include <gtest/gtest.h>

#include "headless/headless_adapter.h"
#include "pc/bios_data_area.h"
#include "pc/pc.h"

namespace velomar {
namespace {

// Fills an empty ring whose head stands at each of the sixteen slots in turn (so the
// keys wrap past the ring's end at every point): the 16th key is refused, and the
// 15 come back in the order they were stored.
TEST(KeyboardRing, HoldsFifteenKeysWhereverItsHeadStands) {
  for (int start = 0; start < 16; ++start) {
    BiosDataArea bios;
    for (int i = 0; i < start; ++i) {
      ASSERT_TRUE(bios.PushKey(CharKey('x')));
      ASSERT_TRUE(bios.PopKey());
    }
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(bios.PushKey(CharKey(static_cast<uint8_t>('a' + i)))) << start << " " << i;
    EXPECT_TRUE(bios.IsFull()) << start;
    EXPECT_FALSE(bios.PushKey(CharKey('z'))) << start;
    for (int i = 0; i < 15; ++i) {
      std::optional<Keystroke> key = bios.PopKey();
      ASSERT_TRUE(key) << start << " " << i;
      EXPECT_EQ(key->ch, 'a' + i) << start << " " << i;
    }
    EXPECT_FALSE(bios.HasKey()) << start;
  }
}

TEST(KeyboardRing, TheSixteenthKeyWaitsWithTheAdapterUntilOneIsTaken) {
  Pc pc;
  HeadlessAdapter adapter{pc};
  for (int i = 0; i < 17; ++i) adapter.KeyAt(0, CharKey(static_cast<uint8_t>('a' + i)));
  adapter.PumpInput();
  EXPECT_TRUE(pc.bios.IsFull());
  EXPECT_EQ(adapter.keysLeft(), 2u);
  std::string taken;
  while (std::optional<Keystroke> key = pc.bios.PopKey()) {
    taken += static_cast<char>(key->ch);
    adapter.PumpInput();
  }
  EXPECT_EQ(taken, "abcdefghijklmnopq");  // none lost, none out of order
}

}  // namespace
}  // namespace velomar
