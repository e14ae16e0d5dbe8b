// A colour change leaves the terminal in the state asked for, in the fewer bytes of
// its two forms; the renderer chooses its states by the prices the same call gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/sgr.h"
#include "terminal_model.h"

namespace velomar {
namespace {

// States with every kind of parameter: default and ANSI colours, bright foregrounds,
// palette entries of one, two and three digits, and each attribute.
std::vector<Sgr> States() {
  std::vector<Sgr> states = {Sgr{}, Sgr::Unknown()};
  const int16_t colours[] = {kDefaultColour, 0, 7, 8, 9, 15, 16, 99, 100, 255};
  for (int16_t fg : colours) {
    for (int16_t bg : colours) {
      Sgr s;
      s.fg = fg;
      s.bg = bg;
      states.push_back(s);
    }
  }
  for (int k = 0; k < 8; ++k) {
    Sgr s;
    s.fg = 12;
    s.bold = (k & 1) != 0;
    s.blink = (k & 2) != 0;
    s.reverse = (k & 4) != 0;
    states.push_back(s);
  }
  return states;
}

termmodel::Attr AsShown(const Sgr& s) {
  termmodel::Attr a;
  a.fg = s.fg;
  a.bg = s.bg;
  a.flags = static_cast<uint8_t>((s.bold ? termmodel::kBold : 0) | (s.blink ? termmodel::kBlink : 0) |
                                 (s.reverse ? termmodel::kReverse : 0));
  return a;
}

// From every state to every other, on a terminal in the first state (unknown: any
// colours at all), the change leaves exactly the second, in no more bytes than a
// reset and the second state's own parameters; the price is what it writes.
TEST(SgrChange, TheTerminalShowsTheNewStateAfterTheChange) {
  const std::vector<Sgr> states = States();
  for (const Sgr& from : states) {
    for (const Sgr& to : states) {
      if (to.unknown) continue;  // nothing changes to an unknown state
      termmodel::Terminal terminal;
      terminal.Feed("\x1b[1;5;7;31;42m");  // whatever an unknown state is
      std::string setUp;
      if (!from.unknown) SgrChange(Sgr::Unknown(), from, &setUp);
      terminal.Feed(setUp);
      std::string out;
      const int price = SgrChange(from, to, &out);
      terminal.Feed(out);
      ASSERT_EQ(terminal.attr(), AsShown(to)) << out.substr(1) << " after " << setUp.substr(1);
      ASSERT_EQ(static_cast<size_t>(price), out.size()) << out.substr(1);
      std::string fresh;
      SgrChange(Sgr::Unknown(), to, &fresh);
      ASSERT_LE(out.size(), fresh.size()) << out.substr(1);
    }
  }
}

}  // namespace
}  // namespace velomar
