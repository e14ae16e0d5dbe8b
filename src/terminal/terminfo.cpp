#include "terminal/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pc/directory_list.h"

namespace velomar {
namespace {

constexpr int kBceIndex = 28;     // the place of `bce` among the booleans
constexpr int kColorsIndex = 13;  // the place of `colors` among the numbers
constexpr int kEchIndex = 37;     // the place of `ech` among the strings
constexpr int kMagic16 = 0432;    // numbers of 16 bits
constexpr int kMagic32 = 01036;   // numbers of 32 bits

int Short(const std::string& b, std::size_t at) {
  return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

std::vector<std::string> SearchDirectories() {
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO"); t && *t) dirs.push_back(t);
  if (const char* home = std::getenv("HOME"); home && *home) dirs.push_back(std::string(home) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS"); list && *list) {
    for (std::string& d : SplitDirectoryList(list, "/usr/share/terminfo")) dirs.push_back(std::move(d));
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"}) dirs.push_back(d);
  return dirs;
}

// The whole entry, read straight into the string. A read that gives fewer bytes than
// asked is taken for the end, which saves the read that would only say so (an fstat
// to make sure the entry is a regular file would cost that call again): entries are
// regular files, whose reads stop short only at their end, and an entry cut short
// anyway still gives the header's answers or is refused by its checks.
std::string ReadEntry(int fd) {
  constexpr std::size_t kChunk = 4096;
  constexpr std::size_t kMaxEntry = 1u << 20;
  std::string entry;
  std::size_t have = 0;
  while (have < kMaxEntry) {
    entry.resize(have + kChunk);
    ssize_t n = ::read(fd, entry.data() + have, kChunk);
    if (n < 0 && errno == EINTR) continue;  // a signal (a resize, say) is no end of the entry
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < kChunk) break;
  }
  entry.resize(have);
  return entry;
}

}  // namespace

std::optional<TerminfoCapabilities> TerminfoFromEntry(const std::string& b) {
  // The compiled entry: a header of six numbers, the names, one byte per boolean, the
  // numbers (after a pad to an even offset), then the string offsets.
  if (b.size() < 12) return std::nullopt;
  const int magic = Short(b, 0);
  if (magic != kMagic16 && magic != kMagic32) return std::nullopt;
  const int numberSize = magic == kMagic32 ? 4 : 2;
  const int namesSize = Short(b, 2), boolCount = Short(b, 4), numCount = Short(b, 6), stringCount = Short(b, 8);
  if (namesSize < 0 || boolCount < 0 || numCount < 0 || stringCount < 0) return std::nullopt;
  const std::size_t bools = 12 + static_cast<std::size_t>(namesSize);
  std::size_t numbers = bools + static_cast<std::size_t>(boolCount);
  if (numbers % 2 != 0) ++numbers;
  const std::size_t strings = numbers + static_cast<std::size_t>(numCount * numberSize);
  if (strings + 2 * static_cast<std::size_t>(stringCount) > b.size()) return std::nullopt;
  TerminfoCapabilities caps;
  caps.backColourErase = boolCount > kBceIndex && b[bools + kBceIndex] == 1;
  if (numCount > kColorsIndex) {
    const std::size_t at = numbers + static_cast<std::size_t>(kColorsIndex * numberSize);
    const int value = numberSize == 2 ? Short(b, at)
                                      : static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
                                                             static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
                                                             static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
                                                             static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
    caps.colours = value < 0 ? 0 : value;  // -1: the capability is absent
  }
  caps.eraseChars = stringCount > kEchIndex && Short(b, strings + 2 * kEchIndex) >= 0;
  return caps;
}

std::optional<TerminfoCapabilities> ReadTerminfo(const std::string& term) {
  if (term.empty() || term.find('/') != std::string::npos || term.find("..") != std::string::npos) return std::nullopt;
  // Entries are filed under their first letter, or its hexadecimal code on systems
  // whose file names ignore case (macOS). The letter is looked for in every directory
  // first, the hexadecimal code only after that: on Linux the entry is then found
  // without opening the hexadecimal form in each directory before it (two failed
  // opens instead of four for TERM=xterm-256color on Debian, whose entry is in the
  // second existing directory). Between directories the order is ncurses' own.
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  const std::string subdirectories[] = {std::string(1, term[0]), hex};
  const std::vector<std::string> directories = SearchDirectories();
  for (const std::string& sub : subdirectories) {
    for (const std::string& dir : directories) {
      // Plain reads: an entry is a few kilobytes, and the program starts faster
      // without the stream machinery.
      int fd;
      do {
        fd = ::open((dir + "/" + sub + "/" + term).c_str(), O_RDONLY | O_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) continue;
      std::string entry = ReadEntry(fd);
      ::close(fd);
      return TerminfoFromEntry(entry);
    }
  }
  return std::nullopt;
}

}  // namespace velomar
