#pragma once
// DOSBox's own messages go to a log file, not the terminal: the one dosbox_log (or
// DOSBOX_LOG) names, added to, or the default one in the state directory, written
// anew each run. Either is opened by the program's link rule: a symlink there is not
// followed, and anything that is no regular file (a FIFO) is not opened.
#include <string>

#include "station/station_config.h"

namespace velomar::station {

struct DosboxLog {
  int fd = -1;       // -1: no log, DOSBox's messages stay on the terminal
  std::string path;
  long long start = 0;  // where this run's messages begin
};

// Opens the log that the settings name (making the state directory for the default
// one). Empty, or the refusal; for the default log a failure to make it is no
// refusal: DOSBox's messages then stay on the terminal.
std::string OpenDosboxLog(const Setting& log, DosboxLog& opened);

// The last of what DOSBox says of opening COM `port` in this run's part of the log
// (its own settings for the port are opened before ours), or empty.
std::string SaidOfOpening(const DosboxLog& log, int port);
// Whether that says it could not attach the port: DOSBox then runs the DOS program
// without it, and ends with 0.
bool IsAttachFailure(const std::string& said);

// Whether DOSBox said in this run's part of the log that COM `port` lost its line
// during the run ("Disconnected." of a TCP port, "COM port error: write failed!" of a
// device, once a byte): the first such line, with how often it came; else empty.
std::string DetachFailure(const DosboxLog& log, int port);

}  // namespace velomar::station
