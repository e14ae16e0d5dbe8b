#pragma once
// The Linux side of the station, which DOS never had, in one file of the user's:
// ${XDG_CONFIG_HOME:-~/.config}/velomar/velomar.conf, plain "key = value" lines,
// blank lines and lines whose first non-blank is # (a comment). The keys:
//
//   tnc          the TNC: a terminal device by its absolute path, or tcp:HOST:PORT
//   dosbox       the emulator to run: a name looked up on PATH, or an absolute path
//   dosbox_conf  a DOSBox config file read after the user's own (absolute path)
//   dosbox_log   the file DOSBox's own messages are added to (absolute path)
//
// An environment variable overrides its key: VELOMAR_TNC, DOSBOX, DOSBOX_CONF and
// DOSBOX_LOG (an empty DOSBOX, DOSBOX_CONF or DOSBOX_LOG counts as not set; an empty
// VELOMAR_TNC is a mistake of its own, told where the TNC is checked). Without
// either, the defaults: dosbox is "dosbox", no DOSBox config of ours, no TNC, and
// DOSBox's messages in ${XDG_STATE_HOME:-~/.local/state}/velomar/dosbox.log, written
// anew each run. A missing file is no mistake; an unknown key, a bad value or an
// unreadable file is one line naming the file and the line.
#include <functional>
#include <string>

namespace velomar::station {

// One value with the place it came from, so that a message can name where to mend
// it: the variable's name ("VELOMAR_TNC"), "FILE line N", or empty for a default.
struct Setting {
  std::string value;
  std::string origin;
  bool set = false;           // given by the variable or the file, not a default
  bool fromVariable = false;  // given by the variable

  bool FromVariable() const { return fromVariable; }
  // The value as messages name it: VELOMAR_TNC="x", or "x" (FILE line N).
  std::string Named() const;
};

struct StationConfig {
  std::string file;  // the path of velomar.conf, whether it exists or not
  Setting tnc;
  Setting dosbox;
  Setting dosboxConf;
  Setting dosboxLog;  // not set: the default log, whose path is in value (or empty)
};

// getenv, or a stand-in for tests.
using Environment = std::function<const char*(const char*)>;
const char* RealEnvironment(const char* name);

// The path of velomar.conf; empty when neither XDG_CONFIG_HOME nor HOME is absolute.
std::string StationConfigPath(const Environment& env);
// velomar.conf as the place to name a setting in: its path, or, where none can be
// read (no HOME, as under cron), what keeps it from being read.
std::string ConfigPlace(const StationConfig& config);
// ${XDG_STATE_HOME:-~/.local/state}/velomar, where the program keeps what its runs
// leave (dosbox.log, runs.log); empty when neither XDG_STATE_HOME nor HOME is absolute.
std::string StateDirectory(const Environment& env);
// The default dosbox.log in it (empty with it).
std::string DefaultDosboxLog(const Environment& env);

// Reads velomar.conf and the variables into `config`. Empty, or the one line that
// says what is wrong (naming the file and the line).
std::string LoadStationConfig(const Environment& env, StationConfig& config);

// The same from the text of a file already read (for tests and for LoadStationConfig).
std::string ParseStationConfig(const std::string& file, const std::string& text, StationConfig& config);

}  // namespace velomar::station
