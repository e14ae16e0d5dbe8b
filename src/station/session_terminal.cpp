#include "station/session_terminal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace velomar::station {
namespace {

// /proc/PID/stat's tty_nr holds the major number in bits 8 to 15 and the minor one
// in bits 0 to 7 and 20 to 31.
dev_t DeviceOfTtyNumber(unsigned long tty) {
  return ::makedev((tty >> 8) & 0xFFF, (tty & 0xFF) | ((tty >> 12) & 0xFFF00));
}

// The process's name and controlling terminal from its stat line; false when the
// line cannot be read (the process has ended).
bool ReadStat(const std::string& pid, std::string& name, dev_t& terminal) {
  std::ifstream in("/proc/" + pid + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name stands in parentheses and may itself hold blanks and parentheses.
  const std::size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  long parent = 0, group = 0, session = 0;
  unsigned long tty = 0;
  if (!(fields >> state >> parent >> group >> session >> tty) || tty == 0) return false;
  name = text.substr(open + 1, close - open - 1);
  terminal = DeviceOfTtyNumber(tty);
  return true;
}

// Whether the process reads its standard input from the device, as a shell or a
// getty does; a daemon that merely holds the device as its terminal (one that
// opened its own pty) reads elsewhere. Another user's process cannot be looked
// into, but their terminal is not this user's to open either.
bool ReadsFrom(const std::string& pid, dev_t rdev) {
  struct stat st {};
  return ::stat(("/proc/" + pid + "/fd/0").c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev;
}

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

}  // namespace

std::optional<std::string> ProcessWithTerminal(dev_t rdev) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(proc)) {
    std::string name;
    dev_t terminal = 0;
    if (IsNumber(entry->d_name) && ReadStat(entry->d_name, name, terminal) && terminal == rdev &&
        ReadsFrom(entry->d_name, rdev)) {
      found = std::string(entry->d_name) + " (" + name + ")";
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace velomar::station
