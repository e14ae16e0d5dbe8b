/*
 * Writes small DOSBox config files to disk and checks which serial setting DosboxSerialOf derives
 * from them for one port. Each case lists file texts in reading order, and the fixture turns them
 * into numbered files in a directory made afresh for the test. Both the kind and the value text
 * are compared, defaults included.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "station/tnc_check.h"

namespace velomar::station {
namespace {

// DOSBox's config files in a scratch directory, in the order DOSBox reads them.
class DosboxSerialFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velomar-serial-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern must be a writable array; dir_ copies the
    // result before the array goes.
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::vector<std::string> Files(const std::vector<std::string>& texts) {
    std::vector<std::string> files;
    for (const std::string& text : texts) {
      // The size is taken before the push, so names start at 0.conf.
      files.push_back(dir_ + "/" + std::to_string(files.size()) + ".conf");
      // The temporary stream closes at the semicolon, so the text is on disk before anything reads
      // it.
      std::ofstream(files.back()) << text;
    }
    return files;
  }
  std::string dir_;
};

struct SerialCase {
  std::vector<std::string> texts;
  int port;
  SerialKind kind;
  const char* value;
};

TEST_F(DosboxSerialFiles, TheLastFileThatSetsThePortInItsSerialSectionWins) {
  // With no files, port 1 is a dummy and port 3 disabled; serial12 must not match port 1.
  const SerialCase cases[] = {
      {{}, 1, SerialKind::Dummy, "dummy"},
      {{}, 3, SerialKind::Disabled, "disabled"},
      {{"[serial]\nserial2=directserial realport:ttyUSB0\n"}, 2, SerialKind::Other, "directserial realport:ttyUSB0"},
      {{"[SERIAL]\r\n  Serial2 = disabled \r\n"}, 2, SerialKind::Disabled, "disabled"},
      {{"[sdl]\nserial2=disabled\n"}, 2, SerialKind::Dummy, "dummy"},
      {{"[serial]\nserial2=disabled\n[dos]\nserial2=nullmodem\n"}, 2, SerialKind::Disabled, "disabled"},
      {{"[serial]\nserial1=disabled\n", "[serial]\nserial1=dummy\n"}, 1, SerialKind::Dummy, "dummy"},
      {{"[serial]\nserial4=modem listenport:23\n", "[autoexec]\nmount c /\n"}, 4, SerialKind::Other, "modem listenport:23"},
      {{"[serial]\nserial12=disabled\n"}, 1, SerialKind::Dummy, "dummy"},
  };
  for (const auto& c : cases) {
    const DosboxSerial got = DosboxSerialOf(c.port, Files(c.texts));
    EXPECT_EQ(got.kind, c.kind) << c.value;
    EXPECT_EQ(got.value, c.value);
  }
  // A file that cannot be read counts as empty.
  EXPECT_EQ(DosboxSerialOf(2, {dir_ + "/none.conf", dir_}).value, "dummy");
}

}  // namespace
}  // namespace velomar::station
