// The terminal options taken from the environment: the locale's character set (UTF-8,
// ASCII, or another one whose glyphs and typed bytes go through its own tables) and
// the bright colours for terminals that take SGR 90-97 whatever their terminfo says.
#include <gtest/gtest.h>

#include "fixture.h"
#include "skip_unless_ci.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "terminal/key_decoder.h"
#include "terminal/locale_charset.h"
#include "terminal/renderer.h"
#include "terminal/terminal_adapter.h"
#include "terminal/terminfo.h"

namespace velomar {
namespace {

// Sets environment variables for one test and puts the old values back after it.
class ScopedEnv {
 public:
  void Set(const char* name, const char* value) {
    Remember(name);
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  void Remember(const char* name) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(LocaleCharset, TheNameInTheEnvironmentTellsUtf8AndAsciiWithoutLoadingTheLocale) {
  EXPECT_EQ(CharsetKindFromName(nullptr, nullptr, "C.UTF-8"), CharsetKind::Utf8);
  EXPECT_EQ(CharsetKindFromName(nullptr, nullptr, "de_DE.utf8"), CharsetKind::Utf8);
  EXPECT_EQ(CharsetKindFromName(nullptr, nullptr, "sr_RS.UTF-8@latin"), CharsetKind::Utf8);
  EXPECT_EQ(CharsetKindFromName(nullptr, nullptr, nullptr), CharsetKind::Ascii);
  EXPECT_EQ(CharsetKindFromName("", "", ""), CharsetKind::Ascii);
  EXPECT_EQ(CharsetKindFromName(nullptr, nullptr, "C"), CharsetKind::Ascii);
  EXPECT_EQ(CharsetKindFromName(nullptr, nullptr, "POSIX"), CharsetKind::Ascii);
  // LC_ALL comes first, then LC_CTYPE, then LANG; an empty one does not count.
  EXPECT_EQ(CharsetKindFromName("C", "C.UTF-8", "C.UTF-8"), CharsetKind::Ascii);
  EXPECT_EQ(CharsetKindFromName("", "C", "C.UTF-8"), CharsetKind::Ascii);
  EXPECT_EQ(CharsetKindFromName(nullptr, "", "en_GB.UTF-8"), CharsetKind::Utf8);
  // Only the locale can tell these.
  EXPECT_EQ(CharsetKindFromName(nullptr, nullptr, "de_DE"), CharsetKind::Other);
  EXPECT_EQ(CharsetKindFromName(nullptr, nullptr, "de_DE.ISO-8859-1"), CharsetKind::Other);
  EXPECT_EQ(CharsetKindFromName(nullptr, nullptr, "de_DE@euro"), CharsetKind::Other);
  EXPECT_EQ(CharsetKindFromName(nullptr, nullptr, "ru_RU.KOI8-R"), CharsetKind::Other);
}

// No glyph of the table is a byte a terminal takes as a control.
void ExpectNoControlBytes(const LocaleCharset& tables) {
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(tables.glyph[c]);
    EXPECT_FALSE(b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) << c;
  }
}

TEST(LocaleCharset, Latin1ShowsAndTakesItsOwnLettersAndStandsInForTheRest) {
  auto tables = BuildLocaleCharset("ISO-8859-1", true);
  EXPECT_EQ(tables->glyph[0x84], '\xE4');  // a umlaut
  EXPECT_EQ(tables->glyph[0x8E], '\xC4');  // A umlaut
  EXPECT_EQ(tables->glyph[0xE1], '\xDF');  // sharp s
  EXPECT_EQ(tables->glyph[0x9C], '\xA3');  // pound sign
  EXPECT_EQ(tables->glyph['K'], 'K');
  EXPECT_EQ(tables->glyph[0xC9], '+');  // a box corner: Latin-1 has none
  EXPECT_EQ(tables->glyph[0xB1], '%');  // the medium shade
  EXPECT_EQ(tables->glyph[0x03], '*');  // the heart
  ExpectNoControlBytes(*tables);
  EXPECT_EQ(tables->fromByte[0xE4 - 0x80], 0x84);
  EXPECT_EQ(tables->fromByte[0xDF - 0x80], 0xE1);
  EXPECT_EQ(tables->fromByte[0xA7 - 0x80], -1);  // the section sign: not in CP437 128-255
  EXPECT_EQ(tables->fromByte[0x85 - 0x80], -1);  // a C1 control
  for (int16_t code : tables->fromByte) EXPECT_TRUE(code < 0 || (code >= 0x80 && code <= 0xFF)) << code;
}

TEST(LocaleCharset, AnInstalledEightBitLocaleConvertsThroughTheCLibrary) {
  const char* names[] = {"de_DE.ISO-8859-15", "de_DE@euro", "ru_RU.KOI8-R", "en_US.ISO-8859-1", "en_US"};
  std::string old = std::setlocale(LC_CTYPE, nullptr);
  const char* found = nullptr;
  for (const char* name : names) {
    if (std::setlocale(LC_CTYPE, name) != nullptr && MB_CUR_MAX == 1) {
      found = name;
      break;
    }
  }
  if (found == nullptr) {
    std::setlocale(LC_CTYPE, old.c_str());
    SKIP_UNLESS_CI() << "no 8-bit locale is installed";
  }
  auto tables = BuildLocaleCharset("via the C library", true);
  std::setlocale(LC_CTYPE, old.c_str());
  ExpectNoControlBytes(*tables);
  EXPECT_EQ(tables->glyph['K'], 'K') << found;
  // Every typed byte with a CP437 character shows as that byte again (but the
  // no-break space, which shows as a blank).
  int mapped = 0;
  for (int b = 0x80; b < 0x100; ++b) {
    const int code = tables->fromByte[b - 0x80];
    if (code < 0 || code == 0xFF) continue;
    ++mapped;
    EXPECT_EQ(tables->glyph[code], static_cast<char>(b)) << found << " byte " << b;
  }
  EXPECT_GT(mapped, 10) << found;
}

TEST(LocaleCharset, TypedLatin1LettersReachTheProgramAsCp437) {
  auto tables = BuildLocaleCharset("ISO-8859-1", true);
  KeyDecoder decoder;
  decoder.SetByteCharset(tables->fromByte);
  std::vector<Keystroke> keys;
  decoder.Feed("D\xE4\x9B\xA7\xDF", keys);  // a CSI byte and the section sign give nothing
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].ch, 'D');
  EXPECT_EQ(keys[1], CharKey(0x84));
  EXPECT_EQ(keys[2], CharKey(0xE1));
  EXPECT_FALSE(decoder.Pending());
  // Sequences still decode as keys.
  keys.clear();
  decoder.Feed("\x1b[B\xC4", keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], ExtendedKey(80));
  EXPECT_EQ(keys[1], CharKey(0x8E));
}

