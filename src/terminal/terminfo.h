#pragma once
// Reads the few terminal capabilities the program needs from the terminfo database:
// how many colours the terminal has, and how it erases characters.
#include <optional>
#include <string>

namespace velomar {

struct TerminfoCapabilities {
  int colours = 0;           // `colors`; 0 when the entry has none (monochrome)
  bool eraseChars = false;   // `ech`: the terminal erases n characters (ECH)
  bool backColourErase = false;  // `bce`: an erase fills with the background in force
  bool directColour = false;  // the extended `RGB` or `Tc`: the terminal takes 24-bit colours
};

// The capabilities of the named terminal; none when its entry cannot be found or read.
std::optional<TerminfoCapabilities> ReadTerminfo(const std::string& term);

// The same from an entry's compiled bytes (for tests).
std::optional<TerminfoCapabilities> TerminfoFromEntry(const std::string& entry);

// Just the colours, as ReadTerminfo gives them.
inline std::optional<int> TerminfoColours(const std::string& term) {
  std::optional<TerminfoCapabilities> caps = ReadTerminfo(term);
  return caps ? std::optional<int>(caps->colours) : std::nullopt;
}
inline std::optional<int> TerminfoColoursFromEntry(const std::string& entry) {
  std::optional<TerminfoCapabilities> caps = TerminfoFromEntry(entry);
  return caps ? std::optional<int>(caps->colours) : std::nullopt;
}

}  // namespace velomar
