#include "flow/error_recovery.h"

#include <string>
#include <utility>
#include <vector>

#include "core/notice.h"
#include "core/text_file.h"
#include "core/transfers.h"
#include "core/writers.h"
#include "gpconfig/gp_config.h"
#include "host/dos_errors.h"
#include "screen/console.h"
#include "settings/settings_file.h"

namespace velomar {
namespace {

[[noreturn]] void WriteProtected(Program& p) {
  Console& con = p.console;
  con.PrintText("", true);
  con.Beep();
  con.PrintText("Error. Disk write-protected. Are you running the program from a CD-ROM?", true);
  con.Pause(10);
  con.SetColour(7, 0);
  con.ClearScreen();
  con.PrintText("Please install the program on your harddisk in the GP directory.", true);
  EndProgram(p);
}

// What was saved before a save stopped: "Nothing was saved." or "Only config.1k2 was
// saved."
std::string SavedSoFar(const std::vector<std::string>& saved) {
  if (saved.empty()) return "Nothing was saved.";
  std::string names;
  for (std::size_t i = 0; i < saved.size(); ++i) names += (i == 0 ? "" : i + 1 == saved.size() ? " and " : ", ") + saved[i];
  return "Only " + names + (saved.size() == 1 ? " was saved." : " were saved.");
}

// A skipped failure of a file being saved (a full disk, an I/O error, a file too
// large to read) keeps its course, but the user is told what happened to which file
// before the program goes on: a file not written is as it was; one changed in place
// and not written whole may be damaged; and a file of a save that could not be read
// ends the whole save (the channel left closed fails at its next use, and the
// restart point follows), so nothing after it is saved.
void TellUnsavedFile(Program& p, const FailedFile& file, int code) {
  p.state.saveIncomplete = true;
  std::string reason = dos::NameOf(code);
  if (reason.empty()) reason = "error " + std::to_string(code);
  if (!file.writing) return ShowNotice(p, file.name + " could not be read: " + reason + "! " + SavedSoFar(p.state.savedFiles));
  ShowNotice(p, file.name + (file.damaged ? " may be damaged: " : " was not written: ") + reason + "!");
}

[[noreturn]] void ReadOnly(Program& p, const std::optional<FailedFile>& file) {
  Console& con = p.console;
  con.PrintText("", true);
  con.Beep();
  CloseAllFiles(p);
  con.PrintText("Files are set as 'read-only'! Trying to fix it....", true);
  con.Pause(5);
  ClearReadOnlyAttributes(p);
  // The fix has been tried as often as it may be: the file it could not help is
  // told, with what the save wrote before, and the save ends at the restart point.
  if (file && p.state.writePhase != kNoWriter && !WriterMayBeRedone(p)) {
    if (file->writing) {
      p.state.saveIncomplete = true;
      ShowNotice(p, file->name + " cannot be written! " + SavedSoFar(p.state.savedFiles));
    } else {
      TellUnsavedFile(p, *file, dos::kPathFileAccess);
    }
  }
  RedoInterruptedWriter(p);
}

}  // namespace

void OnError(Program& p, int code) {
  p.state.lastError = static_cast<int16_t>(code);
  std::optional<FailedFile> file = std::exchange(p.state.failedFile, std::nullopt);
  switch (code) {
    case dos::kPermissionDenied:
      WriteProtected(p);
    case dos::kPathFileAccess:
      ReadOnly(p, file);
    case dos::kBadFileNameOrNumber:
    case dos::kFileNotFound:
      p.console.Beep();
      throw RestartPointTransfer{};
    default:
      if (file && (file->writing || p.state.writePhase != kNoWriter)) TellUnsavedFile(p, *file, code);
      p.state.writePhase = kNoWriter;
      return;
  }
}

void InstallErrorRecovery(Program& p) {
  p.errorHandler = OnError;
  InstallWriter(p, kGpConfigWriter, RewriteGpConfig);
  InstallWriter(p, kSettingsWriter, WriteSettingsFile);
}

}  // namespace velomar
