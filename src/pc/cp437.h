#pragma once
// Code page 437 <-> Unicode, the standard mapping of the PC's character ROM, and the
// plain-ASCII stand-ins for terminals that show nothing else.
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

// The plain-ASCII stand-in for a CP437 glyph:
//   printable ASCII 0x20-0x7E    itself; 0 and 255 (no-break space) a blank
//   shades  light/medium/dark    ':' '%' '#'; full and half blocks, small square '#'
//   single box lines             '-' '|', corners, tees and crossings '+'
//   double box lines             '=' '|', corners, tees and crossings '+'
//   arrows and triangles         '^' 'v' '<' '>', up-down '|', left-right '-'
//   accented letters             the letter without its accent (ae ligatures 'a' 'A')
//   faces, suits, notes, bullets 'o' or '*'; middle dots '.', check mark 'v'
//   anything else                '?'
char Cp437ToAscii(uint8_t ch);

}  // namespace velomar
