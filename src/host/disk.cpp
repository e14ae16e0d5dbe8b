#include "host/disk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "host/dos_errors.h"

namespace velomar {
namespace {

constexpr char kCtrlZ = 26;
constexpr std::size_t kFlushSize = 64 * 1024;
constexpr int kTempNameAttempts = 100;
constexpr int kMaxLinkHops = 40;

// The temporary path of the file being written, for a signal handler to unlink. Two
// fixed buffers: the new path is copied into the one not in use and then published
// by a single store, so the handler never sees half a path.
std::array<std::array<char, 4096>, 2> gPendingTemp{};
volatile sig_atomic_t gPendingSlot = -1;

void SetPendingTemp(const std::string& path) {
  const int slot = gPendingSlot == 0 ? 1 : 0;
  std::size_t n = std::min(path.size(), gPendingTemp[slot].size() - 1);
  std::memcpy(gPendingTemp[slot].data(), path.data(), n);
  gPendingTemp[slot][n] = '\0';
  gPendingSlot = slot;
}

void ClearPendingTemp() { gPendingSlot = -1; }

// Seeded anew in every process: a forked process would otherwise repeat its
// parent's names, and the names a killed writer left behind stand in its way.
std::string RandomSuffix() {
  static std::mt19937_64 rng;
  static pid_t seededIn = 0;
  if (pid_t self = ::getpid(); self != seededIn) {
    std::random_device device;
    rng.seed((static_cast<uint64_t>(device()) << 32) ^ device() ^ static_cast<uint64_t>(self));
    seededIn = self;
  }
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  for (int i = 0; i < 8; ++i) s += digits[rng() % 36];
  return s;
}

// The name of a new file for `name` ("." name "." 8 letters or digits ".new").
bool IsTempNameOf(const std::string& entry, std::string_view name) {
  std::string prefix(1, '.');
  prefix.append(name);
  prefix += '.';
  if (entry.size() != prefix.size() + 8 + 4 || entry.rfind(prefix, 0) != 0) return false;
  if (entry.compare(entry.size() - 4, 4, ".new") != 0) return false;
  return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end() - 4,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// DOS names compare with the letters a to z folded.
bool SameDosName(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a file of this process may be given the group: root may give any, other
// users their own groups.
bool MayGiveGroup(gid_t group, uid_t self) {
  if (self == 0 || group == ::getegid()) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return n > 0 && std::find(groups.begin(), groups.begin() + n, group) != groups.begin() + n;
}

std::string BaseOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The rule the kernel applies to links in sticky directories, for every directory: a
// link is followed for writing only when it is this user's or root's, so that no one
// else's link can make this user's save replace a file elsewhere.
bool MayFollow(const struct stat& link, uid_t self) { return link.st_uid == self || link.st_uid == 0; }

// Whether some class of users (owner, group, others) may create files in a directory
// of this mode but not list it, and so could not open it to lock it.
bool SomeoneMayWriteButNotList(mode_t mode) {
  for (int shift : {6, 3, 0}) {
    const mode_t bits = (mode >> shift) & 7;
    if ((bits & 3) == 3 && !(bits & 4)) return true;
  }
  return false;
}

// While a file-size limit (ulimit -f) holds, SIGXFSZ is ignored, so that a write
// beyond the limit fails with EFBIG (a full disk to DOS) instead of ending the
// program in the middle of a file. The signal's handling is put back afterwards, so
// the commands the program runs get it as it was.
class FileSizeSignalGuard {
 public:
  FileSizeSignalGuard() {
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    active_ = ::sigaction(SIGXFSZ, &ignore, &saved_) == 0;
  }
  ~FileSizeSignalGuard() {
    if (active_) ::sigaction(SIGXFSZ, &saved_, nullptr);
  }
  FileSizeSignalGuard(const FileSizeSignalGuard&) = delete;
  FileSizeSignalGuard& operator=(const FileSizeSignalGuard&) = delete;

 private:
  struct sigaction saved_ {};
  bool active_ = false;
};

}  // namespace

const char* Disk::PendingTempPath() {
  const int slot = gPendingSlot;
  return slot >= 0 ? gPendingTemp[slot].data() : nullptr;
}

Disk::Disk(std::string directory, FileSystem& fs) : directory_(std::move(directory)), fs_(fs) {}

Disk::~Disk() {
  if (mode_ == Mode::Writing) Abandon();
  FinishSave();
}

std::string Disk::PathOf(std::string_view name) const { return directory_ + "/" + std::string(name); }

// The entry of the directory that the DOS name means: the name itself when it is
// there, otherwise the first (in byte order) that differs from it in case only,
// otherwise the name as given (for a new file).
std::string Disk::EntryName(std::string_view name) {
  std::string exact(name);
  struct stat st {};
  if (fs_.Lstat(PathOf(exact), &st) == 0) return exact;
  std::vector<std::string> names;
  if (fs_.List(directory_, names) != 0) return exact;
  std::sort(names.begin(), names.end());
  for (const std::string& entry : names)
    if (SameDosName(entry, name)) return entry;
  return exact;
}

// The file that `path` finally names, following only links that MayFollow allows (it
// need not exist: a dangling link names the file it would create), with its stat and
// whether it exists. 0 or an errno.
int Disk::FollowLinks(std::string path, std::string& final, struct stat& st, bool& exists) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    if (fs_.Lstat(path, &st) != 0) {
      if (errno != ENOENT) return errno;
      final = path;
      exists = false;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      final = path;
      exists = true;
      return 0;
    }
    if (!MayFollow(st, self_)) return EACCES;
    std::string link;
    if (fs_.Readlink(path, link) != 0) return errno;
    if (link.empty()) return ENOENT;
    path = link[0] == '/' ? link : DirectoryOf(path) + "/" + link;
  }
  return ELOOP;
}

// ---------------------------------------------------------------- reading

int Disk::OpenForReading(std::string_view name, LineEnds lineEnds) {
  if (IsOpen()) CloseAll();
  // Only a regular file is opened at all, and never so that the open could wait (a
  // FIFO or a device): the test before the open, and again on what was opened. The
  // name as given is tried first; only when it is not there is the directory
  // searched for it in another case.
  struct stat st {};
  fileName_ = std::string(name);
  if (fs_.Stat(PathOf(fileName_), &st) != 0) {
    int error = errno;
    fileName_ = EntryName(name);
    if (fileName_ != name) error = fs_.Stat(PathOf(fileName_), &st) != 0 ? errno : 0;
    if (error != 0) return dos::FromErrno(error, true);
  }
  if (!S_ISREG(st.st_mode)) return dos::kPathFileAccess;
  int fd = fs_.Open(PathOf(fileName_), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return dos::FromErrno(errno, true);
  std::string data;
  int code = 0;
  if (fs_.Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    code = dos::kPathFileAccess;
  } else if (static_cast<std::size_t>(st.st_size) > kMaxFileBytes) {
    code = dos::kOutOfStringSpace;
  } else {
    code = ReadWhole(fd, static_cast<std::size_t>(st.st_size), data);
  }
  fs_.Close(fd);
  if (code != 0) return code;
  if (std::size_t z = data.find(kCtrlZ); z != std::string::npos) data.resize(z);
  data.erase(std::remove(data.begin(), data.end(), '\0'), data.end());
  content_ = std::move(data);
  pos_ = 0;
  lineFeedEnds_ = lineEnds == LineEnds::DosOrUnix;
  mode_ = Mode::Reading;
  return 0;
}

// Reads the open file whole into `data`, straight into the string: as many bytes as
// the file's size, and one more, which a file that has grown since fills (reading
// then goes on to the end). A read that stops short at that size is the end: no
// further read is needed to learn it. 0, 14 beyond kMaxFileBytes, or the code of a
// failed read.
int Disk::ReadWhole(int fd, std::size_t size, std::string& data) {
  std::size_t have = 0;
  data.resize(size + 1);
  for (;;) {
    if (have == data.size()) data.resize(std::min(2 * data.size(), kMaxFileBytes + 1));
    const std::size_t asked = data.size() - have;
    ssize_t n = fs_.Read(fd, data.data() + have, asked);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return dos::FromErrno(errno, false);
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have > kMaxFileBytes) return dos::kOutOfStringSpace;
    if (have == size && static_cast<std::size_t>(n) < asked) break;
  }
  data.resize(have);
  return 0;
}

int Disk::AtEnd(bool& atEnd) const {
  if (mode_ == Mode::Closed) return dos::kBadFileNameOrNumber;
  atEnd = mode_ == Mode::Reading ? pos_ >= content_.size() : true;
  return 0;
}

int Disk::ReadLine(std::string& line) {
  if (mode_ == Mode::Closed) return dos::kBadFileNameOrNumber;
  if (mode_ == Mode::Writing) return dos::kBadFileMode;
  if (pos_ >= content_.size()) return dos::kInputPastEnd;
  std::string out;
  const std::size_t end = content_.size();
  while (pos_ < end) {
    char ch = content_[pos_++];
    if (ch == '\r') {
      if (pos_ < end && content_[pos_] == '\n') ++pos_;
      break;
    }
    if (ch == '\n' && lineFeedEnds_) break;
    out += ch;
    if (ch == '\n' && pos_ < end && content_[pos_] == '\r') out += content_[pos_++];
  }
  line = std::move(out);
  return 0;
}

// ---------------------------------------------------------------- writing

int Disk::OpenForWriting(std::string_view name) {
  if (IsOpen()) CloseAll();
  damaged_ = false;
  self_ = ::geteuid();
  fileName_ = EntryName(name);
  std::string target;
  struct stat st {};
  bool existed = false;
  if (int error = FollowLinks(PathOf(fileName_), target, st, existed); error != 0) return dos::FromErrno(error, true);
  if (existed) {
    // Not a regular file, the read-only attribute, or a file this user may not write
    // (someone else's): refused, never replaced. The attribute is tested on the mode,
    // so root is refused as well.
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return dos::kPathFileAccess;
    if (fs_.Access(target, W_OK) != 0) return dos::FromErrno(errno, true);
  }
  int fd = -1;
  if (int error = OpenTarget(target, st, existed, fd); error != 0) return error;
  target_ = std::move(target);
  fd_ = fd;
  buffer_.clear();
  writeFailure_ = 0;
  targetExisted_ = existed;
  targetStat_ = st;
  mode_ = Mode::Writing;
  return 0;
}

// A new file takes the place of the old one only where it can have the old one's
// owner and group; otherwise the file is written in place, as is one in a directory
// that takes no new file. Returns 0 with fd open, or the DOS error.
int Disk::OpenTarget(const std::string& target, const struct stat& st, bool existed, int& fd) {
  if (!existed || ((self_ == 0 || self_ == st.st_uid) && MayGiveGroup(st.st_gid, self_))) {
    fd = OpenNewFile(target, existed ? (st.st_mode & 0600) : 0666);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
      if (!existed) return dos::kPermissionDenied;  // the directory takes no new file
    } else if (fd < 0) {
      return dos::FromErrno(errno, true);
    }
  }
  if (fd < 0) {
    fd = OpenInPlace(target);
    if (fd < 0) return dos::FromErrno(errno, true);
  }
  return 0;
}

