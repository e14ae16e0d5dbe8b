#include "station/terminal_users.h"

#include <dirent.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>

#include <fstream>
#include <sstream>

namespace velomar::station {
namespace {

bool IsNumber(const char* text) {
  if (!*text) return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

std::optional<TerminalUser> UserOf(dev_t device, const std::string& path, const std::string& dir, long pid) {
  std::ifstream stat(dir + "/stat");
  std::string line, name;
  dev_t terminal = 0;
  if (!std::getline(stat, line) || !ParseProcStat(line, &terminal, &name)) return std::nullopt;
  // The link is read, not followed: what it names might be a file that hangs.
  char input[PATH_MAX];
  const ssize_t size = ::readlink((dir + "/fd/0").c_str(), input, sizeof input);
  if (size > 0 && std::string(input, static_cast<std::size_t>(size)) == path) return TerminalUser{pid, name};
  // Its controlling terminal counts where its input is not to be seen (another
  // user's process); a daemon that holds the device as its terminal but reads
  // elsewhere (a modem program's own pty) types nothing in it.
  if (terminal == device && device != 0 && size <= 0) return TerminalUser{pid, name};
  return std::nullopt;
}

}  // namespace

bool ParseProcStat(const std::string& line, dev_t* terminal, std::string* name) {
  // "PID (NAME) STATE PPID PGRP SESSION TTY_NR ...": the name may hold blanks and
  // parentheses, so it ends at the last ")".
  const std::size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  long parent = 0, group = 0, session = 0;
  unsigned long tty = 0;
  if (!(rest >> state >> parent >> group >> session >> tty)) return false;
  // The kernel's encoding: minor bits 0-7 and 20-31, major bits 8-19.
  *terminal = ::makedev((tty >> 8) & 0xfff, (tty & 0xff) | ((tty >> 12) & 0xfff00));
  *name = line.substr(open + 1, close - open - 1);
  return true;
}

std::optional<TerminalUser> TerminalUserOf(dev_t device, const std::string& path, const std::string& proc) {
  DIR* listing = ::opendir(proc.c_str());
  if (!listing) return std::nullopt;
  std::optional<TerminalUser> found;
  while (const dirent* entry = ::readdir(listing)) {
    if (!IsNumber(entry->d_name)) continue;
    found = UserOf(device, path, proc + "/" + entry->d_name, std::stol(entry->d_name));
    if (found) break;
  }
  ::closedir(listing);
  return found;
}

}  // namespace velomar::station
