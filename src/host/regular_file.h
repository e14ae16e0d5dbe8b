#pragma once
// Opening a file of the program's own (a log it adds to) by the rule the disk
// channel holds to for writing in place: no symlink is followed, the open never
// waits (a FIFO, a device), and only a regular file is kept open. Also the reading
// of a small regular file whole, by the same rule but for links.
#include <cstddef>
#include <string>

namespace velomar {

// open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode), then
// the descriptor with O_NONBLOCK cleared, or -1 with errno: ELOOP for a symlink,
// EINVAL for anything that is no regular file.
int OpenRegularFile(const std::string& path, int flags, int mode = 0644);

// The whole text of the regular file at `path` (links followed: a config file may be
// one), opened so that it never waits (a FIFO): 0, or the errno of the failure,
// EINVAL for anything that is no regular file and EFBIG for more than `most` bytes.
int ReadSmallFile(const std::string& path, std::size_t most, std::string& text);

// Makes each missing directory above `file` (mode 700: the program's own state), as
// mkdir -p does. False, with errno, when one cannot be made.
bool MakeParentDirectories(const std::string& file);

// The one line that says why OpenRegularFile failed with this errno.
std::string RegularFileFailure(int error);

}  // namespace velomar
