#include "terminal/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace velomar {
namespace {

constexpr int kBceIndex = 28;     // the place of `bce` among the booleans
constexpr int kColorsIndex = 13;  // the place of `colors` among the numbers
constexpr int kEchIndex = 37;     // the place of `ech` among the strings
constexpr int kMagic16 = 0432;    // numbers of 16 bits
constexpr int kMagic32 = 01036;   // numbers of 32 bits
constexpr int kRmkxIndex = 88;    // the places of `rmkx` and `smkx`
constexpr int kSmkxIndex = 89;

// The key capabilities read, by their places among the strings.
struct KeyCapability {
  int index;
  NamedKey key;
};
constexpr KeyCapability kKeyCapabilities[] = {
    {87, NamedKey::kUp},   {61, NamedKey::kDown},  {79, NamedKey::kLeft}, {83, NamedKey::kRight},
    {76, NamedKey::kHome}, {164, NamedKey::kEnd},  {82, NamedKey::kPgUp}, {81, NamedKey::kPgDn},
    {77, NamedKey::kIns},  {59, NamedKey::kDel},   {66, NamedKey::kF1},   {68, NamedKey::kF2},
    {69, NamedKey::kF3},   {70, NamedKey::kF4},    {71, NamedKey::kF5},   {72, NamedKey::kF6},
    {73, NamedKey::kF7},   {74, NamedKey::kF8},    {75, NamedKey::kF9},   {67, NamedKey::kF10},
    {216, NamedKey::kF11}, {217, NamedKey::kF12},  {55, NamedKey::kBackspace},
};

int Short(const std::string& b, std::size_t at) {
  return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// The directories of TERMINFO_DIRS: names between colons, an empty one standing for
// the system's own directory.
std::vector<std::string> SplitDirectoryList(std::string_view list) {
  std::vector<std::string> dirs;
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(':', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view dir = list.substr(start, end - start);
    dirs.emplace_back(dir.empty() ? "/usr/share/terminfo" : dir);
    start = end + 1;
  }
  return dirs;
}

std::vector<std::string> SearchDirectories() {
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO"); t && *t) dirs.push_back(t);
  if (const char* home = std::getenv("HOME"); home && *home) dirs.push_back(std::string(home) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS"); list && *list) {
    for (std::string& d : SplitDirectoryList(list)) dirs.push_back(std::move(d));
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"}) dirs.push_back(d);
  return dirs;
}

// The string capabilities of a compiled entry: an offset for each (negative when the
// capability is absent or cancelled) into a table of NUL-terminated strings.
class StringSection {
 public:
  StringSection(const std::string& entry, std::size_t offsets, int count, int tableSize)
      : entry_(entry), offsets_(offsets), count_(count) {
    table_ = offsets + 2 * static_cast<std::size_t>(count);
    tableEnd_ = std::min(entry.size(), table_ + static_cast<std::size_t>(std::max(tableSize, 0)));
  }

  bool Has(int index) const { return index < count_ && Short(entry_, offsets_ + 2 * static_cast<std::size_t>(index)) >= 0; }

  // The string, or empty when it is absent or runs past the table.
  std::string Get(int index) const {
    if (!Has(index)) return {};
    const std::size_t at = table_ + static_cast<std::size_t>(Short(entry_, offsets_ + 2 * static_cast<std::size_t>(index)));
    if (at >= tableEnd_) return {};
    const std::size_t end = entry_.find('\0', at);
    if (end == std::string::npos || end >= tableEnd_) return {};
    return entry_.substr(at, end - at);
  }

 private:
  const std::string& entry_;
  std::size_t offsets_;
  int count_;
  std::size_t table_ = 0;
  std::size_t tableEnd_ = 0;
};

// A string to be sent without its padding ($<5>, $<2*/>): the delays a slow terminal
// needed, which no terminal of today waits for.
std::string WithoutPadding(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 2, "$<") == 0) {
      const std::size_t end = text.find('>', at);
      if (end != std::string::npos && text.find_first_not_of("0123456789.*/", at + 2) == end) {
        at = end;
        continue;
      }
    }
    out += text[at];
  }
  return out;
}

