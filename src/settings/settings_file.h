#pragma once
// The settings file "velomar.cfg": 13 positional lines, of which lines 4, 7, 10 and
// 13 hold the port, the callsign, the GP directory and the GP executable.
#include <string>
#include <string_view>

#include "core/program.h"
#include "host/disk.h"

namespace velomar {

constexpr char kSettingsFileName[] = "velomar.cfg";
// A lone line feed ends a line too, as in GP's files: a settings file saved by a
// Linux editor keeps its 13 lines; one with CR LF reads exactly as on DOS.
constexpr LineEnds kSettingsLineEnds = LineEnds::DosOrUnix;
constexpr int kGpDirectoryLine = 10;

// The GP directory as the program takes line 10: blanks cut, a-z in upper case,
// C:\GP when that leaves nothing.
std::string NormalGpDirectory(std::string_view line);

// Line `number` of the settings file in the disk's directory, read as LoadSettingsFile
// reads it, for the programs beside this one that need a setting: 0, or the DOS code
// of the failure (53 when there is no settings file). A line past the file's end is
// empty.
int ReadSettingsLine(Disk& disk, int number, std::string& line);

// Reads the settings into the program's settings. False, with nothing read or raised,
// when there is no settings file; every other failure is raised.
bool LoadSettingsFile(Program& p);
void WriteSettingsFile(Program& p);

}  // namespace velomar
