// The disk channel's reader on any file: the input bytes are the file. It is read
// whole in both line-end modes, once through the real file system and once through
// one that hands the bytes over a few at a time and is interrupted now and then.
//
// fuzz-max-len: 65536
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/disk.h"
#include "host/dos_errors.h"
#include "host/file_system.h"

namespace {

using velomar::Disk;
using velomar::LineEnds;
using velomar::fuzz::Escaped;

// Reads in pieces of at most `piece` bytes and fails every third read with EINTR,
// as a slow device or a signal would make the real calls do.
class PiecemealFs : public velomar::FileSystem {
 public:
  std::size_t piece = 1;
  ssize_t Read(int fd, void* buffer, size_t size) override {
    if (++reads_ % 3 == 0) {
      errno = EINTR;
      return -1;
    }
    return FileSystem::Read(fd, buffer, size < piece ? size : piece);
  }

 private:
  unsigned reads_ = 0;
};

const velomar::fuzz::ScratchDir& Scratch() {
  static velomar::fuzz::ScratchDir dir;
  return dir;
}

constexpr char kName[] = "input.txt";

std::vector<std::string> ReadAll(Disk& disk, LineEnds ends, const std::string& input) {
  const velomar::fuzz::Context where = [&] {
    return std::string(ends == LineEnds::Dos ? "Dos" : "DosOrUnix") + " " + Escaped(input);
  };
  FUZZ_CHECK(disk.OpenForReading(kName, ends) == 0, "open failed: " + where());
  std::vector<std::string> lines;
  for (;;) {
    bool atEnd = false;
    FUZZ_CHECK(disk.AtEnd(atEnd) == 0, "AtEnd failed while reading: " + where());
    if (atEnd) break;
    std::string line;
    FUZZ_CHECK(disk.ReadLine(line) == 0, "a read before the end failed: " + where());
    lines.push_back(std::move(line));
    // Each read consumes at least one byte, so the loop ends.
    FUZZ_CHECK(lines.size() <= input.size(), "more lines than bytes: " + where());
  }
  bool atEnd = false;
  FUZZ_CHECK(disk.AtEnd(atEnd) == 0 && atEnd, "not at the end after the last line: " + where());
  std::string sentinel = "unchanged";
  FUZZ_CHECK(disk.ReadLine(sentinel) == velomar::dos::kInputPastEnd, "a read past the end is not code 62: " + where());
  FUZZ_CHECK(sentinel == "unchanged", "a failed read stored a line: " + where());
  FUZZ_CHECK(disk.CloseAll() == 0, "closing a file read failed: " + where());
  FUZZ_CHECK(!disk.IsOpen(), "still open after CloseAll: " + where());
  return lines;
}

// The bytes without NUL, CR and LF.
std::string WithoutLineEnds(std::string_view bytes) {
  std::string out;
  for (char ch : bytes)
    if (ch != '\0' && ch != '\r' && ch != '\n') out += ch;
  return out;
}

void CheckLines(const std::vector<std::string>& lines, LineEnds ends, const std::string& input) {
  const velomar::fuzz::Context where = [&] {
    return std::string(ends == LineEnds::Dos ? "Dos" : "DosOrUnix") + " " + Escaped(input);
  };
  const std::string beforeEof = input.substr(0, input.find('\x1A'));

  std::size_t lineEnds = 0, kept = 0;
  for (char ch : beforeEof) {
    if (ch == '\r' || ch == '\n')
      ++lineEnds;
    else if (ch != '\0')
      ++kept;
  }
  FUZZ_CHECK(lines.size() <= lineEnds + 1, "more lines than line ends + 1: " + where());

  std::size_t inLines = 0;
  for (const std::string& line : lines) {
    FUZZ_CHECK(line.find('\0') == std::string::npos, "a line holds a NUL: " + where());
    FUZZ_CHECK(line.find('\x1A') == std::string::npos, "a line holds a Ctrl-Z: " + where());
    for (char ch : line)
      if (ch != '\r' && ch != '\n') ++inLines;
  }
  FUZZ_CHECK(inLines == kept, "bytes other than NUL, CR and LF were lost or added (" + std::to_string(kept) +
                                  " in the file, " + std::to_string(inLines) + " in the lines): " + where());

  // The lines one after the other hold the file's text in its order: only NULs
  // and line ends may be missing.
  std::string joined;
  for (const std::string& line : lines) joined += line;
  FUZZ_CHECK(WithoutLineEnds(joined) == WithoutLineEnds(beforeEof),
             "the text of the lines is not the text of the file in order: " + where());

  const std::vector<std::string> model = velomar::fuzz::ModelLines(input, ends == LineEnds::DosOrUnix);
  FUZZ_CHECK(lines.size() == model.size(), "read " + std::to_string(lines.size()) + " lines, the rules give " +
                                               std::to_string(model.size()) + ": " + where());
  for (std::size_t i = 0; i < lines.size(); ++i)
    FUZZ_CHECK(lines[i] == model[i], "line " + std::to_string(i + 1) + " is " + Escaped(lines[i]) +
                                         ", the rules give " + Escaped(model[i]) + ": " + where());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  velomar::fuzz::WriteWholeFile(Scratch().File(kName), input);

  Disk disk(Scratch().path());
  PiecemealFs piecemeal;
  piecemeal.piece = 1 + (size == 0 ? 0 : data[0] % 61);
  Disk slowDisk(Scratch().path(), piecemeal);

  for (LineEnds ends : {LineEnds::Dos, LineEnds::DosOrUnix}) {
    const std::vector<std::string> lines = ReadAll(disk, ends, input);
    CheckLines(lines, ends, input);
    FUZZ_CHECK(ReadAll(slowDisk, ends, input) == lines, "reading in small pieces gave other lines: " + Escaped(input));
  }
  return 0;
}