TEST(LocaleCharset, AMultiByteLocaleIsDecodedWholeCharacterByCharacter) {
  std::string old = std::setlocale(LC_CTYPE, nullptr);
  const char* found = nullptr;
  for (const char* name : {"ja_JP.eucJP", "ja_JP.EUC-JP", "ja_JP"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr && MB_CUR_MAX > 1) {
      found = name;
      break;
    }
  }
  if (found == nullptr) {
    std::setlocale(LC_CTYPE, old.c_str());
    SKIP_UNLESS_CI() << "no EUC-JP locale is installed";
  }
  KeyDecoder decoder;
  decoder.SetLocaleMultiByte();
  std::vector<Keystroke> keys;
  // alpha (CP437 0xE0), then a kanji whose two bytes are also the UTF-8 of a umlaut
  // (a key nobody typed if they were read as UTF-8), then 'x'.
  decoder.Feed("\xA6\xC1\xC3\xA4x", keys);
  const bool pending = decoder.Pending();
  decoder.Feed("\xA6", keys);  // half a character, then ESC [ B
  decoder.Feed("\x1b[B", keys);
  std::setlocale(LC_CTYPE, old.c_str());
  EXPECT_FALSE(pending);
  ASSERT_EQ(keys.size(), 3u) << found;
  EXPECT_EQ(keys[0], CharKey(0xE0));
  EXPECT_EQ(keys[1].ch, 'x');
  EXPECT_EQ(keys[2], ExtendedKey(80));
}

