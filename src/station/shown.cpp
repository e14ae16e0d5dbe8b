/*
 * Turns values into text fit for a message: Shown quotes and escapes byte by byte, and ShownPlace
 * falls back on it when IsPrintableAscii finds a byte outside 0x20 to 0x7E.
 */
#include "station/shown.h"

#include <cstdio>

namespace velomar::station {

std::string Shown(std::string_view value) {
  constexpr std::size_t kLongest = 100;
  std::string out = "\"";
  for (std::size_t i = 0; i < value.size() && i < kLongest; ++i) {
    // Unsigned, since a negative char would be widened with its sign and print as FFFFFFC3 instead
    // of C3.
    const auto byte = static_cast<unsigned char>(value[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", byte);
      out += hex;
    }
  }
  if (value.size() > kLongest) out += "...";
  return out + "\"";
}

bool IsPrintableAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  return true;
}

std::string ShownPlace(const std::string& path) { return IsPrintableAscii(path) ? path : Shown(path); }

}  // namespace velomar::station
