#include "flow/error_recovery.h"

#include "core/text_file.h"
#include "core/transfers.h"
#include "gpconfig/gp_config.h"
#include "launch/external_programs.h"
#include "host/dos_errors.h"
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
  RunCommand(p, kClearReadOnlyCommand);
  int16_t phase = p.state.writePhase;
  if ((phase == 1 || phase == 2) && ++p.state.redoCount <= kMaxWriterRedos) {
    throw RedoWriterTransfer{phase == 1 ? RewriteGpConfig : WriteSettingsFile};
  }
  throw RestartPointTransfer{};
}

}  // namespace

void OnError(Program& p, int code) {
  p.state.lastError = static_cast<int16_t>(code);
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
      p.state.writePhase = 0;
      return;
  }
}

void RunWriter(Program& p, void (*writer)(Program&)) {
  p.state.redoCount = 0;
  for (;;) {
    try {
      writer(p);
      p.state.redoCount = 0;
      return;
    } catch (const RedoWriterTransfer& redo) {
      writer = redo.writer;
    }
  }
}

}  // namespace velomar
