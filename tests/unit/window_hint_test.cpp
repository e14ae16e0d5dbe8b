// The hint the too-small notice gives: the terminal told from the environment it sets,
// a multiplexer before the terminal it runs in.
#include "terminal/terminal_profile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velomar {
namespace {

using Environment = std::map<std::string, std::string>;

std::string HintFor(const Environment& env) {
  return WindowSizeHint([&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(WindowHint, TheTerminalAtHandIsToldFromItsEnvironment) {
  struct Case {
    const char* what;
    Environment env;
    const char* hint;  // a part of the hint; "" for none
  };
  const Case cases[] = {
      {"xterm", {{"TERM", "xterm"}, {"XTERM_VERSION", "XTerm(379)"}}, "XTerm*allowWindowOps: true"},
      {"xterm's option", {{"TERM", "xterm-256color"}, {"XTERM_VERSION", "XTerm(379)"}}, "-geometry 80x25"},
      {"urxvt", {{"TERM", "rxvt-unicode-256color"}}, "urxvt -geometry 80x25"},
      {"st", {{"TERM", "st-256color"}}, "st -g 80x25"},
      {"kitty by its variable", {{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}}, "initial_window_height=25c"},
      {"kitty by TERM", {{"TERM", "xterm-kitty"}}, "initial_window_height=25c"},
      {"alacritty", {{"TERM", "alacritty"}}, "lines = 25"},
      {"alacritty by its variable", {{"TERM", "xterm-256color"}, {"ALACRITTY_WINDOW_ID", "7"}}, "lines = 25"},
      {"a VTE terminal", {{"TERM", "xterm-256color"}, {"VTE_VERSION", "7006"}}, "--geometry=80x25"},
      {"konsole", {{"TERM", "xterm-256color"}, {"KONSOLE_VERSION", "230805"}}, "Edit Current Profile"},
      {"mlterm", {{"TERM", "mlterm"}}, "mlterm -g 80x25"},
      {"foot", {{"TERM", "foot"}}, "--window-size-chars=80x25"},
      {"tmux", {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, "tmux set status off"},
      {"tmux by TERM_PROGRAM", {{"TERM", "screen"}, {"TERM_PROGRAM", "tmux"}}, "tmux set status off"},
      {"tmux in kitty", {{"TMUX", "/tmp/t,1,0"}, {"KITTY_WINDOW_ID", "1"}, {"TERM", "tmux-256color"}}, "tmux set"},
      {"screen in xterm", {{"STY", "1234.pts-0.host"}, {"TERM", "screen"}, {"XTERM_VERSION", "XTerm(379)"}},
       "screen is as large"},
      {"an empty variable names nothing", {{"TMUX", ""}, {"TERM", "st"}}, "st -g"},
      {"TERM alone does not tell xterm", {{"TERM", "xterm-256color"}}, ""},
      {"the Linux console", {{"TERM", "linux"}}, ""},
      {"nothing known", {}, ""},
      {"a family is a whole name", {{"TERM", "stterm"}}, ""},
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

}  // namespace
}  // namespace velomar
