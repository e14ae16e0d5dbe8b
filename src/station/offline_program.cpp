#include "station/offline_program.h"

#include "core/transfers.h"
#include "flow/error_recovery.h"
#include "flow/startup.h"
#include "host/dos_errors.h"
#include "settings/settings_file.h"

namespace velomar::station {

OfflineProgram::OfflineProgram() {
  console.SetFailureHandler([this](int code) { Raise(program, code); });
  console.SetTranscript([this](std::string_view text) { transcript += text; });
  InstallErrorRecovery(program);
}

bool OfflineProgram::LoadStoredSettings() {
  bool found = false;
  try {
    found = LoadSettingsFile(program);
    if (!found) program.state.lastError = dos::kFileNotFound;
  } catch (const RestartPointTransfer&) {
  }
  NormaliseSettings(program);
  return found;
}

}  // namespace velomar::station
