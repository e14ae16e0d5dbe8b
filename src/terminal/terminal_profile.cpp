#include "terminal/terminal_profile.h"

#include <cctype>
#include <span>
#include <string_view>
#include <utility>

namespace velomar {
namespace {

// A family of terminals: how it is recognised and what it does. Every fact about a
// terminal stands in its row.
struct Family {
  std::string_view name = {};  // TERM's family, in lower case; empty where it sets a TERM others set
  TerminalQuirks quirks = {};
  // TERM alone names it: its terminal sets a name of its own. Not where others set the
  // same TERM (xterm, screen, tmux): there its variable must.
  bool termTellsIt = false;
  // A variable the terminal puts into the environment of its programs (any value but
  // an empty one names it), and one that must be set with it (nullptr: none).
  const char* variable = nullptr;
  const char* alongside = nullptr;
  const char* termProgram = nullptr;  // a value of TERM_PROGRAM that names it too
  // The variable of a family that this one overrules where both are set: a terminal
  // started from another inherits the other's variable, so of two set, the one known
  // to be the inner or the more particular names the terminal at hand.
  const char* overrules = nullptr;
  bool multiplexer = false;
  // Shows the 256-colour palette whatever its entry says (xterm's own, TERM=xterm,
  // says eight colours).
  bool palette = false;
  // What it sends for keys where no entry of its own says so.
  std::span<const KeyString> keys = {};
  const char* hint = nullptr;   // the way to a 25th row; nullptr: none known
  const char* grows = nullptr;  // the way to let it grow when asked; said without a multiplexer only
};

constexpr TerminalQuirks kBright{true, false, false};
constexpr TerminalQuirks kBrightAndStyle{true, true, false};
constexpr TerminalQuirks kPcFont{false, false, true};

// kitty keeps the size its window last had and then ignores the initial size.
constexpr const char* kKittyHint =
    "kitty: kitty -o remember_window_size=no -o initial_window_width=80c -o initial_window_height=25c, or those "
    "three in kitty.conf.";

// st without its terminfo entry (Debian's ncurses-term has it) sends these in the
// keypad's normal mode; ESC [ P is F1 elsewhere.
const KeyString kStKeys[] = {{NamedKey::kIns, "\x1b[4h"}, {NamedKey::kDel, "\x1b[P"}};

constexpr const char* kVte = "VTE_VERSION";

// The terminal emulators, and the multiplexers (which pass SGR 90-97 on or translate
// it, but keep a DECRQSS question to themselves). Asking for the cursor style is safe
// only where the question shows nowhere: not on the Linux console, which would print
// it, nor rxvt and st, which ignore it. Every family not listed is taken for a
// terminal of the VT100 line: eight colours with bold, no question asked.
//
// Each hint is the way that works in the terminal's Debian 12 release. The VTE
// terminals set TERM=xterm-256color; tilix, terminator and gnome-terminal name
// themselves in a variable of their own beside VTE_VERSION, sakura, xfce4-terminal and
// lxterminal by VTE_VERSION alone. xterm takes VTE_VERSION out of its programs'
// environment, so where both it and XTERM_VERSION are set, the VTE terminal was
// started from xterm. A family comes before any whose name starts its own
// (xterm-kitty before xterm).
const Family kFamilies[] = {
    {.name = "tmux",
     .quirks = kBright,
     .variable = "TMUX",
     .termProgram = "tmux",
     .multiplexer = true,
     .hint = "In tmux the status line takes a row: tmux set status off and a window of 25 rows, or a window of 26."},
    {.name = "screen",
     .quirks = kBright,
     .variable = "STY",
     .multiplexer = true,
     .hint = "screen is as large as the window it runs in: one of 25 rows."},
    {.name = "kitty",
     .quirks = kBrightAndStyle,
     .termTellsIt = true,
     .variable = "KITTY_WINDOW_ID",
     .palette = true,
     .hint = kKittyHint},
    {.name = "xterm-kitty", .quirks = kBrightAndStyle, .termTellsIt = true, .palette = true, .hint = kKittyHint},
    {.name = "alacritty",
     .quirks = kBrightAndStyle,
     .termTellsIt = true,
     .variable = "ALACRITTY_WINDOW_ID",
     .palette = true,
     .hint = "Alacritty: alacritty -o window.dimensions.columns=80 -o window.dimensions.lines=25, or dimensions: "
             "{columns: 80, lines: 25} under window: in alacritty.yml."},
    {.name = "konsole",
     .quirks = kBright,
     .termTellsIt = true,
     .variable = "KONSOLE_VERSION",
     .palette = true,
     .hint = "Konsole: the profile's terminal size (Settings, Edit Current Profile)."},
    {.name = "wezterm",
     .quirks = kBrightAndStyle,
     .termTellsIt = true,
     .variable = "WEZTERM_PANE",
     .termProgram = "WezTerm",
     .palette = true,
     .hint = "WezTerm: config.initial_rows = 25 in wezterm.lua."},
    {.variable = "ZUTTY_VERSION", .palette = true, .hint = "zutty: zutty -geometry 80x25."},
    {.variable = "TILIX_ID",
     .alongside = kVte,
     .overrules = kVte,
     .palette = true,
     .hint = "Tilix: tilix --geometry=80x25."},
    {.variable = "TERMINATOR_UUID",
     .alongside = kVte,
     .overrules = kVte,
     .palette = true,
     .hint = "Terminator takes its --geometry in pixels: make its window a row taller."},
    {.variable = "GNOME_TERMINAL_SCREEN",
     .alongside = kVte,
     .overrules = kVte,
     .palette = true,
     .hint = "gnome-terminal: gnome-terminal --geometry=80x25."},
    {.name = "vte",
     .quirks = kBright,
     .termTellsIt = true,
     .variable = kVte,
     .overrules = "XTERM_VERSION",
     .palette = true,
     .hint = "A VTE terminal: xfce4-terminal --geometry=80x25, lxterminal --geometry=80x25, or sakura -c 80 -r 25."},
    {.name = "mlterm",
     .quirks = kBrightAndStyle,
     .termTellsIt = true,
     .variable = "MLTERM",
     .palette = true,
     .hint = "mlterm: mlterm -g 80x25."},
    {.name = "foot",
     .quirks = kBrightAndStyle,
     .termTellsIt = true,
     .palette = true,
     .hint = "foot: foot --window-size-chars=80x25, or initial-window-size-chars=80x25 in foot.ini."},
    {.name = "st",
     .quirks = kBright,
     .termTellsIt = true,
     .palette = true,
     .keys = kStKeys,
     .hint = "st: st -g 80x25."},
    {.name = "rxvt",
     .quirks = kBright,
     .termTellsIt = true,
     .hint = "urxvt: urxvt -geometry 80x25, or URxvt.geometry: 80x25 in ~/.Xresources."},
    {.name = "xterm",
     .quirks = kBrightAndStyle,
     .variable = "XTERM_VERSION",  // and kin
     .palette = true,
     .hint = "xterm: xterm -geometry 80x25.",
     .grows = " Or XTerm*allowWindowOps: true in ~/.Xresources, and it grows by itself."},
    {.name = "contour", .quirks = kBrightAndStyle},
    {.name = "urxvt", .quirks = kBright},
    {.name = "gnome", .quirks = kBright},
    {.name = "stterm", .quirks = kBright},
    {.name = "putty", .quirks = kBright},
    {.name = "mintty", .quirks = kBright},
    {.name = "iterm", .quirks = kBright},
    {.name = "iterm2", .quirks = kBright},
    {.name = "eterm", .quirks = kBright},
    {.name = "terminology", .quirks = kBright},
    {.name = "ms-terminal", .quirks = kBright},
    {.name = "linux", .quirks = kPcFont},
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
    if (!family.name.empty() && NamesFamily(term, family.name)) return &family;
  return nullptr;
}

std::string Lookup(const EnvironmentLookup& environment, const char* name) {
  const char* value = name != nullptr ? environment(name) : nullptr;
  return value != nullptr ? value : "";
}

bool IsSet(const EnvironmentLookup& environment, const char* name) { return !Lookup(environment, name).empty(); }

// The family names itself in the environment.
bool Announced(const Family& family, const EnvironmentLookup& environment) {
  if (family.termProgram != nullptr && Lookup(environment, "TERM_PROGRAM") == family.termProgram) return true;
  return IsSet(environment, family.variable) && (family.alongside == nullptr || IsSet(environment, family.alongside));
}

// Another family that names itself overrules this one.
bool Overruled(const Family& family, const EnvironmentLookup& environment) {
  if (family.variable == nullptr) return false;
  for (const Family& other : kFamilies)
    if (other.overrules != nullptr && std::string_view(other.overrules) == family.variable &&
        Announced(other, environment))
      return true;
  return false;
}

// The one terminal emulator the environment names; none where it names none, or two
// of which neither overrules the other: that cannot be told.
const Family* AnnouncedEmulator(const EnvironmentLookup& environment) {
  const Family* found = nullptr;
  for (const Family& family : kFamilies) {
    if (family.multiplexer || !Announced(family, environment) || Overruled(family, environment)) continue;
    if (found != nullptr) return nullptr;
    found = &family;
  }
  return found;
}

// The terminal the program talks to. A multiplexer comes first: its window is the
// one the program is shown in, whatever terminal it runs in. A TERM the terminal set
// of its own names it; where TERM is shared, the environment does. A multiplexer's
// TERM without its variable (under sudo, say) leaves the terminal unknown.
const Family* TerminalAtHand(const EnvironmentLookup& environment) {
  for (const Family& family : kFamilies)
    if (family.multiplexer && Announced(family, environment)) return &family;
  const Family* byTerm = FamilyOf(Lookup(environment, "TERM"));
  if (byTerm != nullptr && byTerm->multiplexer) return nullptr;
  if (byTerm != nullptr && byTerm->termTellsIt) return byTerm;
  return AnnouncedEmulator(environment);
}

// In a multiplexer, the window of the terminal it runs in must grow as well; TERM is
// the multiplexer's, so that terminal is told by its variables alone, and the request
// to grow goes no further than the multiplexer.
std::string HintOf(const Family* terminal, const EnvironmentLookup& environment) {
  if (terminal == nullptr || terminal->hint == nullptr) return "";
  std::string hint = terminal->hint;
  if (!terminal->multiplexer) return terminal->grows != nullptr ? hint + terminal->grows : hint;
  const Family* outer = AnnouncedEmulator(environment);
  if (outer != nullptr && outer->hint != nullptr) hint += std::string(" ") + outer->hint;
  return hint;
}

constexpr int kDirectColours = 1 << 24;

// A terminal known to show the 256-colour palette gets it whatever its entry says.
ColourDepth DepthOf(const std::optional<TerminfoCapabilities>& entry, const std::string& colorTerm,
                    const Family* terminal) {
  if (colorTerm == "truecolor" || colorTerm == "24bit") return ColourDepth::Direct;
  if (entry && (entry->colours >= kDirectColours || entry->directColour)) return ColourDepth::Direct;
  if (entry && entry->colours >= 256) return ColourDepth::Indexed256;
  return terminal != nullptr && terminal->palette ? ColourDepth::Indexed256 : ColourDepth::Ansi16;
}

ColourMode ColoursOf(const TerminfoCapabilities& entry, const TerminalQuirks& quirks, ColourDepth depth) {
  if (entry.colours < 8) return ColourMode::Mono;
  if (entry.colours < 16 && !quirks.brightColours) return ColourMode::Colour8;
  return depth != ColourDepth::Ansi16 ? ColourMode::Colour256 : ColourMode::Colour16;
}

// The entry's key strings first, then those of the family TERM names.
std::vector<KeyString> KeysOf(std::vector<KeyString> entryKeys, const Family* family) {
  if (family != nullptr) entryKeys.insert(entryKeys.end(), family->keys.begin(), family->keys.end());
  return entryKeys;
}

}  // namespace

TerminalQuirks QuirksOf(const std::string& term) {
  const Family* family = FamilyOf(term);
  return family != nullptr ? family->quirks : TerminalQuirks{};
}

std::string WindowSizeHint(const EnvironmentLookup& environment) {
  return HintOf(TerminalAtHand(environment), environment);
}

TerminalProfile ProfileOf(const EnvironmentLookup& environment, std::optional<TerminfoCapabilities> entry) {
  const Family* named = FamilyOf(Lookup(environment, "TERM"));  // the family TERM names
  const Family* terminal = TerminalAtHand(environment);
  TerminalProfile profile;
  if (named != nullptr) profile.quirks = named->quirks;
  profile.depth = DepthOf(entry, Lookup(environment, "COLORTERM"), terminal);
  profile.windowHint = HintOf(terminal, environment);
  if (!entry) {
    if (profile.depth != ColourDepth::Ansi16) profile.colours = ColourMode::Colour256;
    profile.keys = KeysOf({}, named);
    return profile;
  }
  profile.colours = ColoursOf(*entry, profile.quirks, profile.depth);
  profile.erase = !entry->eraseChars       ? EraseMode::None
                  : entry->backColourErase ? EraseMode::Background
                                           : EraseMode::Default;
  profile.keys = KeysOf(std::move(entry->keys), named);
  profile.keypadOn = std::move(entry->keypadOn);
  profile.keypadOff = std::move(entry->keypadOff);
  return profile;
}

TerminalProfile ReadTerminalProfile(const EnvironmentLookup& environment) {
  return ProfileOf(environment, ReadTerminfo(Lookup(environment, "TERM")));
}

}  // namespace velomar
