#pragma once
// The character set of the user's locale (LC_CTYPE), as far as the terminal layer
// needs it: UTF-8, plain ASCII, or another set (an 8-bit one such as ISO-8859-1, or
// a multi-byte one such as EUC-JP), for which the glyphs shown and the characters
// typed are mapped through the locale's own conversion.
//
// Learning it costs nothing in the usual case: the environment (LC_ALL, LC_CTYPE,
// LANG, the first that is set) names the locale, and a name whose codeset is UTF-8,
// or C or POSIX, says all. Only another name makes the program load the locale
// (setlocale) and ask it (nl_langinfo), and only another character set builds the
// tables below.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace velomar {

// The mapping tables of a locale whose character set is neither UTF-8 nor ASCII.
struct LocaleCharset {
  std::string name;  // nl_langinfo(CODESET), e.g. "ISO-8859-1"
  // Per CP437 code, the byte that shows its glyph in the locale's character set; the
  // ASCII stand-in (Cp437ToAscii) where the set has no such character, where its
  // encoding is a control byte (C0, DEL, or C1 in an 8-bit set), or where it takes
  // more than one byte (such characters are two columns wide on the terminals of
  // the multi-byte sets).
  std::array<char, 256> glyph{};
  // True when every character of the set is one byte (MB_CUR_MAX 1); then fromByte
  // holds, per byte 128-255 typed, the CP437 code of its character, or -1 when the
  // code page has none (or the byte is no character).
  bool singleByte = false;
  std::array<int16_t, 128> fromByte{};
};

enum class CharsetKind { Utf8, Ascii, Other };

struct Charset {
  CharsetKind kind = CharsetKind::Ascii;
  std::shared_ptr<const LocaleCharset> tables;  // for Other only
};

// What the locale's name in the environment says, without loading it: Utf8, Ascii,
// or Other when only the locale itself can tell.
CharsetKind CharsetKindFromName(const char* lcAll, const char* lcCtype, const char* lang);

// The locale's character set: from the environment's names where they tell;
// otherwise the locale is set for LC_CTYPE from the environment and asked, and the
// tables are built.
Charset CharsetFromEnvironment();

// The tables for the locale in force for LC_CTYPE, whose character set is `codeset`
// (nl_langinfo(CODESET)) and has only one-byte characters when `singleByte`.
// ISO-8859-1 needs no locale (its bytes are the first 256 code points); any other set
// is converted with the C library's wcrtomb and mbrtowc in the locale in force.
std::shared_ptr<const LocaleCharset> BuildLocaleCharset(const std::string& codeset, bool singleByte);

}  // namespace velomar
