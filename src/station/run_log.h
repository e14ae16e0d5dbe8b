#pragma once
// runs.log in the state directory: one line for each run of "talux -N" or "talux +N",
// so that what a run used can be told afterwards: the time (ISO 8601, local), GP's
// Linux directory, COM N, the speed, the TNC (the value and where it came from, or
// none), how DOSBox ended, and whether the TNC stayed attached (from DOSBox's log).
#include <string>

namespace velomar::station {

struct RunRecord {
  std::string gpDirectory;
  int port = 0;
  int speed = 0;         // 1200 or 9600
  std::string tnc;       // as messages name it, or empty for none
  std::string ended;     // "status N", or "ended with the command by SIGNAME"
  std::string attached;  // "TNC attached", "TNC not attached", ...
};

// The line for a run, without its line end.
std::string RunLine(const RunRecord& run, long long unixTime);

// Adds the line to `file` in one write at its end, by the program's link rule. Empty,
// or the one line that says why it could not be added (the run is not failed by it).
std::string AppendRunLine(const std::string& file, const RunRecord& run);

}  // namespace velomar::station
