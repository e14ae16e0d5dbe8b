#include "host/own_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace velomar {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string OwnCommandFolderOf(const std::string& exe) {
  const std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string bin = exe.substr(0, slash);
  const std::string installed = bin + "/../" + kOwnCommandsBelowPrefix;
  if (IsFolder(installed)) {
    // Said as the user would write it: /usr/lib/velomar/dosbox, not /usr/bin/../lib/...
    char real[PATH_MAX];
    return ::realpath(installed.c_str(), real) != nullptr ? std::string(real) : installed;
  }
  const std::string built = bin + "/dosbox/bin";
  return IsFolder(built) ? built : std::string();
}

std::string OwnCommandFolder() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  return OwnCommandFolderOf(std::string(exe, static_cast<std::size_t>(n)));
}

}  // namespace velomar
