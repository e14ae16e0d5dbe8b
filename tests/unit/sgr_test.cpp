// The price of a colour change is what the change writes: the renderer chooses its
// states and erases by the prices alone, so a price off by a byte sends longer frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/sgr.h"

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

TEST(SgrChange, ThePriceIsTheLengthOfWhatIsWritten) {
  const std::vector<Sgr> states = States();
  for (const Sgr& from : states) {
    for (const Sgr& to : states) {
      if (to.unknown) continue;  // nothing changes to an unknown state
      std::string out;
      const int written = SgrChange(from, to, &out);
      ASSERT_EQ(static_cast<size_t>(written), out.size()) << out.substr(1);
      ASSERT_EQ(SgrChangeLength(from, to), written) << out.substr(1);
    }
  }
}

}  // namespace
}  // namespace velomar
