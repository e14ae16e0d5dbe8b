#include "station/set.h"

#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "core/program.h"
#include "core/text_rules.h"
#include "core/transfers.h"
#include "core/writers.h"
#include "flow/menu_table.h"
#include "gpconfig/gp_config.h"
#include "headless/headless_adapter.h"
#include "host/dos_errors.h"
#include "screen/console.h"
#include "settings/settings_file.h"
#include "settings/setup_dialogue.h"
#include "station/offline_program.h"
#include "station/shown.h"

namespace velomar::station {
namespace {

constexpr char kPortRefused[] = "Wrong COM-port number! YOU NEED TO TYPE A NUMBER BETWEEN 1 AND 4.";
constexpr char kCallsignRefused[] = "Invallid Callsign!";
constexpr char kWritingLine[] = "Writing configurationfiles...";
constexpr uint8_t kEnter = 13;

using Values = std::map<std::string, std::string>;

// A control character in a value typed into the dialogue would be a key of its own
// (Enter, Esc, Backspace) and change the answer.
bool HoldsControl(const std::string& value) {
  for (unsigned char ch : value)
    if (ch < 32 || ch == 127) return true;
  return false;
}

// The assignments as key and value; a message for the first that is not one.
std::optional<std::string> ParseAssignments(const std::vector<std::string>& args, Values& values) {
  if (args.empty()) return "--set needs port=N, callsign=CALL or gpdir=PATH";
  for (const std::string& arg : args) {
    const std::size_t eq = arg.find('=');
    const std::string key = arg.substr(0, eq);
    if (eq == std::string::npos || (key != "port" && key != "callsign" && key != "gpdir"))
      return "--set takes port=N, callsign=CALL and gpdir=PATH, not " + Shown(arg);
    if (values.count(key)) return "--set was given " + key + " twice";
    const std::string value = arg.substr(eq + 1);
    // The dialogue reads keys: a control character would be a key of its own (Enter,
    // Esc), and a byte past ASCII would be typed as a PC character it does not mean.
    if (HoldsControl(value)) return key + " holds a control character";
    for (unsigned char ch : value)
      if (ch > 127) return key + " holds a character that is not ASCII; give it in ASCII letters";
    values[key] = value;
  }
  return std::nullopt;
}

// A stored value that is kept is typed as the dialogue's answer as well.
std::optional<std::string> StoredProblem(const char* key, const std::string& value, int line) {
  if (!HoldsControl(value)) return std::nullopt;
  return std::string("the stored ") + key + " " + Shown(value) + " (velomar.cfg line " + std::to_string(line) +
         ") holds a control character; give " + key + "=... to replace it";
}

// What the dialogue is to be typed: the port's key, the callsign and the GP
// directory, each the value given or the one stored. A message when a value cannot
// be typed as an answer the dialogue takes, in the dialogue's own words.
std::optional<std::string> Answers(const Values& values, const Settings& stored, std::string answers[3]) {
  if (auto it = values.find("port"); it != values.end()) {
    answers[0] = it->second;
  } else if (stored.comPort >= 1 && stored.comPort <= 4) {
    answers[0] = std::to_string(stored.comPort);
  } else {
    return "no COM port is stored yet: give port=1, 2, 3 or 4";
  }
  // One key is the dialogue's answer; only 1 to 4 is taken (any other key leaves it).
  if (answers[0].size() != 1 || answers[0][0] < '1' || answers[0][0] > '4') return kPortRefused;
  answers[1] = values.count("callsign") ? values.at("callsign") : stored.callsign;
  // An empty answer would leave the dialogue without saving.
  if (Trim(answers[1]).empty()) return kCallsignRefused;
  if (auto problem = values.count("callsign") ? std::nullopt : StoredProblem("callsign", answers[1], 7)) return problem;
  answers[2] = values.count("gpdir") ? values.at("gpdir") : stored.gpDirectory;
  if (auto problem = values.count("gpdir") ? std::nullopt : StoredProblem("gpdir", answers[2], 10)) return problem;
  return std::nullopt;
}

int ChangeSettingsItem() {
  for (int n = 1; n <= kMenuItemCount; ++n)
    if (MenuItemOf(n)->action == MenuAction::ChangeSettings) return n;
  return 0;
}

// What the screen said of the save, line by line: from "Writing configurationfiles..."
// on; without a save, the last line (the dialogue's refusal).
std::vector<std::string> SaveLines(const std::string& transcript) {
  std::vector<std::string> lines;
  std::size_t from = transcript.rfind(kWritingLine);
  if (from != std::string::npos) from += std::string_view(kWritingLine).size();
  std::size_t start = from == std::string::npos ? 0 : from;
  for (std::size_t end; start < transcript.size(); start = end + 1) {
    end = transcript.find('\n', start);
    if (end == std::string::npos) end = transcript.size();
    std::string line = Trim(transcript.substr(start, end - start));
    if (!line.empty()) lines.push_back(line);
  }
  if (from == std::string::npos && lines.size() > 1) lines.erase(lines.begin(), lines.end() - 1);
  return lines;
}

// What of the save was done: "Nothing was saved." or "Only config.1k2 was saved."
std::string SavedSoFar(const std::vector<std::string>& saved) {
  if (saved.empty()) return "Nothing was saved.";
  std::string names;
  for (std::size_t i = 0; i < saved.size(); ++i) names += (i == 0 ? "" : i + 1 == saved.size() ? " and " : ", ") + saved[i];
  return "Only " + names + (saved.size() == 1 ? " was saved." : " were saved.");
}

bool AllSaved(const std::vector<std::string>& saved) {
  for (const char* name : {kConfig1200, kConfig9600, kSettingsFileName}) {
    bool found = false;
    for (const std::string& s : saved) found = found || UpperCase(s) == UpperCase(name);
    if (!found) return false;
  }
  return true;
}

// The save waits for another VELOMAR saving in the same directory as the dialogue's
// does, but on the real clock: the emulated PC's passes a pause at once. The lock is
// then held for the dialogue's save, which finds it so.
void WaitForOtherSaves(Disk& disk, std::FILE* err) {
  if (disk.TryLockSave() != SaveLock::Busy) return;
  std::fprintf(err, "velomar: %s\n", kSaveLockedNotice);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSaveWaitSeconds);
  while (disk.TryLockSave() == SaveLock::Busy && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

enum class Ending { Finished, Refused, Failed };

// Runs the dialogue as Change Settings would, with the answers typed: to its end, to
// a refusal of an answer (the dialogue starts the program again after one), or out
// by another transfer (a failure it could not skip).
Ending RunDialogue(Program& p, HeadlessAdapter& keys, const std::string answers[3]) {
  keys.Type(answers[0]);
  keys.Type(answers[1]);
  keys.Key(CharKey(kEnter));
  keys.Type(answers[2]);
  keys.Key(CharKey(kEnter));
  p.state.menuChoice = static_cast<int16_t>(ChangeSettingsItem());
  try {
    SetupDialogue(p);
    return Ending::Finished;
  } catch (const RestartProgramTransfer&) {
    return Ending::Refused;
  } catch (const RestartPointTransfer&) {
  } catch (const EndProgramTransfer&) {
  } catch (const ScriptExhausted&) {
  }
  return Ending::Failed;
}

void TellWritten(std::FILE* out, const Settings& s) {
  std::fprintf(out, "Wrote %s, %s and %s: COM port %d, callsign %s, GP directory %s.\n", kConfig1200, kConfig9600,
               kSettingsFileName, s.comPort, ShownPlace(s.callsign).c_str(), ShownPlace(s.gpDirectory).c_str());
}

// Says how the dialogue's run went: what it wrote, or why not. The exit status.
int TellOutcome(const OfflineProgram& offline, Ending ending, std::FILE* out, std::FILE* err) {
  const ProgramState& state = offline.program.state;
  if (ending == Ending::Finished && AllSaved(state.savedFiles)) {
    // What the screen said during the save (a read-only fix, a save without the lock,
    // a directory not flushed) is told as well; the last leaves the save incomplete.
    for (const std::string& line : SaveLines(offline.transcript)) std::fprintf(err, "velomar: %s\n", line.c_str());
    TellWritten(out, state.settings);
    return state.saveIncomplete ? 1 : 0;
  }
  if (ending == Ending::Finished && offline.transcript.find(kWritingLine) == std::string::npos) {
    // The dialogue saves nothing after a failure since the last action: velomar.cfg's.
    std::fprintf(err, "velomar: nothing was written: velomar.cfg could not be read whole (%s), and the setup dialogue saves nothing after that; remove it and run velomar --set again\n",
                 dos::NameOf(state.lastError));
    return 1;
  }
  for (const std::string& line : SaveLines(offline.transcript)) std::fprintf(err, "velomar: %s\n", line.c_str());
  // A refusal comes before the save: nothing was written.
  if (ending == Ending::Refused) return 2;
  std::string why = dos::NameOf(state.lastError);
  if (!why.empty()) why = " (" + why + ")";
  std::fprintf(err, "velomar: the save did not end%s. %s\n", why.c_str(), SavedSoFar(state.savedFiles).c_str());
  // A save stops at the first of GP's files it cannot find: most often it was run
  // somewhere else than in GP's directory.
  if (state.lastError == dos::kFileNotFound)
    std::fputs("velomar: config.1k2 and config.9k6 must be in the current directory; run velomar --set in GP's directory\n", err);
  return 1;
}

}  // namespace

int RunSet(const std::vector<std::string>& assignments, std::FILE* out, std::FILE* err) {
  Values values;
  if (std::optional<std::string> wrong = ParseAssignments(assignments, values)) {
    std::fprintf(err, "velomar: %s\n", wrong->c_str());
    return 2;
  }
  OfflineProgram offline;
  Program& p = offline.program;
  // A velomar.cfg that cannot be read makes the dialogue save nothing: nothing is
  // mended for it either.
  offline.LoadStoredSettingsChangingNothing();
  std::string answers[3];
  if (std::optional<std::string> refused = Answers(values, p.settings(), answers)) {
    std::fprintf(err, "velomar: %s\n", refused->c_str());
    return 2;
  }
  WaitForOtherSaves(p.disk, err);
  const Ending ending = RunDialogue(p, offline.adapter, answers);
  if (ending == Ending::Finished) {
    p.disk.CloseAll();
  } else {
    p.disk.DiscardAll();  // a writer cut short keeps the old file
  }
  return TellOutcome(offline, ending, out, err);
}

}  // namespace velomar::station