TEST(LocaleCharset, WithoutTheTableTypedBytesAreUtf8) {
  KeyDecoder decoder;
  std::vector<Keystroke> keys;
  decoder.Feed("\xE4", keys);  // in UTF-8 this is the start of a three-byte character
  decoder.Feed("\xC3\xA4", keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], CharKey(0x84));
}

TEST(LocaleCharset, TheRendererDrawsWithTheLocalesGlyphs) {
  VideoMemory video;
  video.Put(0, 0, 0, Cell{0x84, 0x1F});  // a umlaut
  video.Put(0, 0, 1, Cell{0xC9, 0x1F});  // a box corner
  video.Put(0, 0, 2, Cell{0x9B, 0x1F});  // the cent sign, CP437 0x9B: Latin-1 0xA2
  video.Put(0, 0, 3, Cell{0x10, 0x1F});  // a triangle
  Renderer renderer({GlyphMode::Locale, ColourMode::Colour16, EraseMode::Background,
                     BuildLocaleCharset("ISO-8859-1", true)});
  std::string out;
  renderer.Render(video, out);
  EXPECT_NE(out.find("\xE4+\xA2>"), std::string::npos) << out;
  for (char ch : out) {
    const auto b = static_cast<unsigned char>(ch);
    EXPECT_FALSE(b >= 0x80 && b < 0xA0) << "a C1 control byte";
  }
  // Without a table the locale mode is the ASCII one.
  Renderer plain({GlyphMode::Locale, ColourMode::Colour16});
  std::string ascii;
  plain.Render(video, ascii);
  EXPECT_NE(ascii.find("a+c>"), std::string::npos) << ascii;
}

TEST(BrightColours, XtermWithEightColoursInTerminfoGetsBrightColoursNotBold) {
  const std::optional<TerminfoCapabilities> xterm = ReadTerminfo("xterm");
  if (!xterm || !ReadTerminfo("linux")) SKIP_UNLESS_CI() << "the xterm and linux terminfo entries are not installed";
  ASSERT_EQ(xterm->colours, 8);
  ScopedEnv env;
  env.Set("NO_COLOR", nullptr);
  env.Set("LC_ALL", nullptr);
  env.Set("LC_CTYPE", nullptr);
  env.Set("LANG", "C.UTF-8");
  env.Set("TERM", "xterm");
  TerminalOptions options = TerminalOptionsFromEnvironment();
  EXPECT_EQ(options.render.colours, ColourMode::Colour16);
  EXPECT_EQ(options.render.glyphs, GlyphMode::Utf8);
  VideoMemory video;
  video.Put(0, 0, 0, Cell{0xB1, 0x1F});  // bright white on blue
  Renderer renderer(options.render);
  std::string out;
  renderer.Render(video, out);
  EXPECT_NE(out.find("97"), std::string::npos) << out;
  EXPECT_EQ(out.find(";1m"), std::string::npos) << out;
  EXPECT_EQ(out.find("[1;"), std::string::npos) << out;
  // The Linux console keeps bold.
  env.Set("TERM", "linux");
  EXPECT_EQ(TerminalOptionsFromEnvironment().render.colours, ColourMode::Colour8);
  env.Set("TERM", "xterm-mono");
  if (ReadTerminfo("xterm-mono")) {
    EXPECT_EQ(TerminalOptionsFromEnvironment().render.colours, ColourMode::Mono);
  }
}