// The whole entry, read straight into the string, at most 1 MiB.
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
    if (static_cast<std::size_t>(n) < kChunk) break;  // a short read of a file is its end
  }
  entry.resize(have);
  return entry;
}

// A number of 2 or 4 bytes, -1 (and below) when absent.
int Number(const std::string& b, std::size_t at, int numberSize) {
  if (numberSize == 2) return Short(b, at);
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<std::size_t>(k)]);
  return static_cast<int32_t>(v);
}

// Whether the extended capabilities that may follow the standard ones at `at` (those
// named in the entry itself) hold `RGB` or `Tc`, which say the terminal takes direct
// colour. The extended part: five counts (booleans, numbers, strings, table items,
// table bytes), the booleans, the numbers after a pad to an even offset, the string
// offsets, the name offsets, then the table: the string values followed by the names
// of all extended capabilities in order, each ending in NUL.
bool DeclaresDirectColour(const std::string& b, std::size_t at, int numberSize) {
  if (at % 2 != 0) ++at;
  if (at + 10 > b.size()) return false;
  const int boolCount = Short(b, at), numCount = Short(b, at + 2), strCount = Short(b, at + 4);
  const int tableSize = Short(b, at + 8);
  if (boolCount < 0 || numCount < 0 || strCount < 0 || tableSize < 0) return false;
  const auto count = [](int n) { return static_cast<std::size_t>(n); };
  const std::size_t bools = at + 10;
  std::size_t numbers = bools + count(boolCount);
  if (numbers % 2 != 0) ++numbers;
  const std::size_t strings = numbers + count(numCount * numberSize);
  const std::size_t names = count(boolCount + numCount + strCount);
  const std::size_t table = strings + 2 * count(strCount) + 2 * names;
  if (table + count(tableSize) > b.size()) return false;
  std::vector<std::string_view> texts;
  for (std::size_t start = table, end; start < table + count(tableSize); start = end + 1) {
    end = b.find('\0', start);
    if (end == std::string::npos || end >= table + count(tableSize)) break;
    texts.push_back(std::string_view(b).substr(start, end - start));
  }
  if (texts.size() < names) return false;
  for (std::size_t i = 0; i < names; ++i) {
    const std::string_view name = texts[texts.size() - names + i];
    if (name != "RGB" && name != "Tc") continue;
    const std::size_t n = i - count(boolCount), s = n - count(numCount);
    if (i < count(boolCount) ? b[bools + i] == 1
        : n < count(numCount) ? Number(b, numbers + n * count(numberSize), numberSize) >= 0
                              : Short(b, strings + 2 * s) >= 0) {
      return true;
    }
  }
  return false;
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
    const int value = Number(b, numbers + static_cast<std::size_t>(kColorsIndex * numberSize), numberSize);
    caps.colours = value < 0 ? 0 : value;  // -1: the capability is absent
  }
  const StringSection section(b, strings, stringCount, Short(b, 10));
  caps.eraseChars = section.Has(kEchIndex);
  for (const KeyCapability& cap : kKeyCapabilities) {
    std::string bytes = section.Get(cap.index);
    if (!bytes.empty()) caps.keys.push_back(KeyString{cap.key, std::move(bytes)});
  }
  caps.keypadOn = WithoutPadding(section.Get(kSmkxIndex));
  caps.keypadOff = WithoutPadding(section.Get(kRmkxIndex));
  const int stringTableSize = Short(b, 10);
  if (stringTableSize >= 0) {
    const std::size_t stringTable = strings + 2 * static_cast<std::size_t>(stringCount);
    caps.directColour = DeclaresDirectColour(b, stringTable + static_cast<std::size_t>(stringTableSize), numberSize);
  }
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
      // POSIX reads, not a stream: std::ifstream links in the C++ locale machinery,
      // 1.2 MB of program and about 0.1 ms of every start (first_frame_bench).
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
