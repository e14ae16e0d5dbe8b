#pragma once
// The system calls the disk channel uses, behind one small interface so that tests
// can make any of them fail (a full disk, an I/O error, a read-only file system).
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace velomar {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Each returns what the POSIX call returns and leaves errno set on failure.
  virtual int Open(const std::string& path, int flags, mode_t mode);
  virtual ssize_t Read(int fd, void* buffer, size_t size);
  virtual ssize_t Write(int fd, const void* buffer, size_t size);
  // Writes at `offset` (pwrite), leaving the file offset alone.
  virtual ssize_t WriteAt(int fd, const void* buffer, size_t size, off_t offset);
  virtual int Fsync(int fd);
  virtual int Close(int fd);
  virtual int Fstat(int fd, struct stat* st);
  virtual int Stat(const std::string& path, struct stat* st);
  // As Stat, but a symlink is described itself, not followed.
  virtual int Lstat(const std::string& path, struct stat* st);
  // The text of a symlink; -1 and errno when the path is none.
  virtual int Readlink(const std::string& path, std::string& target);
  // Whether this process may access the path (faccessat with AT_EACCESS).
  virtual int Access(const std::string& path, int mode);
  virtual int Fchmod(int fd, mode_t mode);
  virtual int Fchown(int fd, uid_t owner, gid_t group);
  // Changes the mode of the path itself, never of a file a symlink points to.
  virtual int Chmod(const std::string& path, mode_t mode);
  // Reserves the room for `size` bytes without changing the file's length.
  virtual int Reserve(int fd, off_t size);
  virtual int Ftruncate(int fd, off_t size);
  virtual int Flock(int fd, int operation);
  virtual int Rename(const std::string& from, const std::string& to);
  virtual int Unlink(const std::string& path);
  // The names in a directory (without "." and ".."); -1 and errno on failure.
  virtual int List(const std::string& directory, std::vector<std::string>& names);
};

// The real file system.
FileSystem& RealFileSystem();

}  // namespace velomar