// A compiled terminfo entry (16-bit numbers) with `colors` and extended capabilities:
// booleans set, numbers and strings with their values, laid out as ncurses writes them.
std::string CompiledEntry(int colours, const std::vector<std::string>& bools,
                          const std::vector<std::pair<std::string, int>>& numbers,
                          const std::vector<std::pair<std::string, std::string>>& strings) {
  std::string b;
  auto put = [&b](int v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8 & 0xFF);
  };
  auto pad = [&b] {
    if (b.size() % 2 != 0) b += '\0';
  };
  const std::string names = "t|test";
  for (int v : {0432, static_cast<int>(names.size()) + 1, 0, 14, 0, 0}) put(v);
  b += names + '\0';
  pad();
  for (int i = 0; i < 14; ++i) put(i == 13 ? colours : -1);
  std::string values, nameTable;
  std::vector<int> valueOffsets, nameOffsets;
  for (const auto& [name, value] : strings) {
    valueOffsets.push_back(static_cast<int>(values.size()));
    values += value + '\0';
  }
  std::vector<std::string> all = bools;
  for (const auto& n : numbers) all.push_back(n.first);
  for (const auto& n : strings) all.push_back(n.first);
  for (const std::string& name : all) {
    nameOffsets.push_back(static_cast<int>(nameTable.size()));
    nameTable += name + '\0';
  }
  const int count = static_cast<int>(strings.size() + all.size());
  for (int v : {static_cast<int>(bools.size()), static_cast<int>(numbers.size()), static_cast<int>(strings.size()),
                count, static_cast<int>(values.size() + nameTable.size())}) {
    put(v);
  }
  for (size_t i = 0; i < bools.size(); ++i) b += '\1';
  pad();
  for (const auto& n : numbers) put(n.second);
  for (int o : valueOffsets) put(o);
  for (int o : nameOffsets) put(o);
  return b + values + nameTable;
}

TEST(ColourModes, DirectColourIsReadFromTheEntrysRgbOrTc) {
  struct Case {
    const char* what;
    std::string entry;
    bool direct;
  };
  const Case cases[] = {
      {"RGB", CompiledEntry(256, {"AX", "RGB"}, {}, {{"kxIN", "\x1b[I"}}), true},
      {"Tc", CompiledEntry(256, {"Tc"}, {{"U8", 1}}, {}), true},
      {"RGB as a number", CompiledEntry(256, {"XT"}, {{"RGB", 8}}, {{"Se", "\x1b[2 q"}}), true},
      {"RGB as a string", CompiledEntry(256, {}, {}, {{"Ms", "x"}, {"RGB", "8/8/8"}}), true},
      {"other extended names", CompiledEntry(256, {"XT", "AX"}, {{"U8", 1}}, {{"Ss", "\x1b[%p1%d q"}}), false},
      {"a name that only begins so", CompiledEntry(256, {"RGBX", "Tcx"}, {}, {}), false},
  };
  for (const Case& c : cases) {
    std::optional<TerminfoCapabilities> caps = TerminfoFromEntry(c.entry);
    ASSERT_TRUE(caps) << c.what;
    EXPECT_EQ(caps->colours, 256) << c.what;
    EXPECT_EQ(caps->directColour, c.direct) << c.what;
  }
  // No extended part at all, and one cut short.
  const std::string plain = CompiledEntry(256, {}, {}, {});
  EXPECT_FALSE(TerminfoFromEntry(plain.substr(0, plain.size() - 10))->directColour);
  const std::string rgb = CompiledEntry(256, {"RGB"}, {}, {});
  EXPECT_FALSE(TerminfoFromEntry(rgb.substr(0, rgb.size() - 2))->directColour);
}

// An entry is found under its first letter or that letter's hexadecimal code, and read
// whole however many reads it takes: the names of the extended capabilities, where
// RGB is, come last.
TEST(ColourModes, EntriesAreFoundUnderEitherDirectoryAndReadWhole) {
  struct Case {
    const char* subdirectory;
    size_t padding;  // the length of a string capability before the extended part
  };
  for (const Case& c : {Case{"z", 10}, Case{"7a", 10}, Case{"z", 9000}, Case{"7a", 4000}}) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.File(c.subdirectory));
    const std::string entry = CompiledEntry(256, {"RGB"}, {}, {{"Ms", std::string(c.padding, 'x')}});
    testing::WriteFile(dir.File(std::string(c.subdirectory) + "/zz-test"), entry);
    ScopedEnv env;
    env.Set("TERMINFO", dir.path().c_str());
    std::optional<TerminfoCapabilities> caps = ReadTerminfo("zz-test");
    ASSERT_TRUE(caps) << c.subdirectory << " " << entry.size();
    EXPECT_TRUE(caps->directColour) << c.subdirectory << " " << entry.size();
  }
}

