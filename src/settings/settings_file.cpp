#include "settings/settings_file.h"

#include "core/text_file.h"
#include "core/writers.h"
#include "screen/console.h"

namespace velomar {

bool LoadSettingsFile(Program& p) {
  Settings& s = p.settings();
  // A lone line feed ends a line too, as in GP's files: a settings file saved by a
  // Linux editor keeps its 13 lines; one with CR LF reads exactly as on DOS.
  if (!OpenIfPresent(p, kSettingsFileName, LineEnds::DosOrUnix)) return false;
  std::string scratch;
  for (int line = 1; line <= 13; ++line) {
    switch (line) {
      case 4: ReadLine(p, s.portText); break;
      case 7: ReadLine(p, s.callsign); break;
      case 10: ReadLine(p, s.gpDirectory); break;
      case 13: ReadLine(p, s.gpExecutable); break;
      default: ReadLine(p, scratch); break;
    }
  }
  CloseAllFiles(p);
  return true;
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
