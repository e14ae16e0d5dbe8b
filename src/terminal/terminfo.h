#pragma once
// Reads the few terminal capabilities the program needs from the terminfo database:
// how many colours the terminal has, how it erases characters, the bytes its keys
// send and how its keypad is switched to sending them.
#include <optional>
#include <string>
#include <vector>

#include "terminal/key_string.h"

namespace velomar {

struct TerminfoCapabilities {
  int colours = 0;           // `colors`; 0 when the entry has none (monochrome)
  bool eraseChars = false;   // `ech`: the terminal erases n characters (ECH)
  bool backColourErase = false;  // `bce`: an erase fills with the background in force
  bool directColour = false;  // the extended `RGB` or `Tc`: the terminal takes 24-bit colours
  // The strings of kcuu1, kcud1, kcub1, kcuf1, khome, kend, kpp, knp, kich1, kdch1,
  // kf1 to kf12 and kbs that the entry has, in that order.
  std::vector<KeyString> keys;
  // `smkx` and `rmkx` without their padding: what switches the keypad to sending the
  // strings above and back. Empty when the entry has none.
  std::string keypadOn;
  std::string keypadOff;
};

// The capabilities of the named terminal; none when its entry cannot be found or read.
std::optional<TerminfoCapabilities> ReadTerminfo(const std::string& term);

// The same from an entry's compiled bytes (for tests).
std::optional<TerminfoCapabilities> TerminfoFromEntry(const std::string& entry);

}  // namespace velomar
