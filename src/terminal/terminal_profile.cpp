#include "terminal/terminal_profile.h"

#include <cctype>
#include <string_view>
#include <utility>

namespace velomar {
namespace {

// A family of terminals: how it is recognised and what it does.
struct Family {
  std::string_view name;  // TERM's family, in lower case
  TerminalQuirks quirks;
  // For the window hint: a variable the terminal sets (any value but an empty one), a
  // value of TERM_PROGRAM, and whether TERM alone tells it (not where other terminals
  // and programs set the same TERM: xterm, screen, tmux).
  const char* variable;
  const char* termProgram;
  bool termTellsIt;
  const char* hint;  // nullptr: none known
};

constexpr TerminalQuirks kBright{true, false, false};
constexpr TerminalQuirks kBrightAndStyle{true, true, false};
constexpr TerminalQuirks kPcFont{false, false, true};

constexpr const char* kKittyHint =
    "kitty: kitty -o initial_window_width=80c -o initial_window_height=25c, or the same in kitty.conf.";

// The terminal emulators, and the multiplexers (which pass SGR 90-97 on or translate
// it, but keep a DECRQSS question to themselves). Asking for the cursor style is safe
// only where the question shows nowhere: not on the Linux console, which would print
// it, nor rxvt and st, which ignore it. Every family not listed is taken for a
// terminal of the VT100 line: eight colours with bold, no question asked.
//
// In the order the window hint is looked for, innermost first: a multiplexer, then
// the emulators that name themselves in a variable, then those known only by TERM.
// xterm grows by itself only where its allowWindowOps resource is set; the others
// ignore the request to grow. A family comes before any whose name starts its own
// (xterm-kitty before xterm).
constexpr Family kFamilies[] = {
    {"tmux", kBright, "TMUX", "tmux", false,
     "In tmux the status line takes a row: tmux set status off, or a window one row taller."},
    {"screen", kBright, "STY", nullptr, false, "screen is as large as the window it runs in: start it in one of 25 rows."},
    {"kitty", kBrightAndStyle, "KITTY_WINDOW_ID", nullptr, true, kKittyHint},
    {"xterm-kitty", kBrightAndStyle, nullptr, nullptr, true, kKittyHint},
    {"alacritty", kBrightAndStyle, "ALACRITTY_WINDOW_ID", nullptr, true,
     "Alacritty: dimensions = { columns = 80, lines = 25 } under [window] in alacritty.toml."},
    {"konsole", kBright, "KONSOLE_VERSION", nullptr, true,
     "Konsole: the profile's terminal size (Settings, Edit Current Profile)."},
    {"wezterm", kBrightAndStyle, "WEZTERM_PANE", "WezTerm", true, "WezTerm: config.initial_rows = 25 in wezterm.lua."},
    {"vte", kBright, "VTE_VERSION", nullptr, true,
     "Start the terminal with --geometry=80x25 (gnome-terminal, xfce4-terminal and lxterminal take it)."},
    {"mlterm", kBrightAndStyle, "MLTERM", nullptr, true, "mlterm: mlterm -g 80x25."},
    {"foot", kBrightAndStyle, nullptr, nullptr, true,
     "foot: foot --window-size-chars=80x25, or initial-window-size-chars=80x25 in foot.ini."},
    {"st", kBright, nullptr, nullptr, true, "st: st -g 80x25."},
    {"rxvt", kBright, nullptr, nullptr, true, "urxvt: urxvt -geometry 80x25, or URxvt.geometry: 80x25 in ~/.Xresources."},
    {"xterm", kBrightAndStyle, "XTERM_VERSION", nullptr, false,  // and the emulators that name themselves after it
     "xterm: xterm -geometry 80x25, or XTerm*allowWindowOps: true in ~/.Xresources to let it grow by itself."},
    {"contour", kBrightAndStyle, nullptr, nullptr, false, nullptr},
    {"urxvt", kBright, nullptr, nullptr, false, nullptr},
    {"gnome", kBright, nullptr, nullptr, false, nullptr},
    {"stterm", kBright, nullptr, nullptr, false, nullptr},
    {"putty", kBright, nullptr, nullptr, false, nullptr},
    {"mintty", kBright, nullptr, nullptr, false, nullptr},
    {"iterm", kBright, nullptr, nullptr, false, nullptr},
    {"iterm2", kBright, nullptr, nullptr, false, nullptr},
    {"eterm", kBright, nullptr, nullptr, false, nullptr},
    {"terminology", kBright, nullptr, nullptr, false, nullptr},
    {"ms-terminal", kBright, nullptr, nullptr, false, nullptr},
    {"linux", kPcFont, nullptr, nullptr, false, nullptr},
};

// The one matching rule: TERM names the family exactly, or followed by '-' or '.' and
// a variant, in any case.
bool NamesFamily(std::string_view term, std::string_view family) {
  if (term.size() < family.size()) return false;
  for (std::size_t i = 0; i < family.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(term[i])) != family[i]) return false;
  }
  return term.size() == family.size() || term[family.size()] == '-' || term[family.size()] == '.';
}

