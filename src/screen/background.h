#pragma once
// The patterned background every screen of the program sits on: dark-shade blocks
// over rows 1 to 24, the banner and two information rows at the top and the red
// status line with its notice on row 25.
#include "screen/console.h"

namespace velomar {

void DrawBackground(Console& console);

// The panel the settings screens draw on: rows 5 to 23 blanked in white on blue,
// which stays the colour in force.
void BlankPanel(Console& console);

// The texts of the background, exposed for the screens and tests that show them.
extern const char kBanner[];
extern const char kInformationRow[];
extern const char kCreditRow[];
extern const char kStatusNotice[];

}  // namespace velomar
