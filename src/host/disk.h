#pragma once
// The disk channel: line-oriented text files in one directory, one open at a time,
// failing with DOS error codes.
//
// Reading takes the file whole at the open. A line ends at a carriage return (a line
// feed right after it belongs to the line end); a line feed anywhere else stays in
// the line, and so does a carriage return right after such a line feed; NUL bytes are
// dropped; a Ctrl-Z ends the file.
//
// Writing never touches the target until the file is closed: the lines go to a new
// file beside it, which is flushed to the disk and renamed over the target only when
// every write succeeded. A crash, a kill or a full disk therefore leaves either the
// old file or the new one, never a part of either. The new file keeps the old one's
// permissions. A target without its owner's write permission (the DOS read-only
// attribute) refuses the open with code 75, for every user alike.
#include <string>
#include <string_view>

#include "host/file_system.h"

namespace velomar {

enum class LineEnds {
  Dos,         // the reading rules above
  DosOrUnix,   // as Dos, but a line feed ends a line too: files saved with Unix
               // line ends, or with a mix, keep their lines (and do not grow each
               // time they are written back with CR LF)
};

class Disk {
 public:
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
  // Gives the owner write permission on every regular file of the directory.
  int ClearReadOnly();

  bool IsOpen() const { return mode_ != Mode::Closed; }
  const std::string& directory() const { return directory_; }

  // The new file being written, if any, for removal by a dying process.
  static const char* PendingTempPath();

 private:
  enum class Mode { Closed, Reading, Writing };
  std::string PathOf(std::string_view name) const;
  void RemoveLeftovers(std::string_view name);
  int FlushBuffer();
  int Commit();
  void Abandon();

  std::string directory_;
  FileSystem& fs_;
  Mode mode_ = Mode::Closed;
  // Reading
  std::string content_;
  std::size_t pos_ = 0;
  bool lineFeedEnds_ = false;
  // Writing
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::string buffer_;
  int writeFailure_ = 0;
  bool targetExisted_ = false;
  struct stat targetStat_ {};
};

}  // namespace velomar
