#pragma once
// Shared pieces of the fuzz targets: a scratch directory per process, whole-file
// reads and writes, and the check that stops the run with a message when an
// invariant breaks (libFuzzer then keeps the input that broke it).
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velomar::fuzz {

// What a failure message says about the input, made only when a check fails.
using Context = std::function<std::string()>;

[[noreturn]] inline void Fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "\n*** invariant broken at %s:%d: %s\n", file, line, what.c_str());
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(cond, what)                                                                    \
  do {                                                                                            \
    if (!(cond)) ::velomar::fuzz::Fail(__FILE__, __LINE__, std::string(#cond) + " -- " + (what)); \
  } while (0)

// Bytes shown with C escapes, cut after `limit` bytes, for failure messages.
inline std::string Escaped(std::string_view bytes, std::size_t limit = 200) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '\\' || b == '"') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  if (bytes.size() > limit) out += "...";
  return out + "\"";
}

// A scratch directory made once per process and removed at its normal end. It
// goes to the memory file system when there is one, so that the flushes of the
// disk channel cost nothing; FUZZ_TMPDIR overrides the place.
class ScratchDir {
 public:
  ScratchDir() {
    namespace fs = std::filesystem;
    std::string base;
    if (const char* env = std::getenv("FUZZ_TMPDIR"); env && *env) {
      base = env;
    } else if (::access("/dev/shm", W_OK | X_OK) == 0) {
      base = "/dev/shm";
    } else {
      base = fs::temp_directory_path().string();
    }
    std::string pattern = base + "/velomar-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

inline void WriteWholeFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::abort();
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      std::perror(path.c_str());
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The reading rules of the disk channel, written out plainly: the lines a file
// with these bytes reads as. `unixEnds` is the DosOrUnix choice.
inline std::vector<std::string> ModelLines(std::string_view bytes, bool unixEnds) {
  std::string content;
  for (char ch : bytes) {
    if (ch == '\x1A') break;        // Ctrl-Z: the end of the file
    if (ch != '\0') content += ch;  // NUL: dropped
  }
  const bool lineFeedEnds = unixEnds;
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // a line has begun and not yet ended
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char ch = content[i];
    open = true;
    if (ch == '\r') {
      if (i + 1 < content.size() && content[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      open = false;
    } else if (ch == '\n' && lineFeedEnds) {
      if (i + 1 < content.size() && content[i + 1] == '\r') ++i;  // LF CR: one end
      lines.push_back(line);
      line.clear();
      open = false;
    } else if (ch == '\n') {
      line += ch;
      if (i + 1 < content.size() && content[i + 1] == '\r') line += content[++i];
    } else {
      line += ch;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

// The number a text begins with, by the rules of the program's numeric value:
// blanks anywhere are skipped, then an optional sign, digits and at most one
// decimal point, at least one digit; 0 when there is no number. `outOfRange` is
// set when the value is too large or too small for a double: the result is then
// an infinity or a zero of the number's sign, and only that kind can be compared
// (a value too small may come out as a subnormal double).
inline double ModelNumericValue(std::string_view text, bool& outOfRange) {
  outOfRange = false;
  std::string s;
  for (char ch : text)
    if (ch != ' ') s += ch;
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t start = i;
  bool digit = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digit = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digit = true;
  }
  if (!digit) return 0.0;
  // Too large when a digit before the point is not 0, too small otherwise.
  const std::string body = s.substr(start, i - start);
  const bool large = body.substr(0, body.find('.')).find_first_not_of('0') != std::string::npos;
  const double beyond = (large ? HUGE_VAL : 0.0) * (negative ? -1.0 : 1.0);
  // A 0 before and after makes "5." and ".5" plain decimal numbers.
  const std::string number = (negative ? "-0" : "0") + body + (body.find('.') != std::string::npos ? "0" : "");
  double value = 0.0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    outOfRange = true;
    return beyond;
  }
  if (ec != std::errc() || end != number.data() + number.size()) std::abort();
  return value;
}

// Rounding to the nearest integer with halves to the even neighbour, none
// outside -32768 to 32767.
inline std::optional<int16_t> ModelRound(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double down = std::floor(value);
  double frac = value - down;
  double r = down;
  if (frac > 0.5 || (frac == 0.5 && std::fmod(down, 2.0) != 0.0)) r = down + 1.0;
  if (r < -32768.0 || r > 32767.0) return std::nullopt;
  return static_cast<int16_t>(r);
}

}  // namespace velomar::fuzz
