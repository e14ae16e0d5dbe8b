#pragma once
// The disk channel: line-oriented text files in one directory, one open at a time,
// failing with DOS error codes.
//
// Names are DOS names: one matches a file of the directory whatever the case of
// either (an exact match first); an existing file is read and written under its own
// name, a new one gets the name as given.
//
// Reading takes the file whole at the open, at most kMaxFileBytes (a larger file is
// refused with code 14, so memory stays bounded whatever a file holds). Only regular
// files are read: a directory, FIFO or device is refused with code 75 without being
// opened in a way that could block. A line ends at a carriage return (a line feed
// right after it belongs to the line end); a line feed anywhere else stays in the
// line, and so does a carriage return right after such a line feed; NUL bytes are
// dropped; a Ctrl-Z ends the file.
//
// Writing never touches the target until the file is closed. A symlink is written at
// the file it finally names (the link stays), but only a link that belongs to this
// user or to root is followed: one of anyone else's is refused with code 75, as a
// read-only file, and never replaced. The lines go to a new file beside that target,
// created no wider than the old file's permissions, given the old file's group
// (where this user may) and mode, flushed to the disk and renamed over the target
// only when every write succeeded. A crash, a kill or a full disk therefore leaves
// either the old file or the new one, never a part of either. The directory that
// took the new name is flushed once when the save ends (FinishSave), however many
// files were renamed in it. Where the directory takes no new file, or a new file
// could not have the old one's owner and group (this user's file in a group not this
// user's, or another user's file this user may write), the file is written in place
// instead, as DOS did: its room is made first, so that a full disk or a file-size
// limit leaves the file exactly old; then it is overwritten, cut to length and
// flushed. A failure after that point is met by writing the file whole once more;
// when that fails too, the file may be damaged (FileMayBeDamaged).
//
// A target without its owner's write permission (the DOS read-only attribute) refuses
// the open with code 75, for every user alike; so does one this user may not write,
// and anything that is not a regular file. A new file in a directory that takes none
// is refused with code 70. A file-size limit (ulimit -f) fails a write with code 61,
// as a full disk, instead of ending the program.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/file_system.h"

namespace velomar {

enum class LineEnds {
  Dos,         // the reading rules above
  DosOrUnix,   // as Dos, but a line feed ends a line too: files saved with Unix
               // line ends, or with a mix, keep their lines (and do not grow each
               // time they are written back with CR LF)
};

// What TryLockSave found.
enum class SaveLock {
  Held,         // this Disk holds the save lock now
  Busy,         // another process holds it
  Unavailable,  // it cannot be taken here (no locks on this file system, say)
};

class Disk {
 public:
  // The most a file may hold to be read.
  static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

  explicit Disk(std::string directory = ".", FileSystem& fs = RealFileSystem());
  ~Disk();
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;

  // Each returns 0 or the DOS error code of the failure; on failure nothing is
  // stored in the output argument.
  int OpenForReading(std::string_view name, LineEnds lineEnds = LineEnds::Dos);
  int OpenForWriting(std::string_view name);
  int AtEnd(bool& atEnd) const;
  int ReadLine(std::string& line);
  int WriteLine(std::string_view text);
  // Closes whatever is open; a file being written is put in place now. Returns the
  // code of a failure to put it in place (the target is then left as it was).
  int CloseAll();
  // Closes whatever is open without putting a file being written in place: for an
  // end that interrupts a writer.
  void DiscardAll();
  // Gives the owner write permission on every regular file of the directory itself
  // that has no other name (a hard link elsewhere would change too); a symlink is
  // never followed, nothing else is changed.
  int ClearReadOnly();

  // The save lock, so that the writes of one save are one unit among all processes
  // in the directory: a lock on the directory itself, with no file of its own; in a
  // directory that some users may write but not list (mode 0733, say), where they
  // could not open it to lock it, a lock on the file kLockFileName in it instead,
  // for every user alike. Released by FinishSave, and by the end of the process.
  static constexpr const char* kLockFileName = ".velomar.lock";
  SaveLock TryLockSave();
  // Ends a save: each directory that took new files is flushed once, the new files
  // that killed writers left there are removed, and the save lock is released.
  void FinishSave();

  // The file whose close just failed was changed in place and could not be written
  // whole again: it may hold neither its old nor its new content.
  bool FileMayBeDamaged() const { return damaged_; }

  bool IsOpen() const { return mode_ != Mode::Closed; }
  bool IsWriting() const { return mode_ == Mode::Writing; }
  // A write of the file being written has failed (each later one fails the same way).
  bool WriteHasFailed() const { return mode_ == Mode::Writing && writeFailure_ != 0; }
  // The name of the file last opened (or being opened), as it stands in the directory.
  const std::string& fileName() const { return fileName_; }
  const std::string& directory() const { return directory_; }

  // The new file being written, if any, for removal by a dying process.
  static const char* PendingTempPath();

 private:
  enum class Mode { Closed, Reading, Writing };
  std::string PathOf(std::string_view name) const;
  std::string EntryName(std::string_view name);
  int FollowLinks(std::string path, std::string& final, struct stat& st, bool& exists);
  int ReadWhole(int fd, std::size_t size, std::string& data);
  int OpenTarget(const std::string& target, const struct stat& st, bool existed, int& fd);
  int OpenNewFile(const std::string& target, mode_t mode);
  int OpenInPlace(const std::string& target);
  void RemoveLeftovers(const std::string& directory, const std::vector<std::string>& names);
  int WriteAt(const char* data, std::size_t size, off_t offset);
  int FlushBuffer();
  int KeepOwnership();
  int Commit();
  int CommitInPlace();
  int MakeRoom(off_t oldSize);
  int OverwriteInPlace();
  void Abandon();
  int OpenLockFile();
  void NoteRenamed(const std::string& target);
  void SyncDirectories();

  std::string directory_;
  FileSystem& fs_;
  Mode mode_ = Mode::Closed;
  std::string fileName_;
  int lockFd_ = -1;
  // Reading
  std::string content_;
  std::size_t pos_ = 0;
  bool lineFeedEnds_ = false;
  // Writing
  std::string target_;
  std::string temp_;  // empty when writing in place
  int fd_ = -1;
  std::string buffer_;
  int writeFailure_ = 0;
  bool targetExisted_ = false;
  bool damaged_ = false;
  struct stat targetStat_ {};
  uid_t self_ = 0;  // the user this process acts as
  // The directories that took new files in this save, each with the names written.
  std::vector<std::pair<std::string, std::vector<std::string>>> written_;
};

}  // namespace velomar