const Family* FamilyOf(std::string_view term) {
  for (const Family& family : kFamilies)
    if (NamesFamily(term, family.name)) return &family;
  return nullptr;
}

std::string Lookup(const EnvironmentLookup& environment, const char* name) {
  const char* value = environment(name);
  return value != nullptr ? value : "";
}

bool Recognised(const Family& family, const EnvironmentLookup& environment) {
  if (family.variable != nullptr && !Lookup(environment, family.variable).empty()) return true;
  if (family.termProgram != nullptr && Lookup(environment, "TERM_PROGRAM") == family.termProgram) return true;
  return family.termTellsIt && NamesFamily(Lookup(environment, "TERM"), family.name);
}

constexpr int kDirectColours = 1 << 24;

ColourDepth DepthOf(const std::optional<TerminfoCapabilities>& entry, const std::string& colorTerm) {
  if (colorTerm == "truecolor" || colorTerm == "24bit") return ColourDepth::Direct;
  if (!entry) return ColourDepth::Ansi16;
  if (entry->colours >= kDirectColours || entry->directColour) return ColourDepth::Direct;
  return entry->colours >= 256 ? ColourDepth::Indexed256 : ColourDepth::Ansi16;
}

ColourMode ColoursOf(const TerminfoCapabilities& entry, const TerminalQuirks& quirks, ColourDepth depth) {
  if (entry.colours < 8) return ColourMode::Mono;
  if (entry.colours < 16 && !quirks.brightColours) return ColourMode::Colour8;
  return depth != ColourDepth::Ansi16 ? ColourMode::Colour256 : ColourMode::Colour16;
}

}  // namespace

TerminalQuirks QuirksOf(const std::string& term) {
  const Family* family = FamilyOf(term);
  return family != nullptr ? family->quirks : TerminalQuirks{};
}

std::string WindowSizeHint(const EnvironmentLookup& environment) {
  for (const Family& family : kFamilies)
    if (family.hint != nullptr && Recognised(family, environment)) return family.hint;
  return "";
}

TerminalProfile ProfileOf(const std::string& term, std::optional<TerminfoCapabilities> entry,
                          const std::string& colorTerm) {
  TerminalProfile profile;
  profile.quirks = QuirksOf(term);
  profile.depth = DepthOf(entry, colorTerm);
  if (!entry) {
    if (profile.depth != ColourDepth::Ansi16) profile.colours = ColourMode::Colour256;
    return profile;
  }
  profile.colours = ColoursOf(*entry, profile.quirks, profile.depth);
  profile.erase = !entry->eraseChars       ? EraseMode::None
                  : entry->backColourErase ? EraseMode::Background
                                           : EraseMode::Default;
  profile.keys = std::move(entry->keys);
  profile.keypadOn = std::move(entry->keypadOn);
  profile.keypadOff = std::move(entry->keypadOff);
  return profile;
}

TerminalProfile ReadTerminalProfile(const EnvironmentLookup& environment) {
  const std::string term = Lookup(environment, "TERM");
  TerminalProfile profile = ProfileOf(term, ReadTerminfo(term), Lookup(environment, "COLORTERM"));
  profile.windowHint = WindowSizeHint(environment);
  return profile;
}

}  // namespace velomar
