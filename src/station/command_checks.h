#pragma once
// The checks the DOSBox commands make of what they were given, before anything is
// started: each gives empty, or the one line of the refusal (without the command's
// name in front).
#include <string>
#include <vector>

#include "station/station_config.h"

namespace velomar::station {

// What DOSBox runs goes through its AUTOEXEC.BAT, where % expands variables, < > |
// redirect, a quote ends a path and a line break splits a command; the DOS command
// tail holds 126 characters. Such arguments would not arrive as given.
std::string ArgumentsProblem(const std::vector<std::string>& args);

// The name of the file in `directory` that DOS would find by `dosName` (DOS names
// match whatever their case); empty when there is none.
std::string FileByDosName(const std::string& directory, const std::string& dosName);
// A DOS program by its name: NAME.COM, NAME.EXE or NAME.BAT, as DOS looks for it.
std::string ProgramByDosName(const std::string& directory, const std::string& name);

// The DOS program (PROG.COM, .EXE or .BAT, in any case) must be in `directory`:
// DOSBox would only say "Illegal command" in its window and end.
std::string DosProgramProblem(const std::string& me, const std::string& program, const std::string& directory);

// DOSBox's window needs a display; without one, or with an X display that does not
// answer, SDL draws the screen as letters into the terminal. A user's
// SDL_VIDEODRIVER is theirs to choose, and a Wayland display is left to a DOSBox
// that can use it.
std::string DisplayProblem(const Environment& env);

// "talux -N" and "talux +N": the port's digits as given (empty for any other call)
// and the speed (1200 for -N, 9600 for +N).
struct PortRequest {
  std::string digits;
  int speed = 0;
  // 1 to 4 when the digits are such a port (leading zeros allowed), else 0.
  int Port() const;
};
PortRequest RequestedPort(const std::string& program, const std::vector<std::string>& args);

// Whether `path` is a regular file this user may run.
bool IsExecutableFile(const std::string& path);

// The emulator's path, found as the launches find a command: a name with a slash as
// it is, another in the directories of PATH; empty when there is no such executable file.
std::string FindProgram(const std::string& name, const Environment& env);

}  // namespace velomar::station
