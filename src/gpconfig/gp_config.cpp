#include "gpconfig/gp_config.h"

#include "core/text_file.h"
#include "core/text_rules.h"
#include "core/writers.h"
#include "screen/console.h"

namespace velomar {

const DirectoryKey kDirectoryKeys[5] = {
    {3, "USERDIR", "UserDir", "\\USER\\"},   {4, "EXTERNAL", "ExternalDir", "\\EXTERNAL\\"},
    {5, "SAVEDIR", "SaveDir", "\\SAVE\\"},   {6, "LOGDIR", "LogDir", "\\LOG\\"},
    {7, "SPYDIR", "SpyDir", "\\SPY\\"},
};

namespace {

// A file longer than the line table is refused whole and left as it is.
constexpr int kTooLong = -1;

void RefuseLongFile(Program& p, const char* name) {
  Console& con = p.console;
  con.PrintText("", true);
  con.Beep();
  con.PrintText(std::string(name) + " has more than 251 lines! It was left unchanged.", true);
  con.Pause(5);
}

// Reads the file into the line table, replacing the key lines; the number of lines,
// or kTooLong when the file does not fit into the table.
int ReadIntoTable(Program& p, const char* name) {
  auto& table = p.state.lineTable;
  OpenForReading(p, name, LineEnds::DosOrUnix);
  int n = 0;
  std::string line;
  while (!AtEndOfFile(p)) {
    if (n == kLineTableSlots) return kTooLong;
    ReadLine(p, line);
    table[n] = line;
    if (std::optional<std::string> replacement = ReplacementLine(line, p.settings())) table[n] = *replacement;
    ++n;
  }
  return n;
}

void RewriteFile(Program& p, const char* name) {
  int n = ReadIntoTable(p, name);
  CloseAllFiles(p);
  if (n == kTooLong) return RefuseLongFile(p, name);
  OpenForWriting(p, name);
  for (int i = 0; i < n; ++i) WriteLine(p, p.state.lineTable[i]);
  CloseAllFiles(p);
}

}  // namespace

bool HasKeyPrefix(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && UpperCase(line.substr(0, prefix.size())) == prefix;
}

std::string DirectoryLine(const DirectoryKey& key, const std::string& gpDirectory) {
  return std::string(key.name) + " = " + gpDirectory + key.subdirectory;
}

std::optional<std::string> ReplacementLine(std::string_view line, const Settings& s) {
  std::optional<std::string> result;
  const std::string& c = s.callsign;
  if (HasKeyPrefix(line, "MYCALL")) result = "MyCall = " + c + "," + c + "," + c + "-1," + c + "-2," + c;
  if (HasKeyPrefix(line, "SERNR")) result = "SerNr = " + std::to_string(s.comPort);
  for (const DirectoryKey& key : kDirectoryKeys)
    if (HasKeyPrefix(line, key.prefix)) result = DirectoryLine(key, s.gpDirectory);
  return result;
}

void RewriteGpConfig(Program& p) {
  p.state.writePhase = kGpConfigWriter;
  CloseAllFiles(p);
  RewriteFile(p, kConfig1200);
  CloseAllFiles(p);
  RewriteFile(p, kConfig9600);
  p.state.writePhase = kNoWriter;
}

}  // namespace velomar
