#include "terminal/window_hint.h"

#include <string_view>

namespace velomar {
namespace {

// How a terminal is recognised: a variable it sets (any value but an empty one), a
// value of TERM_PROGRAM, or a family of TERM (the name, or the name followed by '-').
struct Recognised {
  const char* variable;
  const char* termProgram;
  const char* termFamily;
};

struct Hint {
  Recognised by;
  const char* hint;
};

// Innermost first: a multiplexer, then the emulators that name themselves in a
// variable, then those known only by TERM. xterm grows by itself only where its
// allowWindowOps resource is set; the others ignore the request to grow.
constexpr Hint kHints[] = {
    {{"TMUX", "tmux", nullptr},
     "In tmux the status line takes a row: tmux set status off, or a window one row taller."},
    {{"STY", nullptr, nullptr}, "screen is as large as the window it runs in: start it in one of 25 rows."},
    {{"KITTY_WINDOW_ID", nullptr, "xterm-kitty"},
     "kitty: kitty -o initial_window_width=80c -o initial_window_height=25c, or the same in kitty.conf."},
    {{"ALACRITTY_WINDOW_ID", nullptr, "alacritty"},
     "Alacritty: dimensions = { columns = 80, lines = 25 } under [window] in alacritty.toml."},
    {{"KONSOLE_VERSION", nullptr, "konsole"}, "Konsole: the profile's terminal size (Settings, Edit Current Profile)."},
    {{"WEZTERM_PANE", "WezTerm", "wezterm"}, "WezTerm: config.initial_rows = 25 in wezterm.lua."},
    {{"VTE_VERSION", nullptr, "vte"},
     "Start the terminal with --geometry=80x25 (gnome-terminal, xfce4-terminal and lxterminal take it)."},
    {{"MLTERM", nullptr, "mlterm"}, "mlterm: mlterm -g 80x25."},
    {{nullptr, nullptr, "foot"}, "foot: foot --window-size-chars=80x25, or initial-window-size-chars=80x25 in foot.ini."},
    {{nullptr, nullptr, "st"}, "st: st -g 80x25."},
    {{nullptr, nullptr, "rxvt"}, "urxvt: urxvt -geometry 80x25, or URxvt.geometry: 80x25 in ~/.Xresources."},
    {{"XTERM_VERSION", nullptr, nullptr},
     "xterm: xterm -geometry 80x25, or XTerm*allowWindowOps: true in ~/.Xresources to let it grow by itself."},
};

bool IsSet(const EnvironmentLookup& environment, const char* name) {
  const char* value = environment(name);
  return value != nullptr && *value != '\0';
}

bool NamesFamily(std::string_view term, std::string_view family) {
  return term.compare(0, family.size(), family) == 0 && (term.size() == family.size() || term[family.size()] == '-');
}

bool Matches(const Recognised& by, const EnvironmentLookup& environment) {
  if (by.variable != nullptr && IsSet(environment, by.variable)) return true;
  const char* program = environment("TERM_PROGRAM");
  if (by.termProgram != nullptr && program != nullptr && std::string_view(program) == by.termProgram) return true;
  const char* term = environment("TERM");
  return by.termFamily != nullptr && term != nullptr && NamesFamily(term, by.termFamily);
}

}  // namespace

std::string WindowSizeHint(const EnvironmentLookup& environment) {
  for (const Hint& h : kHints)
    if (Matches(h.by, environment)) return h.hint;
  return "";
}

}  // namespace velomar
