/*
 * Builds a StationConfig in layers: built-in defaults, then the file, then the environment, a
 * later layer replacing both the value and the origin of an earlier one. LoadStationConfig drives
 * this and hands the file's text to ParseStationConfig, which takes it line by line through
 * ParseLine, SettingOf and ValueProblem. Problems travel back as strings, with empty meaning
 * success; the inner functions return a phrase that begins with a verb, and ParseStationConfig
 * puts the file and line in front. The first problem ends the load, before any variable is
 * applied.
 */
#include "station/station_config.h"


#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/regular_file.h"
#include "station/shown.h"

namespace velomar::station {
namespace {

constexpr std::size_t kMaxConfigBytes = 64 * 1024;

// Blanks and tabs cut at both ends.
std::string Cut(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  // Text of blanks alone ends here, because substr would throw on a start of npos.
  if (start == std::string_view::npos) return "";
  return std::string(text.substr(start, text.find_last_not_of(" \t") - start + 1));
}

// ${NAME}/rest when NAME is an absolute path, else ${HOME}/fallback, else empty.
std::string BaseDirectory(const Environment& env, const char* name, const char* fallback) {
  const char* base = env(name);
  if (base && base[0] == '/') return base;
  const char* home = env("HOME");
  if (home && home[0] == '/') return std::string(home) + "/" + fallback;
  return "";
}

// The value of one key, as the file may give it. Empty, or what is wrong with it.
std::string ValueProblem(std::string_view key, const std::string& value) {
  if (value.empty()) return "gives " + std::string(key) + " no value";
  if (!IsPrintableAscii(value)) return "gives " + std::string(key) + " the value " + Shown(value) + ", which holds a control character";
  if (key == "tnc") {
    // Only the form is judged here: a leading slash or the prefix tcp: is enough.
    if (value[0] == '/' || value.rfind("tcp:", 0) == 0) return "";
    return "gives tnc " + Shown(value) +
           ", which is neither an absolute path nor tcp:HOST:PORT; give the TNC's device by its full path, such as /dev/ttyUSB0, or its KISS port, such as tcp:localhost:8001";
  }
  if (key == "dosbox") {
    // A bare name is left to the PATH lookup; bin/dosbox holds a slash but does not begin with
    // one, so it is refused.
    if (value.find('/') == std::string::npos || value[0] == '/') return "";
    return "gives dosbox " + Shown(value) + ", a relative path; give a name found on PATH or an absolute path";
  }
  if (value[0] == '/') return "";
  return "gives " + std::string(key) + " " + Shown(value) + ", a relative path; give an absolute path";
}

// The pointer leads into the caller's config, so ParseLine can check the entry and fill it. A new
// key needs a line here, its rule in ValueProblem and its name in ParseLine's message.
Setting* SettingOf(StationConfig& config, std::string_view key) {
  if (key == "tnc") return &config.tnc;
  if (key == "dosbox") return &config.dosbox;
  if (key == "dosbox_conf") return &config.dosboxConf;
  if (key == "dosbox_log") return &config.dosboxLog;
  return nullptr;
}

// One line of the file (without its line end). Empty, or what is wrong with it.
std::string ParseLine(std::string_view line, const std::string& origin, StationConfig& config) {
  const std::string text = Cut(line);
  if (text.empty() || text[0] == '#') return "";
  // The first = splits the line, so "dosbox_log = /tmp/a=b" gives the value /tmp/a=b. A # further
  // along is part of the value, not a comment.
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos)
    return "holds " + Shown(text) + ", which is no key = value line (a comment begins with #)";
  const std::string key = Cut(std::string_view(text).substr(0, equals));
  const std::string value = Cut(std::string_view(text).substr(equals + 1));
  Setting* setting = SettingOf(config, key);
  if (!setting)
    return "names the key " + Shown(key) + ", which is unknown; the keys are tnc, dosbox, dosbox_conf and dosbox_log";
  // This relies on the file being parsed before the variables are applied: set can then only come
  // from an earlier line.
  if (setting->set) return "gives " + key + " a second time (it was given on " + setting->origin + ")";
  if (std::string problem = ValueProblem(key, value); !problem.empty()) return problem;
  *setting = Setting{value, origin, true, false};
  return "";
}

// The variable NAME overrides its key when it is set (and, but for VELOMAR_TNC, not empty).
void Override(const Environment& env, const char* name, bool emptyCounts, Setting& setting) {
  const char* value = env(name);
  if (!value || (!emptyCounts && value[0] == '\0')) return;
  setting = Setting{value, name, true, true};
}

std::string ReadFailure(const std::string& path, int error) {
  // These two codes get words of their own, as strerror's "Invalid argument" would not tell the
  // user what to mend.
  const std::string what = error == EINVAL ? "it is not a regular file"
                           : error == EFBIG ? "it is larger than 64 KiB"
                                            : std::strerror(error);
  return "cannot read " + ShownPlace(path) + " (" + what + "); make it a readable file of key = value lines or remove it";
}

}  // namespace