// Creates the new file beside the target, no wider than `mode`; sets temp_.
int Disk::OpenNewFile(const std::string& target, mode_t mode) {
  const std::string directory = DirectoryOf(target);
  const std::string name = BaseOf(target);
  // A name can be taken already: by a process forked from this one, whose name
  // generator walks the same names. Such a file is never ours; take the next name.
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::string temp = directory + "/." + name + "." + RandomSuffix() + ".new";
    SetPendingTemp(temp);  // before the file exists, so a signal never misses it
    int fd = fs_.Open(temp, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      temp_ = std::move(temp);
      return fd;
    }
    ClearPendingTemp();  // not ours, or not there
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Opens the target itself for writing, without emptying it yet (that happens when
// the file is put in place) and without following a link put there meanwhile.
int Disk::OpenInPlace(const std::string& target) {
  int fd = fs_.Open(target, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return -1;
  struct stat st {};
  if (fs_.Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    fs_.Close(fd);
    errno = EACCES;
    return -1;
  }
  temp_.clear();
  return fd;
}

// New files that a killed writer left behind for any of `names` are removed when the
// save ends; one younger than a few minutes may still be another running writer's
// and is left alone.
void Disk::RemoveLeftovers(const std::string& directory, const std::vector<std::string>& names) {
  constexpr time_t kStaleSeconds = 300;
  std::vector<std::string> entries;
  if (fs_.List(directory, entries) != 0) return;
  const time_t now = ::time(nullptr);
  for (const std::string& entry : entries) {
    if (std::none_of(names.begin(), names.end(), [&](const std::string& name) { return IsTempNameOf(entry, name); }))
      continue;
    const std::string path = directory + "/" + entry;
    struct stat st {};
    if (fs_.Lstat(path, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= kStaleSeconds) fs_.Unlink(path);
  }
}

// Writes `size` bytes at `offset` of the file being written; 0 or the code.
int Disk::WriteAt(const char* data, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = fs_.WriteAt(fd_, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return dos::FromErrno(n < 0 ? errno : ENOSPC, false);
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Appends the buffer to the new file.
int Disk::FlushBuffer() {
  FileSizeSignalGuard guard;
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = fs_.Write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return dos::FromErrno(n < 0 ? errno : ENOSPC, false);
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return 0;
}

int Disk::WriteLine(std::string_view text) {
  if (mode_ == Mode::Closed) return dos::kBadFileNameOrNumber;
  if (mode_ == Mode::Reading) return dos::kBadFileMode;
  if (writeFailure_ != 0) return writeFailure_;
  buffer_.append(text);
  buffer_.append("\r\n");
  // In place, nothing is written before the close: the old content stays whole until
  // the new one is complete.
  if (!temp_.empty() && buffer_.size() >= kFlushSize) writeFailure_ = FlushBuffer();
  return writeFailure_;
}

// Gives the new file the old one's group (root keeps the owner too) and then its
// mode. Should the group not be taken after all, its permissions go with it, so that
// the new file is never open to more users than the old one was.
int Disk::KeepOwnership() {
  mode_t mode = targetStat_.st_mode & 07777;
  bool groupKept = true;
  struct stat now {};
  if (fs_.Fstat(fd_, &now) != 0) return dos::FromErrno(errno, false);
  if (self_ == 0 && (now.st_uid != targetStat_.st_uid || now.st_gid != targetStat_.st_gid)) {
    if (fs_.Fchown(fd_, targetStat_.st_uid, targetStat_.st_gid) != 0)
      groupKept = fs_.Fchown(fd_, static_cast<uid_t>(-1), targetStat_.st_gid) == 0;
  } else if (now.st_gid != targetStat_.st_gid) {
    groupKept = fs_.Fchown(fd_, static_cast<uid_t>(-1), targetStat_.st_gid) == 0;
  }
  if (!groupKept) mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
  if (fs_.Fchmod(fd_, mode) != 0) return dos::FromErrno(errno, false);
  return 0;
}

// Puts the new file in place: flushed, given the old file's group and permissions,
// synced and renamed over the target. Its directory is synced when the save ends.
int Disk::Commit() {
  if (temp_.empty()) return CommitInPlace();
  if (int code = FlushBuffer(); code != 0) return code;
  if (targetExisted_) {
    if (int code = KeepOwnership(); code != 0) return code;
  }
  if (fs_.Fsync(fd_) != 0) return dos::FromErrno(errno, false);
  int closed = fs_.Close(fd_);
  fd_ = -1;
  if (closed != 0) return dos::FromErrno(errno, false);
  if (fs_.Rename(temp_, target_) != 0) return dos::FromErrno(errno, false);
  ClearPendingTemp();
  temp_.clear();
  NoteRenamed(target_);
  return 0;
}

// Remembers the directory of a file renamed into place, for SyncDirectories.
void Disk::NoteRenamed(const std::string& target) {
  const std::string directory = DirectoryOf(target);
  const std::string name = BaseOf(target);
  auto entry = std::find_if(written_.begin(), written_.end(), [&](const auto& w) { return w.first == directory; });
  if (entry == written_.end()) entry = written_.insert(written_.end(), {directory, {}});
  if (std::find(entry->second.begin(), entry->second.end(), name) == entry->second.end()) entry->second.push_back(name);
}

// Writes the file in place: its room is made, then it is overwritten. A failure of
// the overwrite leaves the file changed, so it is written whole once more from
// memory; when that fails too, the file may be damaged. Once the content is flushed,
// a failing close changes nothing.
int Disk::CommitInPlace() {
  FileSizeSignalGuard guard;
  struct stat st {};
  int code = fs_.Fstat(fd_, &st) != 0 ? dos::FromErrno(errno, false) : MakeRoom(st.st_size);
  if (code == 0) {
    // From here on the old content changes.
    code = OverwriteInPlace();
    if (code != 0 && OverwriteInPlace() == 0) code = 0;
    damaged_ = code != 0;
  }
  fs_.Close(fd_);
  fd_ = -1;
  return code;
}

// Makes the room for the new content before the first old byte changes: reserved
// where the file system can; and where the new content is longer, the file grown to
// its new length by writing real bytes there, flushed where nothing was reserved (a
// network file system may tell a full disk only then). The bytes are Ctrl-Z, the
// DOS end of file, so that a file left grown by a failure or a kill still reads as
// its old content. When growing fails (a full disk, a file-size limit), the file gets
// its old length back and is exactly as it was. 0 or the code.
int Disk::MakeRoom(off_t oldSize) {
  const auto newSize = static_cast<off_t>(buffer_.size());
  const bool reserved = fs_.Reserve(fd_, newSize) == 0;
  if (!reserved && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return dos::FromErrno(errno, false);
  if (newSize <= oldSize) return 0;
  const std::string room(static_cast<std::size_t>(newSize - oldSize), kCtrlZ);
  int code = WriteAt(room.data(), room.size(), oldSize);
  if (code == 0 && !reserved && fs_.Fsync(fd_) != 0) code = dos::FromErrno(errno, false);
  if (code != 0 && fs_.Ftruncate(fd_, oldSize) != 0) damaged_ = true;
  return code;
}

// The new content over the old, cut to its length and flushed. 0 or the code.
int Disk::OverwriteInPlace() {
  if (int code = WriteAt(buffer_.data(), buffer_.size(), 0); code != 0) return code;
  if (fs_.Ftruncate(fd_, static_cast<off_t>(buffer_.size())) != 0) return dos::FromErrno(errno, false);
  if (fs_.Fsync(fd_) != 0) return dos::FromErrno(errno, false);
  return 0;
}

void Disk::Abandon() {
  if (fd_ >= 0) fs_.Close(fd_);
  fd_ = -1;
  if (!temp_.empty()) fs_.Unlink(temp_);
  temp_.clear();
  ClearPendingTemp();
  buffer_.clear();
  mode_ = Mode::Closed;
}

int Disk::CloseAll() {
  int code = 0;
  if (mode_ == Mode::Writing) {
    if (writeFailure_ == 0) code = Commit();
    if (writeFailure_ != 0 || code != 0) Abandon();
  }
  mode_ = Mode::Closed;
  content_.clear();
  content_.shrink_to_fit();
  buffer_.clear();
  pos_ = 0;
  return code;
}

void Disk::DiscardAll() {
  if (mode_ == Mode::Writing) Abandon();
  CloseAll();
}

int Disk::ClearReadOnly() {
  std::vector<std::string> names;
  if (fs_.List(directory_, names) != 0) return dos::FromErrno(errno, false);
  for (const std::string& name : names) {
    std::string path = PathOf(name);
    struct stat st {};
    if (fs_.Lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && !(st.st_mode & S_IWUSR))
      fs_.Chmod(path, (st.st_mode & 07777) | S_IWUSR);
  }
  return 0;
}

// ---------------------------------------------------------------- the save lock

SaveLock Disk::TryLockSave() {
  if (lockFd_ >= 0) return SaveLock::Held;
  struct stat st {};
  if (fs_.Stat(directory_, &st) != 0) return SaveLock::Unavailable;
  int fd = SomeoneMayWriteButNotList(st.st_mode) ? OpenLockFile() : fs_.Open(directory_, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return SaveLock::Unavailable;
  if (fs_.Flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lockFd_ = fd;
    return SaveLock::Held;
  }
  const bool busy = errno == EWOULDBLOCK;
  fs_.Close(fd);
  return busy ? SaveLock::Busy : SaveLock::Unavailable;  // no locks here: ENOLCK, say
}

// The lock file of a directory that some may not list: opened for reading as it is,
// or made (mode 0644, so that every user may open it). It stays: removing it would let
// two processes lock two different files of that name. A descriptor, or -1.
int Disk::OpenLockFile() {
  const std::string path = PathOf(kLockFileName);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = fs_.Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = fs_.Open(path, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      fs_.Fchmod(fd, 0644);  // whatever the umask took away
      return fd;
    }
    if (errno != EEXIST) return -1;  // made by another process meanwhile: open it
  }
  return -1;
}

// Flushes each directory that took new files once, after removing what killed
// writers left there.
void Disk::SyncDirectories() {
  for (const auto& [directory, names] : written_) {
    RemoveLeftovers(directory, names);
    int dirFd = fs_.Open(directory, O_RDONLY | O_DIRECTORY, 0);
    if (dirFd >= 0) {
      fs_.Fsync(dirFd);
      fs_.Close(dirFd);
    }
  }
  written_.clear();
}

void Disk::FinishSave() {
  SyncDirectories();
  if (lockFd_ < 0) return;
  fs_.Close(lockFd_);  // closing the only descriptor releases the lock
  lockFd_ = -1;
}

}  // namespace velomar
