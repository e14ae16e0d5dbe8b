#include "terminal/terminal_quirks.h"

#include <cctype>
#include <string_view>

namespace velomar {
namespace {

struct Family {
  std::string_view name;  // the first part of TERM, in lower case
  TerminalQuirks quirks;
};

constexpr TerminalQuirks kBright{true, false, false};
constexpr TerminalQuirks kBrightAndStyle{true, true, false};

// The terminal emulators, and the multiplexers (which pass SGR 90-97 on or translate
// it, but keep a DECRQSS question to themselves). Asking for the cursor style is safe
// only where the question shows nowhere: not on the Linux console, which would print
// it, nor rxvt and st, which ignore it. Every family not listed is taken for a
// terminal of the VT100 line: eight colours with bold, no question asked.
constexpr Family kFamilies[] = {
    {"xterm", kBrightAndStyle},  // and the emulators that name themselves after it
    {"kitty", kBrightAndStyle},
    {"foot", kBrightAndStyle},
    {"alacritty", kBrightAndStyle},
    {"wezterm", kBrightAndStyle},
    {"contour", kBrightAndStyle},
    {"mlterm", kBrightAndStyle},
    {"rxvt", kBright},
    {"urxvt", kBright},
    {"screen", kBright},
    {"tmux", kBright},
    {"vte", kBright},
    {"gnome", kBright},
    {"konsole", kBright},
    {"st", kBright},
    {"stterm", kBright},
    {"putty", kBright},
    {"mintty", kBright},
    {"iterm", kBright},
    {"iterm2", kBright},
    {"eterm", kBright},
    {"terminology", kBright},
    {"ms-terminal", kBright},
    {"linux", TerminalQuirks{false, false, true}},
};

// TERM names the family: exactly, or followed by '-' or '.' and a variant.
bool NamesFamily(const std::string& lower, std::string_view family) {
  if (lower.compare(0, family.size(), family) != 0) return false;
  return lower.size() == family.size() || lower[family.size()] == '-' || lower[family.size()] == '.';
}

constexpr int kDirectColours = 1 << 24;

ColourDepth DepthOf(const std::optional<TerminfoCapabilities>& entry, const std::string& colorTerm) {
  if (colorTerm == "truecolor" || colorTerm == "24bit") return ColourDepth::Direct;
  if (!entry) return ColourDepth::Ansi16;
  if (entry->colours >= kDirectColours || entry->directColour) return ColourDepth::Direct;
  return entry->colours >= 256 ? ColourDepth::Indexed256 : ColourDepth::Ansi16;
}

}  // namespace

TerminalQuirks QuirksOf(const std::string& term) {
  std::string lower;
  for (char c : term) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Family& family : kFamilies)
    if (NamesFamily(lower, family.name)) return family.quirks;
  return TerminalQuirks{};
}

TerminalProfile ProfileOf(const std::string& term, const std::optional<TerminfoCapabilities>& entry,
                          const std::string& colorTerm) {
  TerminalProfile profile;
  profile.quirks = QuirksOf(term);
  profile.depth = DepthOf(entry, colorTerm);
  if (!entry) return profile;
  if (entry->colours < 8) {
    profile.colours = ColourMode::Mono;
  } else if (entry->colours < 16 && !profile.quirks.brightColours) {
    profile.colours = ColourMode::Colour8;
  }
  profile.erase = !entry->eraseChars       ? EraseMode::None
                  : entry->backColourErase ? EraseMode::Background
                                           : EraseMode::Default;
  return profile;
}

}  // namespace velomar