// The colour mode as the environment gives it: the PC's own colours where the
// terminal declares 256 or direct colours, else the ANSI ones, NO_COLOR first.
TEST(ColourModes, FollowTheEntryColortermAndNoColor) {
  if (!ReadTerminfo("xterm-256color") || !ReadTerminfo("xterm")) GTEST_SKIP() << "xterm entries not installed";
  struct Case {
    const char* term;
    const char* colorTerm;
    const char* noColor;
    ColourMode colours;
  };
  const Case cases[] = {
      {"xterm-256color", nullptr, nullptr, ColourMode::Colour256},
      {"xterm-256color", "truecolor", nullptr, ColourMode::Colour256},
      {"xterm", "24bit", nullptr, ColourMode::Colour256},
      {"xterm", nullptr, nullptr, ColourMode::Colour16},
      {"xterm", "yes", nullptr, ColourMode::Colour16},
      {"xterm-256color", "truecolor", "1", ColourMode::Mono},
      {"linux", "truecolor", nullptr, ColourMode::Colour8},
  };
  ScopedEnv env;
  env.Set("LANG", "C.UTF-8");
  for (const Case& c : cases) {
    env.Set("TERM", c.term);
    env.Set("COLORTERM", c.colorTerm);
    env.Set("NO_COLOR", c.noColor);
    EXPECT_EQ(TerminalOptionsFromEnvironment().render.colours, c.colours)
        << c.term << " COLORTERM=" << (c.colorTerm ? c.colorTerm : "") << " NO_COLOR=" << (c.noColor ? c.noColor : "");
  }
}

// Erases are sent as the terminal's entry says it takes them: in the background in
// force, in the default colours (no bce: GNU screen), or not at all (no ech: a VT100).
TEST(EraseMode, FollowsTheTerminfoEntry) {
  struct Case {
    const char* term;
    EraseMode erase;
  };
  ScopedEnv env;
  env.Set("NO_COLOR", nullptr);
  env.Set("LANG", "C.UTF-8");
  std::string missing;
  for (Case c : {Case{"xterm-256color", EraseMode::Background}, Case{"linux", EraseMode::Background},
                 Case{"vt220", EraseMode::Default}, Case{"vt100", EraseMode::None}, Case{"screen", EraseMode::None},
                 Case{"no-such-terminal-here", EraseMode::Background}}) {
    if (std::string(c.term) != "no-such-terminal-here" && !ReadTerminfo(c.term)) {
      missing += std::string(missing.empty() ? "" : ", ") + c.term;
      continue;
    }
    env.Set("TERM", c.term);
    EXPECT_EQ(TerminalOptionsFromEnvironment().render.erase, c.erase) << c.term;
  }
  if (!missing.empty()) SKIP_UNLESS_CI() << "terminfo entries not installed: " << missing;
}

TEST(LocaleCharset, TheGlyphModeFollowsTheLocaleNamed) {
  ScopedEnv env;
  env.Set("NO_COLOR", nullptr);
  env.Set("LC_CTYPE", nullptr);
  env.Set("LANG", "C.UTF-8");
  env.Set("TERM", "xterm-256color");
  env.Set("LC_ALL", "C");
  EXPECT_EQ(TerminalOptionsFromEnvironment().render.glyphs, GlyphMode::Ascii);
  env.Set("LC_ALL", nullptr);
  EXPECT_EQ(TerminalOptionsFromEnvironment().render.glyphs, GlyphMode::Utf8);
  env.Set("TERM", "linux");
  env.Set("LANG", "POSIX");
  EXPECT_EQ(TerminalOptionsFromEnvironment().render.glyphs, GlyphMode::Cp437);
  // A locale that is not installed is the C locale.
  env.Set("TERM", "xterm-256color");
  env.Set("LANG", "xx_NOWHERE");
  std::string old = std::setlocale(LC_CTYPE, nullptr);
  EXPECT_EQ(TerminalOptionsFromEnvironment().render.glyphs, GlyphMode::Ascii);
  std::setlocale(LC_CTYPE, old.c_str());
}

}  // namespace
}  // namespace velomar
