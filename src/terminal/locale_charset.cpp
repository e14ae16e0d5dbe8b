#include "terminal/locale_charset.h"

#include <langinfo.h>

#include <cctype>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>

#include "pc/cp437.h"

namespace velomar {
namespace {

// The codeset part of a locale name ("de_DE.UTF-8@euro": "UTF-8"), lower case
// without '-' and '_' ("utf8"); empty when the name has none.
std::string NormalizedCodeset(const char* name) {
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return {};
  std::string codeset;
  for (const char* p = dot + 1; *p != '\0' && *p != '@'; ++p) {
    if (*p == '-' || *p == '_') continue;
    codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  return codeset;
}

bool ControlByte(unsigned char b, bool singleByte) {
  return b < 0x20 || b == 0x7F || (singleByte && b >= 0x80 && b < 0xA0);
}

// The locale's bytes for a Unicode character, or empty. ISO-8859-1 is its own table
// (its bytes are the first 256 code points); other sets go through the C library's
// conversion of the locale in force.
std::string Encode(char32_t u, bool latin1) {
  if (latin1) return u < 0x80 || (u >= 0xA0 && u <= 0xFF) ? std::string(1, static_cast<char>(u)) : std::string();
#if defined(__STDC_ISO_10646__)
  char buffer[MB_LEN_MAX];
  std::mbstate_t state{};
  std::size_t n = std::wcrtomb(buffer, static_cast<wchar_t>(u), &state);
  if (n == static_cast<std::size_t>(-1) || n == 0) return {};
  return std::string(buffer, n);
#else
  (void)u;
  return {};
#endif
}

// The Unicode character of one typed byte, or -1.
long Decode(unsigned char b, bool latin1) {
  if (latin1) return b >= 0xA0 ? b : -1;
#if defined(__STDC_ISO_10646__)
  wchar_t wc = 0;
  std::mbstate_t state{};
  const char c = static_cast<char>(b);
  std::size_t n = std::mbrtowc(&wc, &c, 1, &state);
  if (n != 1) return -1;
  return static_cast<long>(wc);
#else
  (void)b;
  return -1;
#endif
}

}  // namespace

CharsetKind CharsetKindFromName(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* name = "";
  for (const char* candidate : {lcAll, lcCtype, lang}) {
    if (candidate != nullptr && *candidate != '\0') {
      name = candidate;
      break;
    }
  }
  if (*name == '\0' || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return CharsetKind::Ascii;
  if (NormalizedCodeset(name) == "utf8") return CharsetKind::Utf8;
  return CharsetKind::Other;
}

std::shared_ptr<const LocaleCharset> BuildLocaleCharset(const std::string& codeset, bool singleByte) {
  auto tables = std::make_shared<LocaleCharset>();
  tables->name = codeset;
  const bool latin1 = codeset == "ISO-8859-1";
  tables->singleByte = singleByte;
  for (int c = 0; c < 256; ++c) {
    const auto ch = static_cast<uint8_t>(c);
    std::string bytes;
    if (ch >= 0x20 && ch < 0x7F) {
      bytes.assign(1, static_cast<char>(ch));
    } else if (ch != 0 && ch != 0xFF) {  // NUL and the no-break space show as blanks
      bytes = Encode(Cp437ToUnicode(ch), latin1);
      // The terminals of the multi-byte sets (EUC-JP, GB18030, Big5, ...) draw their
      // multi-byte characters two columns wide, which would push the rest of the row
      // aside: only one-byte glyphs are taken there.
      if (bytes.size() > 1) bytes.clear();
      for (char b : bytes) {
        if (ControlByte(static_cast<unsigned char>(b), bytes.size() == 1)) {
          bytes.clear();
          break;
        }
      }
    }
    tables->glyph[c] = bytes.empty() ? Cp437ToAscii(ch) : bytes[0];
  }
  for (int b = 0x80; b < 0x100; ++b) {
    int code = -1;
    if (tables->singleByte) {
      const long u = Decode(static_cast<unsigned char>(b), latin1);
      if (u >= 0) code = UnicodeToCp437(static_cast<char32_t>(u));
      if (code < 0x20 || code == 0x7F) code = -1;  // never a control key the user did not type
    }
    tables->fromByte[b - 0x80] = static_cast<int16_t>(code);
  }
  return tables;
}

Charset CharsetFromEnvironment() {
  Charset charset;
  charset.kind = CharsetKindFromName(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  if (charset.kind != CharsetKind::Other) return charset;
  // Only the locale itself can tell: load it (a locale that is not installed leaves
  // the C locale, which is ASCII).
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0) {
    charset.kind = CharsetKind::Ascii;
  } else if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0) {
    charset.kind = CharsetKind::Utf8;
  } else {
    charset.tables = BuildLocaleCharset(codeset, MB_CUR_MAX == 1);
  }
  return charset;
}

}  // namespace velomar
