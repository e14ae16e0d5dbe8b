#include "settings/settings_view.h"

#include "core/text_file.h"
#include "gpconfig/gp_config.h"
#include "screen/background.h"

namespace velomar {
namespace {

// Puts the line the rewrite writes for each sub-directory key found in config.1k2
// into that key's slot of the line table. The file is read with the line ends the
// rewrite reads it with, so that the view finds the keys the rewrite replaces.
void CollectDirectoryKeys(Program& p) {
  OpenForReading(p, kConfig1200, LineEnds::DosOrUnix);
  std::string line;
  while (!AtEndOfFile(p)) {
    ReadLine(p, line);
    for (const DirectoryKey& key : kDirectoryKeys)
      if (HasKeyPrefix(line, key.prefix)) p.state.lineTable[key.slot] = DirectoryLine(key, p.settings().gpDirectory);
  }
  CloseAllFiles(p);
}

void PrintRow(Console& con, const std::string& lead, const std::string& value) {
  con.PrintText(lead);
  con.PrintText(value, true);
}

}  // namespace

void ShowSettings(Program& p) {
  CollectDirectoryKeys(p);
  Console& con = p.console;
  const Settings& s = p.settings();
  BlankPanel(con);
  con.MoveCursor(6, 1);
  con.PrintText(" These are the current settings:", true);
  con.PrintText("", true);
  con.SetColour(14, 1);
  con.PrintText(" Serial COM-port is COM");
  con.PrintNumber(s.comPort, true);
  con.PrintText("", true);
  PrintRow(con, " Your callsign is ", s.callsign);
  con.PrintText("", true);
  PrintRow(con, " Your GP directory is ", s.gpDirectory);
  PrintRow(con, " and it's sub-directories are ", p.state.lineTable[3]);
  for (int slot = 4; slot <= 7; ++slot) PrintRow(con, std::string(30, ' '), p.state.lineTable[slot]);
  con.PrintText("", true);
  PrintRow(con, " GP-executable filename is ", s.gpExecutable);
  con.Pause(60);
  DrawBackground(con);
}

}  // namespace velomar
