#include "flow/error_recovery.h"

#include <string>
#include <utility>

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

[[noreturn]] void ReadOnly(Program& p) {
  Console& con = p.console;
  con.PrintText("", true);
  con.Beep();
  CloseAllFiles(p);
  con.PrintText("Files are set as 'read-only'! Trying to fix it....", true);
  con.Pause(5);
  ClearReadOnlyAttributes(p);
  RedoInterruptedWriter(p);
}

// A skipped failure of a file being saved (a full disk, an I/O error, a file too
// large to read) keeps its course, but the user is told which file was not written
// and why before the program goes on.
void TellUnsavedFile(Program& p, const FailedFile& file, int code) {
  std::string reason = dos::NameOf(code);
  if (reason.empty()) reason = "error " + std::to_string(code);
  ShowNotice(p, file.name + " was not written: " + reason + "!");
}

}  // namespace

void OnError(Program& p, int code) {
  p.state.lastError = static_cast<int16_t>(code);
  std::optional<FailedFile> file = std::exchange(p.state.failedFile, std::nullopt);
  switch (code) {
    case dos::kPermissionDenied:
      WriteProtected(p);
    case dos::kPathFileAccess:
      ReadOnly(p);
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
