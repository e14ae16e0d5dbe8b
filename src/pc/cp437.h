#pragma once
// Code page 437 <-> Unicode, the standard mapping of the PC's character ROM.
#include <cstdint>
#include <string_view>

namespace velomar {

// The Unicode code point shown for a CP437 byte (graphics glyphs for 1-31 and 127).
char32_t Cp437ToUnicode(uint8_t ch);

// The UTF-8 encoding of that code point (1 to 3 bytes, no terminator).
std::string_view Cp437ToUtf8(uint8_t ch);

// The CP437 byte for a typed code point, or -1 when the code page has none.
// Code points below 128 map to themselves.
int UnicodeToCp437(char32_t cp);

}  // namespace velomar
