#pragma once
// Reads the one terminal capability the program needs from the terminfo database:
// how many colours the terminal has.
#include <optional>
#include <string>

namespace velomar {

// The `colors` capability of the named terminal: a number, 0 when its entry has none
// (a monochrome terminal), none when the entry cannot be found or read.
std::optional<int> TerminfoColours(const std::string& term);

// The same from an entry's compiled bytes (for tests).
std::optional<int> TerminfoColoursFromEntry(const std::string& entry);

}  // namespace velomar
