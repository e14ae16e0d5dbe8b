#include "core/text_rules.h"

#include <cstdlib>

namespace velomar {

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

std::string TrimLeft(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string TrimRight(std::string_view text) {
  std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

double NumericValue(std::string_view text) {
  // Collect sign, digits and one decimal point, skipping blanks, up to the first
  // character that cannot continue the number.
  std::string number;
  bool signSeen = false, pointSeen = false, digitSeen = false;
  for (char ch : text) {
    if (ch == ' ') continue;
    if ((ch == '+' || ch == '-') && !signSeen && !pointSeen && !digitSeen) {
      signSeen = true;
      number += ch;
    } else if (ch == '.' && !pointSeen) {
      pointSeen = true;
      number += ch;
    } else if (ch >= '0' && ch <= '9') {
      digitSeen = true;
      number += ch;
    } else {
      break;
    }
  }
  if (!digitSeen) return 0.0;
  // The program sets only LC_CTYPE from the user's locale, so strtod reads the point
  // as the C locale does.
  return std::strtod(number.c_str(), nullptr);
}

// Worked out here rather than with std::nearbyint, which alone would make the program
// load the maths library at every start (about 0.1 ms of a start of 1.3 ms).
std::optional<int16_t> RoundToInteger(double value) {
  // -32768.5 rounds to the even -32768; 32767.5 to 32768, out of range. NaN fails too.
  if (!(value >= -32768.5 && value < 32767.5)) return std::nullopt;
  const long below = static_cast<long>(value + 32769.0) - 32769;  // the whole number at or below
  const double fraction = value - static_cast<double>(below);
  const bool up = fraction > 0.5 || (fraction == 0.5 && below % 2 != 0);  // halves to even
  return static_cast<int16_t>(below + (up ? 1 : 0));
}

}  // namespace velomar
