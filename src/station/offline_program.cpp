/*
 * Wires the console's failures to the program's error handler and collects the screen text in the
 * transcript, then loads the settings through the program's own code. Error recovery may leave the
 * reading by throwing a transfer; it is caught here, and the result is whatever code lastError
 * then holds.
 */
#include "station/offline_program.h"

#include <utility>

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

int OfflineProgram::LoadStoredSettings() {
  try {
    if (!LoadSettingsFile(program)) program.state.lastError = dos::kFileNotFound;
  } catch (const RestartPointTransfer&) {
  } catch (const RestartProgramTransfer&) {
  } catch (const EndProgramTransfer&) {
  }
  program.disk.DiscardAll();
  // Taken before the settings are normalised, so that step cannot alter the code returned.
  const int code = program.state.lastError;
  NormaliseSettings(program);
  return code;
}

int OfflineProgram::LoadStoredSettingsChangingNothing() {
  auto handler = std::exchange(program.errorHandler, [](Program& p, int code) {
    // Keeps the first failure's code; later ones do not replace it.
    if (p.state.lastError == 0) p.state.lastError = static_cast<int16_t>(code);
  });
  const int code = LoadStoredSettings();
  program.errorHandler = std::move(handler);
  return code;
}

}  // namespace velomar::station
