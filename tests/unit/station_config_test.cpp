/*
 * Checks how station settings are read, first from text alone and then from a real file combined
 * with environment variables. The table tests hand text straight to ParseStationConfig, where an
 * empty return means success and anything else is the error message. The fixture tests go through
 * LoadStationConfig, which gets its environment from a lookup function over a map, so the real
 * environment is not consulted through it. Each fixture test has its own temporary home, and a
 * test may change the map or the file between two loads of the same config.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "station/station_config.h"

namespace velomar::station {
namespace {

// Only names the file in messages here: the parser gets its text as an argument.
constexpr char kFile[] = "/h/.config/velomar/velomar.conf";

struct GoodCase {
  const char* text;
  const char* tnc;
  const char* dosbox;
  const char* log;  // the log as set by the file, or "" for none
};

TEST(StationConfig, ReadsKeysBlanksAndComments) {
  const GoodCase cases[] = {
      {"", "", "dosbox", ""},
      {"# nothing but a comment\n\n   \n", "", "dosbox", ""},
      {"tnc = /dev/ttyUSB0\n", "/dev/ttyUSB0", "dosbox", ""},
      {"tnc=tcp:localhost:8001", "tcp:localhost:8001", "dosbox", ""},
      {"  tnc\t=\t/dev/rfcomm0  \r\n", "/dev/rfcomm0", "dosbox", ""},
      {"dosbox = dosbox-x\ndosbox_log = /var/tmp/d.log\n", "", "dosbox-x", "/var/tmp/d.log"},
      {"dosbox = /opt/dosbox/bin/dosbox\n  # tnc = nothing\n", "", "/opt/dosbox/bin/dosbox", ""},
      {"dosbox_conf = /etc/gp.conf\ntnc = /dev/serial/by-id/usb-FTDI_TNC-if00\n",
       "/dev/serial/by-id/usb-FTDI_TNC-if00", "dosbox", ""},
  };
  for (const auto& c : cases) {
    StationConfig config;
    // Preset because the parser supplies no default: a case without a dosbox key must leave this
    // value alone, while "dosbox = dosbox-x" must replace it.
    config.dosbox.value = "dosbox";
    EXPECT_EQ(ParseStationConfig(kFile, c.text, config), "") << c.text;
    EXPECT_EQ(config.tnc.value, c.tnc) << c.text;
    EXPECT_EQ(config.dosbox.value, c.dosbox) << c.text;
    EXPECT_EQ(config.dosboxLog.value, c.log) << c.text;
  }
}

struct BadCase {
  const char* text;
  // May stop short of the full message, since only the beginning is compared.
  const char* said;  // the one line, after the file's name
};

TEST(StationConfig, EachBadLineIsOneLineNamingFileAndLine) {
  const BadCase cases[] = {
      {"tnc = ttyUSB0\n", " line 1 gives tnc \"ttyUSB0\", which is neither an absolute path nor tcp:HOST:PORT"},
      {"\n\ntnc =\n", " line 3 gives tnc no value"},
      {"# radio\nport = 2\n", " line 2 names the key \"port\", which is unknown; the keys are tnc, dosbox"},
      {"TNC = /dev/ttyS0\n", " line 1 names the key \"TNC\", which is unknown"},
      {"tnc /dev/ttyS0\n", " line 1 holds \"tnc /dev/ttyS0\", which is no key = value line"},
      {"dosbox_log = dosbox.log\n", " line 1 gives dosbox_log \"dosbox.log\", a relative path; give an absolute path"},
      {"dosbox_conf = my.conf\n", " line 1 gives dosbox_conf \"my.conf\", a relative path"},
      {"dosbox = bin/dosbox\n", " line 1 gives dosbox \"bin/dosbox\", a relative path"},
      {"dosbox =\r\n", " line 1 gives dosbox no value"},
      {"tnc = /dev/ttyS0\ntnc = /dev/ttyS1\n", " line 2 gives tnc a second time (it was given on " },
      {"tnc = /dev/tty\x1b[2J\n", " line 1 gives tnc the value \"/dev/tty<1B>[2J\", which holds a control character"},
  };
  for (const auto& c : cases) {
    StationConfig config;
    const std::string said = ParseStationConfig(kFile, c.text, config);
    EXPECT_EQ(said.rfind(std::string(kFile) + c.said, 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), std::string::npos) << said;
  }
}

// A scratch home with its own environment.
class StationConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/velomar-station-XXXXXX";
    home_ = ::mkdtemp(pattern);
    vars_["HOME"] = home_;
    // Makes the directory but no file, so a test that never calls Write sees a missing file.
    std::system(("mkdir -p " + home_ + "/.config/velomar").c_str());
  }
  void TearDown() override { std::system(("rm -rf " + home_).c_str()); }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // following Load.
  void Write(const std::string& text) { std::ofstream(home_ + "/.config/velomar/velomar.conf") << text; }
  std::string Load(StationConfig& config) {
    // Keeps unset (nullptr) apart from set but empty (""). The pointer refers into vars_ and holds
    // only until that entry changes.
    return LoadStationConfig([this](const char* name) -> const char* {
      auto it = vars_.find(name);
      return it == vars_.end() ? nullptr : it->second.c_str();
    }, config);
  }
  std::string home_;
  std::map<std::string, std::string> vars_;
};

TEST_F(StationConfigFile, MissingFileGivesTheDefaults) {
  StationConfig config;
  EXPECT_EQ(Load(config), "");
  EXPECT_FALSE(config.tnc.set);
  EXPECT_EQ(config.dosbox.value, "dosbox");
  EXPECT_FALSE(config.dosboxLog.set);
  EXPECT_EQ(config.dosboxLog.value, home_ + "/.local/state/velomar/dosbox.log");
  vars_["XDG_STATE_HOME"] = "/s";
  // A relative XDG_CONFIG_HOME is passed over, so the file is still sought under HOME.
  vars_["XDG_CONFIG_HOME"] = "relative";
  EXPECT_EQ(Load(config), "");
  EXPECT_EQ(config.dosboxLog.value, "/s/velomar/dosbox.log");
  EXPECT_EQ(config.file, home_ + "/.config/velomar/velomar.conf");
}

TEST_F(StationConfigFile, VariablesOverrideTheFileAndEachValueKnowsItsOrigin) {
  Write("tnc = /dev/ttyUSB0\ndosbox = dosbox-x\n");
  StationConfig config;
  ASSERT_EQ(Load(config), "");
  EXPECT_EQ(config.tnc.Named(), "\"/dev/ttyUSB0\" (" + config.file + " line 1)");
  vars_["VELOMAR_TNC"] = "tcp:localhost:8001";
  vars_["DOSBOX"] = "";  // empty: the file's
  ASSERT_EQ(Load(config), "");
  EXPECT_EQ(config.tnc.Named(), "VELOMAR_TNC=\"tcp:localhost:8001\"");
  EXPECT_EQ(config.dosbox.value, "dosbox-x");
  EXPECT_EQ(config.dosbox.origin, config.file + " line 2");
  vars_["VELOMAR_TNC"] = "";  // set but empty counts, and is refused where the TNC is checked
  ASSERT_EQ(Load(config), "");
  EXPECT_TRUE(config.tnc.set);
  EXPECT_EQ(config.tnc.value, "");
}

TEST_F(StationConfigFile, AnUnreadableFileIsOneLineAndAFifoDoesNotHang) {
  const std::string file = home_ + "/.config/velomar/velomar.conf";
  // A plain open of a FIFO for reading blocks until a writer comes, and none does here, so a
  // loader that did so would hang the test.
  std::system(("mkfifo " + file).c_str());
  StationConfig config;
  EXPECT_EQ(Load(config), "cannot read " + file + " (it is not a regular file); make it a readable file of key = value lines or remove it");
  std::system(("rm " + file + " && mkdir " + file).c_str());
  // Only the start of the message is looked for, leaving the reason given for a directory open.
  EXPECT_NE(Load(config).find("cannot read " + file), std::string::npos);
}

}  // namespace
}  // namespace velomar::station
