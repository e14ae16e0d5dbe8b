#pragma once
// A file system that fails chosen calls with a chosen errno, for fault injection at
// the disk channel.
#include <cerrno>
#include <functional>
#include <string>

#include "host/file_system.h"

namespace velomar::testing {

enum class Op { Open, Read, Write, Fsync, Close, Rename, Chmod, List, Fchmod, Fchown, Reserve, Truncate, Flock };

class FaultyFs : public FileSystem {
 public:
  // Decides for each call: 0 lets it through, an errno makes it fail.
  std::function<int(Op, const std::string& path)> fault = [](Op, const std::string&) { return 0; };
  int calls = 0;
  // Told of every file opened, with its descriptor, before anything is written.
  std::function<void(const std::string& path, int fd)> opened = [](const std::string&, int) {};

  int Open(const std::string& path, int flags, mode_t mode) override {
    if (Fail(Op::Open, path)) return -1;
    int fd = FileSystem::Open(path, flags, mode);
    if (fd >= 0) {
      paths_[fd % 64] = path;
      opened(path, fd);
    }
    return fd;
  }
  ssize_t Read(int fd, void* b, size_t n) override { return Fail(Op::Read, paths_[fd % 64]) ? -1 : FileSystem::Read(fd, b, n); }
  ssize_t Write(int fd, const void* b, size_t n) override {
    return Fail(Op::Write, paths_[fd % 64]) ? -1 : FileSystem::Write(fd, b, n);
  }
  ssize_t WriteAt(int fd, const void* b, size_t n, off_t offset) override {
    return Fail(Op::Write, paths_[fd % 64]) ? -1 : FileSystem::WriteAt(fd, b, n, offset);
  }
  int Fsync(int fd) override { return Fail(Op::Fsync, paths_[fd % 64]) ? -1 : FileSystem::Fsync(fd); }
  int Rename(const std::string& from, const std::string& to) override {
    return Fail(Op::Rename, to) ? -1 : FileSystem::Rename(from, to);
  }
  int Chmod(const std::string& path, mode_t mode) override { return Fail(Op::Chmod, path) ? -1 : FileSystem::Chmod(path, mode); }
  int Fchmod(int fd, mode_t mode) override { return Fail(Op::Fchmod, paths_[fd % 64]) ? -1 : FileSystem::Fchmod(fd, mode); }
  int Fchown(int fd, uid_t u, gid_t g) override {
    return Fail(Op::Fchown, paths_[fd % 64]) ? -1 : FileSystem::Fchown(fd, u, g);
  }
  int Reserve(int fd, off_t size) override { return Fail(Op::Reserve, paths_[fd % 64]) ? -1 : FileSystem::Reserve(fd, size); }
  int Ftruncate(int fd, off_t size) override {
    return Fail(Op::Truncate, paths_[fd % 64]) ? -1 : FileSystem::Ftruncate(fd, size);
  }
  int Flock(int fd, int operation) override { return Fail(Op::Flock, paths_[fd % 64]) ? -1 : FileSystem::Flock(fd, operation); }
  int List(const std::string& dir, std::vector<std::string>& names) override {
    return Fail(Op::List, dir) ? -1 : FileSystem::List(dir, names);
  }

 private:
  bool Fail(Op op, const std::string& path) {
    ++calls;
    int error = fault(op, path);
    if (error == 0) return false;
    errno = error;
    return true;
  }
  std::string paths_[64];
};

}  // namespace velomar::testing
