#include "core/text_rules.h"

#include <cfenv>
#include <cmath>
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

namespace {

// The value of a sign and at most 15 digits without a point, worked out directly:
// exactly what strtod gives for it (every such number is exact in a double, a
// negative zero included), without the cost of strtod's code and deep stack at the
// start, where the port line is such a number. Anything else: none.
std::optional<double> SmallWholeNumber(std::string_view number) {
  const bool negative = !number.empty() && number[0] == '-';
  if (!number.empty() && (number[0] == '-' || number[0] == '+')) number.remove_prefix(1);
  if (number.size() > 15 || number.find('.') != std::string_view::npos) return std::nullopt;
  int64_t value = 0;
  for (char ch : number) value = value * 10 + (ch - '0');
  const auto magnitude = static_cast<double>(value);
  return negative ? -magnitude : magnitude;
}

}  // namespace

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
  if (std::optional<double> whole = SmallWholeNumber(number)) return *whole;
  return std::strtod(number.c_str(), nullptr);
}

std::optional<int16_t> RoundToInteger(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double rounded = std::nearbyint(value);  // the default rounding mode: halves to even
  if (rounded < -32768.0 || rounded > 32767.0) return std::nullopt;
  return static_cast<int16_t>(rounded);
}

}  // namespace velomar