const char* RealEnvironment(const char* name) { return std::getenv(name); }

std::string Setting::Named() const {
  if (FromVariable()) return origin + "=" + Shown(value);
  if (set) return Shown(value) + " (" + origin + ")";
  return Shown(value);
}

std::string StationConfigPath(const Environment& env) {
  // With XDG_CONFIG_HOME unset, empty or relative and HOME=/home/u, the path is
  // /home/u/.config/velomar/velomar.conf.
  const std::string base = BaseDirectory(env, "XDG_CONFIG_HOME", ".config");
  return base.empty() ? "" : base + "/velomar/velomar.conf";
}

std::string ConfigPlace(const StationConfig& config) {
  if (config.file.empty()) return "velomar.conf (none is read here: neither XDG_CONFIG_HOME nor HOME is an absolute path)";
  return ShownPlace(config.file);
}

std::string StateDirectory(const Environment& env) {
  const std::string base = BaseDirectory(env, "XDG_STATE_HOME", ".local/state");
  return base.empty() ? "" : base + "/velomar";
}

std::string DefaultDosboxLog(const Environment& env) {
  const std::string state = StateDirectory(env);
  return state.empty() ? "" : state + "/dosbox.log";
}

std::string ParseStationConfig(const std::string& file, const std::string& text, StationConfig& config) {
  std::size_t start = 0;
  // Blank lines and comments are counted too, so the number matches what an editor shows. A final
  // line end adds no empty line, since start then equals the size.
  for (int number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    // Cut removes only blanks and tabs, so the \r of a CRLF file would stay in the value and be
    // refused as a control character.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string origin = ShownPlace(file) + " line " + std::to_string(number);
    if (std::string problem = ParseLine(line, origin, config); !problem.empty()) return origin + " " + problem;
    start = end + 1;
  }
  return "";
}

std::string LoadStationConfig(const Environment& env, StationConfig& config) {
  // Starting afresh keeps a second load from taking the first one's settings for duplicates.
  config = StationConfig{};
  config.file = StationConfigPath(env);
  config.dosbox.value = "dosbox";
  if (!config.file.empty()) {
    std::string text;
    // A missing file, or a path to it through something that is no directory, is
    // no file: the defaults hold.
    const int error = ReadSmallFile(config.file, kMaxConfigBytes, text);
    if (error != 0 && error != ENOENT && error != ENOTDIR) return ReadFailure(config.file, error);
    if (std::string problem = ParseStationConfig(config.file, text, config); !problem.empty()) return problem;
  }
  // An empty VELOMAR_TNC still displaces the file's tnc, so the mistake shows instead of being
  // hidden by the file's value.
  Override(env, "VELOMAR_TNC", true, config.tnc);
  Override(env, "DOSBOX", false, config.dosbox);
  Override(env, "DOSBOX_CONF", false, config.dosboxConf);
  Override(env, "DOSBOX_LOG", false, config.dosboxLog);
  // This comes last because the file or the variable may have set the log. The set flag stays
  // false, which lets callers tell the default log from a chosen one.
  if (!config.dosboxLog.set) config.dosboxLog.value = DefaultDosboxLog(env);
  return "";
}

}  // namespace velomar::station
