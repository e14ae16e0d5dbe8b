// The hint the too-small notice gives: the terminal told from TERM where it set a name
// of its own and from the environment where TERM is shared, a multiplexer before the
// terminal it runs in, and nothing where the terminal cannot be told. Each hint is one
// that was followed in the terminal it names and gave it 25 rows.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "terminal/terminal_profile.h"

namespace velomar {
namespace {

using Environment = std::map<std::string, std::string>;

std::string HintFor(const Environment& env) {
  return WindowSizeHint([&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

// What the terminals of Debian 12 set, as they set it.
const Environment kXterm{{"TERM", "xterm"}, {"XTERM_VERSION", "XTerm(379)"}};
const Environment kSakura{{"TERM", "xterm-256color"}, {"VTE_VERSION", "7006"}};
const Environment kTilix{{"TERM", "xterm-256color"}, {"VTE_VERSION", "7006"}, {"TILIX_ID", "4f06a364"}};
const Environment kTerminator{{"TERM", "xterm-256color"}, {"VTE_VERSION", "7006"}, {"TERMINATOR_UUID", "urn:uuid:1d"}};
const Environment kGnome{{"TERM", "xterm-256color"}, {"VTE_VERSION", "7006"}, {"GNOME_TERMINAL_SCREEN", "/org/g"}};
const Environment kZutty{{"TERM", "xterm-256color"}, {"ZUTTY_VERSION", "0.14"}};
const Environment kKitty{{"TERM", "xterm-kitty"}, {"KITTY_WINDOW_ID", "1"}};
const Environment kAlacritty{{"TERM", "alacritty"}, {"ALACRITTY_WINDOW_ID", "2097159"}};
const Environment kKonsole{{"TERM", "xterm-256color"}, {"KONSOLE_VERSION", "221203"}};

// ENV with the variables of MORE added (a terminal started from another inherits
// the other's variables; TERM is always its own).
Environment With(Environment env, const Environment& more) {
  for (const auto& [name, value] : more) env.emplace(name, value);
  return env;
}

// A multiplexer in a terminal: its own TERM and variables over the terminal's.
Environment In(const Environment& outer, Environment mux) {
  for (const auto& [name, value] : outer)
    if (name != "TERM") mux.emplace(name, value);
  return mux;
}

const Environment kTmux{{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"TERM_PROGRAM", "tmux"}};
const Environment kScreen{{"TERM", "screen"}, {"STY", "1234.pts-0.host"}};

TEST(WindowHint, EachTerminalGetsItsWorkingWay) {
  struct Case {
    const char* what;
    Environment env;
    const char* hint;  // the whole hint; "" for none
  };
  const Case cases[] = {
      {"xterm, which can also be let grow", kXterm,
       "xterm: xterm -geometry 80x25. Or XTerm*allowWindowOps: true in ~/.Xresources, and it grows by itself."},
      {"xterm with another TERM", With({{"TERM", "xterm-256color"}}, kXterm),
       "xterm: xterm -geometry 80x25. Or XTerm*allowWindowOps: true in ~/.Xresources, and it grows by itself."},
      {"urxvt",
       {{"TERM", "rxvt-unicode-256color"}},
       "urxvt: urxvt -geometry 80x25, or URxvt.geometry: 80x25 in ~/.Xresources."},
      {"st", {{"TERM", "st-256color"}}, "st: st -g 80x25."},
      {"kitty, which remembers its last size", kKitty,
       "kitty: kitty -o remember_window_size=no -o initial_window_width=80c -o initial_window_height=25c, or those "
       "three in kitty.conf."},
      {"kitty with TERM=xterm-256color",
       {{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}},
       "kitty: kitty -o remember_window_size=no -o initial_window_width=80c -o initial_window_height=25c, or those "
       "three in kitty.conf."},
      {"alacritty 0.11, which reads alacritty.yml", kAlacritty,
       "Alacritty: alacritty -o window.dimensions.columns=80 -o window.dimensions.lines=25, or dimensions: "
       "{columns: 80, lines: 25} under window: in alacritty.yml."},
      {"konsole", kKonsole, "Konsole: the profile's terminal size (Settings, Edit Current Profile)."},
      {"mlterm", {{"TERM", "mlterm"}, {"MLTERM", "3.9.0"}}, "mlterm: mlterm -g 80x25."},
      {"foot",
       {{"TERM", "foot"}},
       "foot: foot --window-size-chars=80x25, or initial-window-size-chars=80x25 in foot.ini."},
      {"zutty", kZutty, "zutty: zutty -geometry 80x25."},
      {"tilix", kTilix, "Tilix: tilix --geometry=80x25."},
      {"terminator, whose geometry counts pixels", kTerminator,
       "Terminator takes its --geometry in pixels: make its window a row taller."},
      {"gnome-terminal", kGnome, "gnome-terminal: gnome-terminal --geometry=80x25."},
      {"a VTE terminal that names itself nowhere else: sakura is one", kSakura,
       "A VTE terminal: xfce4-terminal --geometry=80x25, lxterminal --geometry=80x25, or sakura -c 80 -r 25."},
  };
  for (const Case& c : cases) EXPECT_EQ(HintFor(c.env), c.hint) << c.what;
}

// Where the terminal cannot be told, no hint is guessed; where one was started from
// another, the one at hand is told where that can be known.
TEST(WindowHint, TheTerminalAtHandOrNone) {
  struct Case {
    const char* what;
    Environment env;
    const char* hint;  // a part of the hint; "" for none
  };
  const Case cases[] = {
      {"TERM alone does not tell xterm", {{"TERM", "xterm-256color"}}, ""},
      {"the Linux console", {{"TERM", "linux"}}, ""},
      {"nothing known", {}, ""},
      {"a family is a whole name", {{"TERM", "stterm"}}, ""},
      {"an empty variable names nothing", {{"TERM", "xterm"}, {"XTERM_VERSION", ""}}, ""},
      {"urxvt started from kitty: TERM is urxvt's own", With({{"TERM", "rxvt-unicode-256color"}}, kKitty),
       "urxvt -geometry"},
      {"sakura started from xterm (xterm takes VTE_VERSION from its programs)", With(kSakura, kXterm), "sakura -c 80"},
      {"xterm started from tilix, which left its TILIX_ID", With(kXterm, {{"TILIX_ID", "4f06a364"}}),
       "xterm -geometry"},
      {"zutty started from konsole: either may be at hand", With(kZutty, kKonsole), ""},
      {"xterm started from konsole: either may be at hand", With(With({{"TERM", "xterm"}}, kXterm), kKonsole), ""},
      {"a multiplexer's TERM without its variable", {{"TERM", "screen"}, {"XTERM_VERSION", "XTerm(379)"}}, ""},
  };
  for (const Case& c : cases) {
    const std::string hint = HintFor(c.env);
    if (*c.hint == '\0') {
      EXPECT_EQ(hint, "") << c.what;
    } else {
      EXPECT_NE(hint.find(c.hint), std::string::npos) << c.what << ": " << hint;
    }
  }
}

// In tmux in a stock 24-row window, neither tmux's status line off nor one row more is
// enough alone: the hint says both, and how the terminal it runs in gets its rows,
// without what would let that terminal grow (tmux does not pass the request on).
TEST(WindowHint, AMultiplexerAndTheTerminalItRunsIn) {
  const std::string tmux =
      "In tmux the status line takes a row: tmux set status off and a window of 25 rows, or a window of 26.";
  const std::string screen = "screen is as large as the window it runs in: one of 25 rows.";
  struct Case {
    const char* what;
    Environment env;
    std::string hint;
  };
  const Case cases[] = {
      {"tmux in xterm", In(kXterm, kTmux), tmux + " xterm: xterm -geometry 80x25."},
      {"tmux in kitty", In(kKitty, kTmux), tmux + " kitty: kitty -o remember_window_size=no"},
      {"tmux in sakura", In(kSakura, kTmux), tmux + " A VTE terminal: xfce4-terminal"},
      {"tmux in st: st names itself only by TERM", In({{"TERM", "st-256color"}}, kTmux), tmux},
      {"tmux by TERM_PROGRAM alone", {{"TERM", "screen"}, {"TERM_PROGRAM", "tmux"}}, tmux},
      {"screen in xterm", In(kXterm, kScreen), screen + " xterm: xterm -geometry 80x25."},
      {"screen in an unknown terminal", In({{"TERM", "xterm-256color"}}, kScreen), screen},
  };
  for (const Case& c : cases) {
    const std::string hint = HintFor(c.env);
    EXPECT_EQ(hint.substr(0, c.hint.size()), c.hint) << c.what << ": " << hint;
    EXPECT_EQ(hint.find("grows by itself"), std::string::npos) << c.what << ": " << hint;
  }
}

}  // namespace
}  // namespace velomar
