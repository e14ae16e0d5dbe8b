// What DOSBox's own config files make serialN, for a run with no TNC named: DOSBox's
// defaults (COM1 and COM2 dummies, COM3 and COM4 disabled), changed by each file in
// the order DOSBox reads them.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "core/text_rules.h"
#include "host/regular_file.h"
#include "station/tnc_check.h"

namespace velomar::station {
namespace {

constexpr std::size_t kMaxConfBytes = 1024 * 1024;

// The files ~/.dosbox/dosbox-*.conf, in name order.
std::vector<std::string> UserConfigs(const Environment& env) {
  std::vector<std::string> files;
  const char* home = env("HOME");
  if (!home || home[0] != '/') return files;
  const std::string folder = std::string(home) + "/.dosbox";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return files;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("dosbox-", 0) == 0 && name.size() > 12 && name.compare(name.size() - 5, 5, ".conf") == 0)
      files.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

// The text of a regular file, without waiting on a FIFO; empty when it cannot be read.
std::string TextOf(const std::string& path) {
  std::string text;
  return ReadSmallFile(path, kMaxConfBytes, text) == 0 ? text : std::string();
}

// Applies the serialN line of one file's [serial] section, if it has one.
void Apply(const std::string& text, const std::string& key, DosboxSerial& serial) {
  std::istringstream lines(text);
  std::string line;
  bool inSerial = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trim(line);
    if (!trimmed.empty() && trimmed[0] == '[') {
      inSerial = UpperCase(trimmed) == "[SERIAL]";
      continue;
    }
    const std::size_t equals = trimmed.find('=');
    if (!inSerial || equals == std::string::npos) continue;
    if (UpperCase(Trim(trimmed.substr(0, equals))) != UpperCase(key)) continue;
    serial.value = Trim(trimmed.substr(equals + 1));
  }
}

SerialKind KindOf(const std::string& value) {
  const std::string first = UpperCase(value.substr(0, value.find(' ')));
  if (first == "DUMMY") return SerialKind::Dummy;
  if (first == "DISABLED") return SerialKind::Disabled;
  return SerialKind::Other;
}

}  // namespace

std::vector<std::string> DosboxConfigFiles(const StationConfig& config, const Environment& env) {
  if (config.dosboxConf.set) {
    std::vector<std::string> files = UserConfigs(env);
    files.push_back(config.dosboxConf.value);
    return files;
  }
  struct stat st {};
  if (::stat("dosbox.conf", &st) == 0) return {"dosbox.conf"};
  return UserConfigs(env);
}

DosboxSerial DosboxSerialOf(int port, const std::vector<std::string>& files) {
  DosboxSerial serial;
  serial.value = port <= 2 ? "dummy" : "disabled";
  const std::string key = "serial" + std::to_string(port);
  for (const std::string& file : files) Apply(TextOf(file), key, serial);
  serial.kind = KindOf(serial.value);
  return serial;
}

}  // namespace velomar::station
