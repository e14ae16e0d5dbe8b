// What DOSBox's log says of COM N during a run: the line it lost, once or a byte
// at a time, of this run's part of the log and this port only.
#include "station/dosbox_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace velomar::station {
namespace {

// A log whose earlier runs wrote `before` and this run `text`.
DosboxLog LogOf(const std::string& before, const std::string& text) {
  char path[] = "/tmp/velomar-dosbox-log.XXXXXX";
  const int fd = ::mkstemp(path);
  ::unlink(path);
  const std::string all = before + text;
  EXPECT_EQ(::write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
  return DosboxLog{fd, path, static_cast<long long>(before.size())};
}

TEST(DosboxLogDetach, TheLineCOMNLostDuringTheRun) {
  const std::string failed = "Serial3: COM port error: write failed!\n";
  struct Case {
    const char* name;
    std::string before, text;
    std::string want;
  };
  const Case cases[] = {
      {"a TCP port's end", "", "Serial3: Connected to 127.0.0.1\r\nSerial3: Disconnected.\r\n",
       "Serial3: Disconnected."},
      {"a device's, once a byte", "", "Serial3: Opening ../dev/pts/4\n" + failed + failed + failed,
       "Serial3: COM port error: write failed! (3 times)"},
      {"another port's", "", "Serial2: Disconnected.\nSerial13: Disconnected.\n", ""},
      {"an earlier run's", "Serial3: Disconnected.\n", "Serial3: Connected to 127.0.0.1\n", ""},
      {"a line that only begins so", "", "Serial3: Disconnected. Reconnected.\n", ""},
      {"none", "", "DOSBox version 0.74-3\n", ""},
  };
  for (const Case& c : cases) {
    const DosboxLog log = LogOf(c.before, c.text);
    EXPECT_EQ(DetachFailure(log, 3), c.want) << c.name;
    ::close(log.fd);
  }
  EXPECT_EQ(DetachFailure(DosboxLog{}, 3), "") << "no log";
}

}  // namespace
}  // namespace velomar::station
