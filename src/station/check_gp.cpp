// velomar --check, GP's side: what is in GP's directory and what velomar.cfg says.
#include <optional>

#include "core/text_rules.h"
#include "gpconfig/gp_config.h"
#include "host/command_interpreter.h"
#include "host/disk.h"
#include "host/dos_errors.h"
#include "launch/deferred_launch.h"
#include "launch/external_programs.h"
#include "settings/settings_file.h"
#include "station/check_findings.h"
#include "station/command_checks.h"
#include "station/gp_directory.h"
#include "station/shown.h"

namespace velomar::station {
namespace {

constexpr char kMendSettings[] = "run Change Settings or velomar --set";

// The GP executable's name as the TNC driver gets it: the start command is cut to
// what the keyboard ring holds.
std::string LaunchedGpName(const Settings& s) {
  // The name is the third word of the cut command. The limit can shorten a long executable name,
  // and CheckGpFiles then looks for that shortened name; a cut that leaves fewer than three words
  // gives an empty one.
  const std::string line = StartCommand(1, 1, s.gpExecutable)->substr(0, kQueuedCommandLimit);
  std::vector<std::string> words = CommandWords(line);
  return words.size() > 2 ? words[2] : std::string();
}

// The lines of a GP file as a save reads them: through the disk channel, so with its
// line ends, its DOS name matching, its bound of 1 MiB and its refusal of anything
// that is no regular file (a FIFO would never end). 0, or the DOS code of the failure.
int ReadGpLines(const char* name, std::vector<std::string>& lines) {
  Disk disk(".");
  int code = disk.OpenForReading(name, LineEnds::DosOrUnix);
  bool atEnd = false;
  // Each step runs only while code is 0, so the first failure ends the loop and is returned. Lines
  // read before a failure stay in the vector, so the caller has to test the code before using
  // them.
  while (code == 0 && (code = disk.AtEnd(atEnd)) == 0 && !atEnd) {
    std::string line;
    if ((code = disk.ReadLine(line)) == 0) lines.push_back(std::move(line));
  }
  disk.CloseAll();
  return code;
}

// Adds at most one finding for the file, and compares lines only once the whole file has been read
// and fits the line table.
void CheckOneInStep(const char* name, const Settings& s, Findings& out) {
  std::vector<std::string> lines;
  const int code = ReadGpLines(name, lines);
  if (code == dos::kFileNotFound) return;  // told by CheckGpFiles
  if (code != 0)
    return Wrong(out, std::string(name) + " cannot be read (" + dos::NameOf(code) +
                          "), so a save stops at it; put GP's own " + name + " back, a readable file of at most 1 MiB");
  // The message spells out 251, so it has to change together with kLineTableSlots.
  if (lines.size() > kLineTableSlots)
    return Wrong(out, std::string(name) + " has more than 251 lines, so a save leaves it as it is; shorten it (tovik " + name + ")");
  int differing = 0;
  std::string first;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A line with no replacement, or with one equal to it, counts as in step.
    std::optional<std::string> saved = ReplacementLine(lines[i], s);
    if (!saved || *saved == lines[i]) continue;
    if (differing++ == 0)
      first = "line " + std::to_string(i + 1) + " is " + Shown(lines[i]) + " where a save writes " + Shown(*saved);
  }
  if (differing == 0) return Ok(out, std::string(name) + " is in step with velomar.cfg");
  std::string more = differing > 1 ? " (and " + std::to_string(differing - 1) + " more)" : "";
  Wrong(out, std::string(name) + " is not in step with velomar.cfg: " + first + more + "; " + kMendSettings);
}

}  // namespace

void CheckGpFiles(const Settings& s, Findings& out) {
  std::vector<std::string> missing;
  std::vector<std::string> found;
  for (const char* name : {kConfig1200, kConfig9600}) {
    std::string file = FileByDosName(".", name);
    (file.empty() ? missing : found).push_back(file.empty() ? UpperCase(name) : file);
  }
  for (const std::string& program : {LaunchedGpName(s), std::string("TALUX")}) {
    std::string file = ProgramByDosName(".", program);
    (file.empty() ? missing : found).push_back(ShownPlace(file.empty() ? program + ".EXE (or .COM, .BAT)" : file));
  }
  std::string list;
  // One missing file is enough to make the list name the missing ones alone; found files are
  // listed only when nothing is missing.
  for (const std::string& name : missing.empty() ? found : missing) list += (list.empty() ? "" : ", ") + name;
  if (missing.empty()) return Ok(out, "GP's directory holds " + list);
  Wrong(out, "GP's directory lacks " + list + "; run velomar in GP's directory (the one with GP's files), or install GP here");
}

// A reading other than 0 ends the check early, before values in s are blamed on numbered lines of
// a file that was not read whole.
void CheckSettingsFile(int reading, const Settings& s, Findings& out) {
  if (reading == dos::kFileNotFound)
    return Wrong(out, "velomar.cfg is not here; run velomar (its setup dialogue) or velomar --set port=N callsign=CALL");
  if (reading != 0)
    return Wrong(out, "velomar.cfg could not be read whole (" + std::string(dos::NameOf(reading)) +
                          "), and the setup dialogue saves nothing after that; remove it, then run velomar --set port=N callsign=CALL");
  // The list may already hold findings of other checks, so its size is compared instead of testing
  // for empty. The tests below are independent: a bad port and a bad callsign give two findings,
  // and the Ok line comes only when none was added.
  const std::size_t before = out.size();
  if (s.comPort < 1 || s.comPort > 4)
    Wrong(out, "velomar.cfg line 4 gives the COM port " + Shown(Trim(s.portText)) + ", not 1 to 4; run velomar --set port=N");
  if (s.callsign == "NOCALL" || s.callsign.size() < 3)
    Wrong(out, "velomar.cfg line 7 gives the callsign " + Shown(s.callsign) + ", which is none; run velomar --set callsign=YOURCALL");
  if (std::optional<std::string> problem = GpDirectoryProblem(s.gpDirectory))
    Wrong(out, "the GP directory " + Shown(s.gpDirectory) + " (velomar.cfg line 10) " + *problem);
  if (out.size() == before)
    Ok(out, "velomar.cfg: COM" + std::to_string(s.comPort) + ", callsign " + ShownPlace(s.callsign) +
                ", GP directory " + s.gpDirectory + ", GP executable " + ShownPlace(s.gpExecutable));
}

void CheckInStep(const Settings& s, Findings& out) {
  for (const char* name : {kConfig1200, kConfig9600}) CheckOneInStep(name, s, out);
}

}  // namespace velomar::station
