#pragma once
// A whole emulated PC on the headless adapter, in a fresh temporary directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/program.h"
#include "faulty_fs.h"
#include "host/disk.h"
#include "headless/headless_adapter.h"
#include "screen/console.h"

namespace velomar::testing {

class TempDir {
 public:
  TempDir() {
    std::string base = (std::filesystem::temp_directory_path() / "velomar-test-XXXXXX").string();
    if (mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = base;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

constexpr Keystroke kEnter{13, 0x1C};
constexpr Keystroke kEsc{27, 0x01};
constexpr Keystroke kBackspace{8, 0x0E};
constexpr Keystroke kUp{0, scan::kUp}, kDown{0, scan::kDown}, kLeft{0, scan::kLeft}, kRight{0, scan::kRight};
constexpr Keystroke kHome{0, scan::kHome}, kEnd{0, scan::kEnd}, kIns{0, scan::kIns}, kDel{0, scan::kDel};
constexpr Keystroke kF1{0, scan::kF1};

struct Machine {
  TempDir dir;
  FaultyFs fs;  // lets every call through until a test sets a fault
  Pc pc;
  HeadlessAdapter adapter{pc};
  Console console{pc, adapter};
  Disk disk{dir.path(), fs};
  Program program{console, disk, adapter, pc};

  Machine() {
    console.SetFailureHandler([this](int code) { Raise(program, code); });
  }
  // The disk ends its save when it goes (it flushes the directories it wrote in); the
  // fault a test set may refer to the test's own variables, which are gone by then.
  ~Machine() {
    fs.fault = [](Op, const std::string&) { return 0; };
    fs.opened = [](const std::string&, int) {};
  }

  // Row r (1-based) of page 0 as CP437 bytes.
  std::string Row(int r, int page = 0) const {
    std::string text;
    for (int c = 0; c < VideoMemory::kCols; ++c) text += static_cast<char>(pc.video.At(page, r - 1, c).ch);
    return text;
  }
  // Columns from..to (1-based, inclusive) of row r.
  std::string Text(int r, int from, int to) const { return Row(r).substr(from - 1, to - from + 1); }
  uint8_t Attr(int r, int c) const { return pc.video.At(0, r - 1, c - 1).attr; }
  std::string Dump() const { return DumpScreen(pc.video); }
};

// Compares a screen dump with tests/golden/NAME.txt; VELOMAR_UPDATE_GOLDEN=1 writes it.
inline void ExpectGolden(const std::string& name, const std::string& dump) {
  std::string path = std::string(VELOMAR_SOURCE_DIR) + "/tests/golden/" + name + ".txt";
  if (const char* update = std::getenv("VELOMAR_UPDATE_GOLDEN"); update && *update == '1') {
    WriteFile(path, dump);
    return;
  }
  ASSERT_TRUE(Exists(path)) << "missing golden file " << path << " (run with VELOMAR_UPDATE_GOLDEN=1)";
  EXPECT_EQ(ReadFile(path), dump) << "screen differs from " << path;
}

}  // namespace velomar::testing
