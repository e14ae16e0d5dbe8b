#pragma once
// The text rules every part of the program shares: upper-casing, trimming and the
// numeric value of a text with its rounding.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velomar {

// Folds the letters a to z to upper case; every other byte stays.
std::string UpperCase(std::string_view text);

// Trimming removes blanks (the space character only).
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string Trim(std::string_view text);

// The number the text begins with: blanks anywhere ignored, an optional sign, digits
// and a decimal fraction; 0 when the text begins with no number.
double NumericValue(std::string_view text);

// Rounds to the nearest integer, halves to the even neighbour. None when the result
// lies outside -32768 to 32767 (the overflow the caller reports as code 6).
std::optional<int16_t> RoundToInteger(double value);

}  // namespace velomar
