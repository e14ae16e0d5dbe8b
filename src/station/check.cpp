#include "station/check.h"

#include "station/check_findings.h"
#include "station/offline_program.h"

namespace velomar::station {

int RunCheck(std::FILE* out, const Environment& env) {
  OfflineProgram offline;
  const int reading = offline.LoadStoredSettingsChangingNothing();
  const Settings& settings = offline.program.settings();
  Findings findings;
  CheckGpFiles(settings, findings);
  CheckSettingsFile(reading, settings, findings);
  // GP's files are in step with settings that were read, not with the defaults.
  if (reading == 0) CheckInStep(settings, findings);
  CheckCommands(env, findings);
  CheckDisplay(env, findings);
  StationConfig config;
  if (std::string wrong = LoadStationConfig(env, config); !wrong.empty()) {
    Wrong(findings, wrong);
  } else {
    CheckDosbox(config, env, findings);
    CheckTncOf(config, settings.comPort, env, findings);
  }
  bool onAir = true;
  for (const Finding& f : findings) {
    std::fprintf(out, "%-5s %s\n", f.ok ? "OK" : "WRONG", f.text.c_str());
    onAir = onAir && f.ok;
  }
  std::fputs(onAir ? "GP can go on the air.\n" : "GP cannot go on the air until the lines above marked WRONG are mended.\n",
             out);
  return onAir ? 0 : 1;
}

}  // namespace velomar::station
