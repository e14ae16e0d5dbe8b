#pragma once
// The command tail the program was started with.
#include <string>
#include <string_view>

namespace velomar {

// The DOS command tail of a POSIX argument list: the arguments after the program
// name joined with single blanks.
std::string CommandTailOf(int argc, const char* const* argv);

// The captured form: leading blanks dropped, a to z in upper case, cut before the
// first carriage return or NUL. Trailing blanks stay.
std::string CaptureCommandTail(std::string_view raw);

constexpr char kResetSwitch[] = "/RESET";

// What --help prints: the command line, the menu items by number, the GP directory
// setting, the DOSBox commands, the files and the environment.
std::string UsageText();

}  // namespace velomar
