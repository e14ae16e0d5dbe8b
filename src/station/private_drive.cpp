#include "station/private_drive.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/regular_file.h"
#include "station/shown.h"

namespace velomar::station {
namespace {

// DIR's real path, when it is a directory that DOSBox's mount line can name (no
// quote, %, or control character).
std::string RealDirectory(const char* dir) {
  if (!dir || dir[0] != '/') return "";
  char resolved[PATH_MAX];
  struct stat st {};
  if (!::realpath(dir, resolved) || ::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  const std::string_view real = resolved;
  return IsPrintableAscii(real) && real.find_first_of("\"%") == std::string_view::npos ? resolved : "";
}

// Only the owner, the user or root, may rename what is in it: others may not write
// in it, or the sticky bit keeps them from entries not their own.
bool ClosedToOthers(const struct stat& st) {
  const bool owner = st.st_uid == ::geteuid() || st.st_uid == 0;
  return owner && ((st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0);
}

// The runtime directory counts as it is meant to be: the user's own, mode 700.
bool OwnRuntimeDirectory(const std::string& dir) {
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

bool WritableAndClosed(const std::string& dir) {
  struct stat st {};
  return ::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) == 0 && ::stat(dir.c_str(), &st) == 0 &&
         ClosedToOthers(st);
}

// Removes what nftw visits, deepest first, never following a link; what cannot be
// removed is left, and the walk goes on.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) {
  ::remove(path);
  return 0;
}

std::string CannotMake(const std::string& where) {
  return "cannot make the drive for DOSBox in " + Shown(where);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = OpenRegularFile(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && written;
}

}  // namespace

bool ClosedPathToOthers(const std::string& realDirectory) {
  std::string dir = realDirectory;
  for (;;) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !ClosedToOthers(st)) return false;
    if (dir == "/") return true;
    const std::size_t slash = dir.rfind('/');
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
}

std::string PrivateParent(const Environment& env, std::string& refusal) {
  const std::string runtime = RealDirectory(env("XDG_RUNTIME_DIR"));
  if (!runtime.empty() && OwnRuntimeDirectory(runtime) && ClosedPathToOthers(runtime)) return runtime;
  for (const char* candidate : {env("TMPDIR"), "/tmp"}) {
    const std::string dir = RealDirectory(candidate);
    if (!dir.empty() && WritableAndClosed(dir) && ClosedPathToOthers(dir)) return dir;
  }
  refusal = "no directory of your own for DOSBox's drive: neither XDG_RUNTIME_DIR, TMPDIR nor /tmp is closed to other users (with every directory above it); set TMPDIR to a directory of yours";
  return "";
}

std::string PrivateDrive::Make(const std::string& parent, const std::string& gpDirectory,
                               const std::string& belowRoot, const std::string& txempty) {
  std::string pattern = parent + (parent == "/" ? "" : "/") + "velomar-dosbox.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) return "cannot make a directory in " + Shown(parent) + " for DOSBox's drive";
  path_ = name.data();
  std::string link = drivePath();
  if (!belowRoot.empty()) {
    link += "/" + belowRoot;
    if (!MakeParentDirectories(link)) return CannotMake(path_);
  }
  if (::symlink(gpDirectory.c_str(), link.c_str()) != 0) return CannotMake(path_);
  if (!txempty.empty() && (::mkdir(toolsPath().c_str(), 0700) != 0 || !WriteFile(toolsPath() + "/TXEMPTY.COM", txempty)))
    return CannotMake(path_);
  return "";
}

void PrivateDrive::Remove() {
  if (path_.empty()) return;
  ::nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  path_.clear();
}

}  // namespace velomar::station
