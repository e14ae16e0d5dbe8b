#pragma once
// A notice in the program's style for error messages: on its own row below the
// cursor's, from column 2, light blue on red, with a beep and a timed pause that a
// key cuts short; the colours are then as they were.
#include <string_view>

#include "core/program.h"

namespace velomar {

constexpr int kNoticeSeconds = 5;

// With `pause` false the notice only stands (for a wait that follows it).
void ShowNotice(Program& p, std::string_view text, bool pause = true);

}  // namespace velomar
