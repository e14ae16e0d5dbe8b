/*
 * Builds one line of text for a run and appends it to the log, returning an empty string or the
 * refusal. The first failure of opening, writing or closing is the one reported.
 */
#include "station/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/regular_file.h"
#include "station/shown.h"

namespace velomar::station {
namespace {

// 2027-01-05T06:10:00+01:00
std::string IsoTime(long long unixTime) {
  const std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm local {};
  ::localtime_r(&t, &local);
  char text[40];
  // One byte of the buffer is held back for the colon put in below.
  std::size_t n = std::strftime(text, sizeof text - 1, "%Y-%m-%dT%H:%M:%S%z", &local);
  if (n >= 5) {  // the zone's +0100 as +01:00
    // The last digits move first, so none is overwritten: +0100 becomes +01:00 and n goes from 24
    // to 25. This overwrites the closing null, so the string is built from n.
    text[n] = text[n - 1];
    text[n - 1] = text[n - 2];
    text[n - 2] = ':';
    ++n;
  }
  return std::string(text, n);
}

}  // namespace

std::string RunLine(const RunRecord& run, long long unixTime) {
  return IsoTime(unixTime) + " " + Shown(run.gpDirectory) + " COM" + std::to_string(run.port) + " " +
         std::to_string(run.speed) + " baud, TNC " + (run.tnc.empty() ? "none" : run.tnc) + ", DOSBox " + run.ended +
         ", " + run.attached;
}

std::string AppendRunLine(const std::string& file, const RunRecord& run) {
  const std::string line = RunLine(run, static_cast<long long>(std::time(nullptr))) + "\n";
  int error = 0;
  if (file.empty()) return "cannot add to the run log: neither XDG_STATE_HOME nor HOME is an absolute path";
  const int fd = MakeParentDirectories(file) ? OpenRegularFile(file, O_WRONLY | O_APPEND | O_CREAT) : -1;
  if (fd < 0) error = errno;
  // A short write sets no errno; cleared here, it is then reported as EIO and not as some older
  // error.
  errno = 0;
  if (fd >= 0 && ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) error = errno ? errno : EIO;
  if (fd >= 0 && ::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return "";
  return "cannot add this run to " + Shown(file) + " (" + RegularFileFailure(error) + ")";
}

}  // namespace velomar::station
