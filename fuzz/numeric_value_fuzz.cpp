// The numeric value of a text and its rounding to an integer, on any text.
//
// fuzz-max-len: 1024
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text_rules.h"
#include "fuzz_support.h"

namespace {

using velomar::fuzz::Escaped;

std::string Show(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const velomar::fuzz::Context where = [&] { return "text " + Escaped(text); };

  const double value = velomar::NumericValue(text);
  FUZZ_CHECK(!std::isnan(value), "the value is not a number; " + where());

  bool outOfRange = false;
  const double model = velomar::fuzz::ModelNumericValue(text, outOfRange);
  if (outOfRange && std::isinf(model))
    FUZZ_CHECK(value == model, "a value too large for a double came out as " + Show(value) + "; " + where());
  else if (outOfRange)
    FUZZ_CHECK(std::fabs(value) < DBL_MIN && std::signbit(value) == std::signbit(model),
               "a value too small for a double came out as " + Show(value) + "; " + where());
  else
    FUZZ_CHECK(value == model, "the value is " + Show(value) + ", the rules give " + Show(model) + "; " + where());

  // Blanks anywhere are ignored.
  std::string noBlanks;
  for (char ch : text)
    if (ch != ' ') noBlanks += ch;
  const double again = velomar::NumericValue(noBlanks);
  FUZZ_CHECK(again == value || (std::isnan(again) && std::isnan(value)),
             "removing the blanks changed the value from " + Show(value) + " to " + Show(again) + "; " + where());

  const std::optional<int16_t> rounded = velomar::RoundToInteger(value);
  const std::optional<int16_t> wanted = velomar::fuzz::ModelRound(value);
  FUZZ_CHECK(rounded == wanted, "rounding " + Show(value) + " gave " +
                                    (rounded ? std::to_string(*rounded) : std::string("overflow")) + ", expected " +
                                    (wanted ? std::to_string(*wanted) : std::string("overflow")) + "; " + where());
  if (rounded) {
    FUZZ_CHECK(std::fabs(double(*rounded) - value) <= 0.5,
               "rounded " + Show(value) + " to " + std::to_string(*rounded) + "; " + where());
  } else {
    // -32768.5 rounds to the even -32768; 32767.5 to the even 32768, an overflow.
    FUZZ_CHECK(!std::isfinite(value) || value < -32768.5 || value >= 32767.5,
               "no rounding for " + Show(value) + ", which is in range; " + where());
  }

  // Texts of one to five digits against the standard conversion.
  if (!text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos) {
    const int reference = std::stoi(text);
    FUZZ_CHECK(value == double(reference),
               "the value is " + Show(value) + ", stoi gives " + std::to_string(reference) + "; " + where());
    if (reference <= 32767)
      FUZZ_CHECK(rounded && *rounded == reference, "a whole number in range did not round to itself; " + where());
    else
      FUZZ_CHECK(!rounded, "a whole number beyond 32767 rounded to " + std::to_string(*rounded) + "; " + where());
  }
  return 0;
}
