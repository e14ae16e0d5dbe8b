/*
 * Opens the file that takes DOSBox's messages and later reads back what they say of a COM port.
 * OpenDosboxLog records the descriptor and the offset where this run begins; RunPart reads from
 * that offset, so older runs in an appended log are left out. SaidOfOpening and DetachFailure
 * search those lines by the port's prefix, and both return empty when the descriptor is negative.
 */
#include "station/dosbox_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/regular_file.h"
#include "station/shown.h"

namespace velomar::station {
namespace {

// Read access is needed as well, because RunPart reads through the same descriptor.
constexpr int kLogFlags = O_RDWR | O_APPEND | O_CREAT;
constexpr long long kMostRead = 16 * 1024 * 1024;

std::string Refusal(const Setting& log, int error) {
  const std::string named = log.FromVariable() ? "DOSBOX_LOG " + Shown(log.value)
                            : log.set         ? "dosbox_log " + log.Named()
                                              : "DOSBox's log " + Shown(log.value);
  return "cannot write " + named + " (" + RegularFileFailure(error) + "); name a file you may write";
}

// Whether a line of the log is what DOSBox says of opening COM `port`.
bool SaysOfOpening(const std::string& line, const std::string& prefix) {
  if (line.rfind(prefix, 0) != 0) return false;
  const std::string rest = line.substr(prefix.size());
  return rest.rfind("Opening ", 0) == 0 || rest.rfind("Connected ", 0) == 0 ||
         rest.rfind("Connection failed", 0) == 0 ||
         (rest.rfind("Serial Port ", 0) == 0 && rest.find(" could not be opened") != std::string::npos);
}

std::string RunPart(const DosboxLog& log) {
  std::string text;
  char buffer[65536];
  long long at = log.start;
  while (at - log.start < kMostRead) {
    const ssize_t n = ::pread(log.fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

// This run's part of the log, line by line, without line ends.
std::vector<std::string> RunLines(const DosboxLog& log) {
  const std::string text = RunPart(log);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // DetachFailure compares whole lines, so a carriage return left here would keep them from
    // matching.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string OpenDosboxLog(const Setting& log, DosboxLog& opened) {
  opened = DosboxLog{};
  if (log.value.empty()) return "";
  if (!log.set && !MakeParentDirectories(log.value)) return "";
  const int fd = OpenRegularFile(log.value, kLogFlags);
  // A default log that cannot be opened is done without, except for these three errors, which are
  // refused like any failure of a log the user set.
  if (fd < 0 && !log.set && errno != ELOOP && errno != EINVAL && errno != ENXIO) return "";
  if (fd < 0) return Refusal(log, errno);
  struct stat st {};
  // Only the default log is emptied; one the user set keeps its contents.
  if (!log.set && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return "";
  }
  opened.fd = fd;
  opened.path = log.value;
  // A user's log that already holds 5000 bytes starts this run at 5000, an emptied one at 0.
  opened.start = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  return "";
}

std::string SaidOfOpening(const DosboxLog& log, int port) {
  if (log.fd < 0) return "";
  const std::string prefix = "Serial" + std::to_string(port) + ": ";
  std::string said;
  // The last matching line wins, so a failure logged after "Opening" replaces it.
  for (const std::string& line : RunLines(log))
    if (SaysOfOpening(line, prefix)) said = line;
  return said;
}

bool IsAttachFailure(const std::string& said) {
  return said.find("Connection failed") != std::string::npos || said.find(" could not be opened") != std::string::npos;
}

std::string DetachFailure(const DosboxLog& log, int port) {
  if (log.fd < 0) return "";
  const std::string prefix = "Serial" + std::to_string(port) + ": ";
  std::string first;
  int times = 0;
  for (const std::string& line : RunLines(log)) {
    // Only repeats of the first message found are counted. Three failed writes give "(3 times)",
    // but one "Disconnected." followed by three failed writes gives the first line without a
    // count.
    if (line != prefix + "Disconnected." && line != prefix + "COM port error: write failed!") continue;
    if (first.empty()) first = line;
    if (line == first) ++times;
  }
  if (times > 1) first += " (" + std::to_string(times) + " times)";
  return first;
}

}  // namespace velomar::station
