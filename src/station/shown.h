#pragma once
// How the DOSBox commands show a value in a message: in double quotes, each byte
// that is not printable ASCII as <HH>, a value longer than 100 bytes cut there with
// "..." after it. A message therefore never carries a control byte to the terminal.
#include <string>
#include <string_view>

namespace velomar::station {

std::string Shown(std::string_view value);

// Whether every byte is printable ASCII (a blank to a tilde), which Shown shows as it is.
bool IsPrintableAscii(std::string_view text);

// A path as the place to mend something, or a value read from outside (a callsign):
// as it is, or Shown when it holds a byte that a terminal would act on.
std::string ShownPlace(const std::string& path);

}  // namespace velomar::station
