#pragma once
// The parts of velomar --check: each looks at one side of the station and adds its
// findings, OK or what is wrong and how to mend it.
#include <string>
#include <vector>

#include "core/program.h"
#include "station/station_config.h"

namespace velomar::station {

struct Finding {
  bool ok = true;
  std::string text;
};
using Findings = std::vector<Finding>;

inline void Ok(Findings& out, std::string text) { out.push_back({true, std::move(text)}); }
inline void Wrong(Findings& out, std::string text) { out.push_back({false, std::move(text)}); }

// GP's side, in the current directory (check_gp.cpp): GP's files by their DOS
// names, velomar.cfg's values, and GP's files in step with them.
void CheckGpFiles(const Settings& settings, Findings& out);
// `reading`: the DOS code of reading velomar.cfg (0, 53 for none, another failure).
void CheckSettingsFile(int reading, const Settings& settings, Findings& out);
void CheckInStep(const Settings& settings, Findings& out);

// The Linux side (check_linux.cpp): the DOSBox commands, DOSBox, a display, the TNC.
void CheckCommands(const Environment& env, Findings& out);
void CheckDosbox(const StationConfig& config, const Environment& env, Findings& out);
void CheckDisplay(const Environment& env, Findings& out);
void CheckTncOf(const StationConfig& config, int port, const Environment& env, Findings& out);

}  // namespace velomar::station
