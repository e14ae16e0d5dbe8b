#include "settings/settings_file.h"

#include "core/text_file.h"
#include "core/text_rules.h"
#include "core/writers.h"
#include "screen/console.h"

namespace velomar {

bool LoadSettingsFile(Program& p) {
  Settings& s = p.settings();
  if (!OpenIfPresent(p, kSettingsFileName, kSettingsLineEnds)) return false;
  std::string scratch;
  for (int line = 1; line <= 13; ++line) {
    switch (line) {
      case 4: ReadLine(p, s.portText); break;
      case 7: ReadLine(p, s.callsign); break;
      case kGpDirectoryLine: ReadLine(p, s.gpDirectory); break;
      case 13: ReadLine(p, s.gpExecutable); break;
      default: ReadLine(p, scratch); break;
    }
  }
  CloseAllFiles(p);
  return true;
}

std::string NormalGpDirectory(std::string_view line) {
  std::string directory = UpperCase(Trim(line));
  return directory.empty() ? "C:\\GP" : directory;
}

int ReadSettingsLine(Disk& disk, int number, std::string& line) {
  if (const int code = disk.OpenForReading(kSettingsFileName, kSettingsLineEnds); code != 0) return code;
  std::string read;
  bool atEnd = false;
  int code = 0;
  for (int at = 1; at <= number && code == 0 && !atEnd; ++at) {
    code = disk.AtEnd(atEnd);
    if (code == 0 && !atEnd) code = disk.ReadLine(read);
  }
  disk.CloseAll();
  if (code == 0) line = atEnd ? "" : read;
  return code;
}

void WriteSettingsFile(Program& p) {
  const Settings& s = p.settings();
  p.state.writePhase = kSettingsWriter;
  OpenForWriting(p, kSettingsFileName);
  const std::string lines[13] = {
      ";VELOMAR config",
      ";Serial com-port selection",
      ";valid are com-port 1, 2, 3 or 4.",
      ListFormat(s.comPort),
      ";",
      ";Your Callsign",
      s.callsign,
      ";",
      ";Graphic Packet directory (default C:\\GP)",
      s.gpDirectory,
      ";",
      ";GP-executable filename (default GP286)",
      s.gpExecutable,
  };
  for (const std::string& line : lines) WriteLine(p, line);
  CloseAllFiles(p);
  p.state.writePhase = kNoWriter;
}

}  // namespace velomar
