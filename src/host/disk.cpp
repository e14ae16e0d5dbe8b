#include "host/disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <random>

#include "host/dos_errors.h"

namespace velomar {
namespace {

constexpr char kCtrlZ = 26;
constexpr std::size_t kFlushSize = 64 * 1024;
constexpr int kTempNameAttempts = 100;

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

}  // namespace

const char* Disk::PendingTempPath() {
  const int slot = gPendingSlot;
  return slot >= 0 ? gPendingTemp[slot].data() : nullptr;
}

Disk::Disk(std::string directory, FileSystem& fs) : directory_(std::move(directory)), fs_(fs) {}

Disk::~Disk() {
  if (mode_ == Mode::Writing) Abandon();
}

std::string Disk::PathOf(std::string_view name) const { return directory_ + "/" + std::string(name); }

// ---------------------------------------------------------------- reading

int Disk::OpenForReading(std::string_view name, LineEnds lineEnds) {
  if (IsOpen()) CloseAll();
  int fd = fs_.Open(PathOf(name), O_RDONLY, 0);
  if (fd < 0) return dos::FromErrno(errno, true);
  struct stat st {};
  if (fs_.Fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    fs_.Close(fd);
    return dos::kPathFileAccess;
  }
  std::string data;
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    ssize_t n = fs_.Read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = dos::FromErrno(errno, false);
      fs_.Close(fd);
      return code;
    }
    if (n == 0) break;
    data.append(chunk.data(), static_cast<std::size_t>(n));
  }
  fs_.Close(fd);
  if (std::size_t z = data.find(kCtrlZ); z != std::string::npos) data.resize(z);
  data.erase(std::remove(data.begin(), data.end(), '\0'), data.end());
  content_ = std::move(data);
  pos_ = 0;
  lineFeedEnds_ = lineEnds == LineEnds::DosOrUnix;
  mode_ = Mode::Reading;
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
  std::string target = PathOf(name);
  struct stat st {};
  bool existed = fs_.Stat(target, &st) == 0;
  if (existed && (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))) return dos::kPathFileAccess;
  RemoveLeftovers(name);
  // A name can be taken already: by a process forked from this one, whose name
  // generator walks the same names. Such a file is never ours; take the next name.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    temp = directory_ + "/." + std::string(name) + "." + RandomSuffix() + ".new";
    SetPendingTemp(temp);  // before the file exists, so a signal never misses it
    fd = fs_.Open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) ClearPendingTemp();  // not ours, or not there
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return dos::FromErrno(errno, true);
  target_ = std::move(target);
  temp_ = std::move(temp);
  fd_ = fd;
  buffer_.clear();
  writeFailure_ = 0;
  targetExisted_ = existed;
  targetStat_ = st;
  mode_ = Mode::Writing;
  return 0;
}

// New files that a killed writer left behind are removed before the next write of
// the same file; one younger than a few minutes may still be another running
// writer's and is left alone.
void Disk::RemoveLeftovers(std::string_view name) {
  constexpr time_t kStaleSeconds = 300;
  std::vector<std::string> entries;
  if (fs_.List(directory_, entries) != 0) return;
  const time_t now = ::time(nullptr);
  for (const std::string& entry : entries) {
    if (!IsTempNameOf(entry, name)) continue;
    struct stat st {};
    if (fs_.Stat(PathOf(entry), &st) == 0 && now - st.st_mtime >= kStaleSeconds) fs_.Unlink(PathOf(entry));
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
  if (buffer_.size() >= kFlushSize) writeFailure_ = FlushBuffer();
  return writeFailure_;
}

// Puts the new file in place: flushed, synced, given the old file's permissions and
// renamed over the target, the directory synced after it.
int Disk::Commit() {
  if (int code = FlushBuffer(); code != 0) return code;
  if (targetExisted_) {
    fs_.Fchmod(fd_, targetStat_.st_mode & 07777);
    if (::geteuid() == 0) (void)::fchown(fd_, targetStat_.st_uid, targetStat_.st_gid);
  }
  if (fs_.Fsync(fd_) != 0) return dos::FromErrno(errno, false);
  int closed = fs_.Close(fd_);
  fd_ = -1;
  if (closed != 0) return dos::FromErrno(errno, false);
  if (fs_.Rename(temp_, target_) != 0) return dos::FromErrno(errno, false);
  ClearPendingTemp();
  int dirFd = fs_.Open(directory_, O_RDONLY | O_DIRECTORY, 0);
  if (dirFd >= 0) {
    fs_.Fsync(dirFd);
    fs_.Close(dirFd);
  }
  return 0;
}

void Disk::Abandon() {
  if (fd_ >= 0) fs_.Close(fd_);
  fd_ = -1;
  fs_.Unlink(temp_);
  ClearPendingTemp();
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
    if (fs_.Stat(path, &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
      fs_.Chmod(path, (st.st_mode & 07777) | S_IWUSR);
  }
  return 0;
}

}  // namespace velomar
