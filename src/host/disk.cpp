#include "host/disk.h"

#include <fcntl.h>
#include <sys/file.h>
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
bool MayGiveGroup(gid_t group) {
  if (::geteuid() == 0 || group == ::getegid()) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return n > 0 && std::find(groups.begin(), groups.begin() + n, group) != groups.begin() + n;
}

std::string BaseOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const char* Disk::PendingTempPath() {
  const int slot = gPendingSlot;
  return slot >= 0 ? gPendingTemp[slot].data() : nullptr;
}

Disk::Disk(std::string directory, FileSystem& fs) : directory_(std::move(directory)), fs_(fs) {}

Disk::~Disk() {
  if (mode_ == Mode::Writing) Abandon();
  UnlockSave();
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

// The file that `path` finally names, following symlinks (it need not exist: a
// dangling link names the file it would create). 0 or an errno.
int Disk::FollowLinks(std::string path, std::string& final) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (fs_.Lstat(path, &st) != 0) {
      if (errno != ENOENT) return errno;
      final = path;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      final = path;
      return 0;
    }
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
  fileName_ = EntryName(name);
  std::string target;
  if (int error = FollowLinks(PathOf(fileName_), target); error != 0) return dos::FromErrno(error, true);
  struct stat st {};
  const bool existed = fs_.Stat(target, &st) == 0;
  if (existed) {
    // Not a regular file, the read-only attribute, or a file this user may not write
    // (someone else's): refused, never replaced. The attribute is tested on the mode,
    // so root is refused as well.
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return dos::kPathFileAccess;
    if (fs_.Access(target, W_OK) != 0) return dos::FromErrno(errno, true);
  }
  // A new file takes the place of the old one only where it can have the old one's
  // owner and group; otherwise the file is written in place, as is one in a
  // directory that takes no new file.
  const uid_t self = ::geteuid();
  int fd = -1;
  if (!existed || ((self == 0 || self == st.st_uid) && MayGiveGroup(st.st_gid))) {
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
  target_ = std::move(target);
  fd_ = fd;
  buffer_.clear();
  writeFailure_ = 0;
  targetExisted_ = existed;
  targetStat_ = st;
  mode_ = Mode::Writing;
  return 0;
}

// Creates the new file beside the target, no wider than `mode`; sets temp_.
int Disk::OpenNewFile(const std::string& target, mode_t mode) {
  const std::string directory = DirectoryOf(target);
  const std::string name = BaseOf(target);
  RemoveLeftovers(directory, name);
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

// New files that a killed writer left behind are removed before the next write of
// the same file; one younger than a few minutes may still be another running
// writer's and is left alone.
void Disk::RemoveLeftovers(const std::string& directory, const std::string& name) {
  constexpr time_t kStaleSeconds = 300;
  std::vector<std::string> entries;
  if (fs_.List(directory, entries) != 0) return;
  const time_t now = ::time(nullptr);
  for (const std::string& entry : entries) {
    if (!IsTempNameOf(entry, name)) continue;
    const std::string path = directory + "/" + entry;
    struct stat st {};
    if (fs_.Lstat(path, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= kStaleSeconds) fs_.Unlink(path);
  }
}

int Disk::FlushBuffer() {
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
  if (::geteuid() == 0 && (now.st_uid != targetStat_.st_uid || now.st_gid != targetStat_.st_gid)) {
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
// synced and renamed over the target, the directory synced after it.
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
  int dirFd = fs_.Open(DirectoryOf(target_), O_RDONLY | O_DIRECTORY, 0);
  if (dirFd >= 0) {
    fs_.Fsync(dirFd);
    fs_.Close(dirFd);
  }
  return 0;
}

// Writes the file in place: the room for the new content is reserved first, so a
// full disk fails before the old content is touched; then the content, the cut to
// its length and the flush.
int Disk::CommitInPlace() {
  const auto size = static_cast<off_t>(buffer_.size());
  if (fs_.Reserve(fd_, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
    return dos::FromErrno(errno, false);
  if (int code = FlushBuffer(); code != 0) return code;
  if (fs_.Ftruncate(fd_, size) != 0) return dos::FromErrno(errno, false);
  if (fs_.Fsync(fd_) != 0) return dos::FromErrno(errno, false);
  int closed = fs_.Close(fd_);
  fd_ = -1;
  if (closed != 0) return dos::FromErrno(errno, false);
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
    if (fs_.Lstat(path, &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
      fs_.Chmod(path, (st.st_mode & 07777) | S_IWUSR);
  }
  return 0;
}

// ---------------------------------------------------------------- the save lock

bool Disk::TryLockSave() {
  if (lockFd_ >= 0) return true;
  int fd = fs_.Open(directory_, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return true;  // nothing to lock with: the save goes on unlocked
  if (fs_.Flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lockFd_ = fd;
    return true;
  }
  const bool taken = errno == EWOULDBLOCK;
  fs_.Close(fd);
  return !taken;  // no locks here (ENOLCK, a network file system): the save goes on
}

void Disk::UnlockSave() {
  if (lockFd_ < 0) return;
  fs_.Close(lockFd_);  // closing the only descriptor releases the lock
  lockFd_ = -1;
}

}  // namespace velomar
