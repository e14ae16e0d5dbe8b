#pragma once
// The boxed menu: a double-lined box with a drop shadow and the title "Main Menu",
// drawn over whatever the screen shows and taken away again before it returns.
#include <string>
#include <vector>

#include "screen/console.h"

namespace velomar {

// Returns the number (1 to count) of the highlighted item on Enter, count on Esc, and
// -1 for any key the menu does not handle. The screen is restored before it returns.
int MainMenu(Console& console, const std::vector<std::string>& items, int count);

}  // namespace velomar
