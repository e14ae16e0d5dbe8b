// Whether the display DISPLAY names answers: a local server's socket (here a
// stand-in bound in the abstract name space) and a TCP one (a listener on the
// loopback at 6000 + N), against numbers nothing listens at.
#include "station/x_display.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace velomar::station {
namespace {

// Binds the first free abstract X socket from `number` on; returns its number.
int BindLocalDisplay(int number, int& fd) {
  for (;; ++number) {
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0 && ::listen(fd, 4) == 0) return number;
    ::close(fd);
  }
}

// Binds the first free loopback port from 6000 + `number` on; returns its number.
int BindTcpDisplay(int number, int& fd) {
  for (;; ++number) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(6000 + number));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0) return number;
    ::close(fd);
  }
}

TEST(XDisplay, AnswersWhereAServerListensAndNotWhereNoneDoes) {
  int localFd = -1, tcpFd = -1;
  const std::string local = std::to_string(BindLocalDisplay(900, localFd));
  const std::string tcp = std::to_string(BindTcpDisplay(900, tcpFd));
  const std::string silentLocal = std::to_string(std::stoi(local) + 1);
  int closedFd = -1;
  const std::string closedTcp = std::to_string(BindTcpDisplay(std::stoi(tcp) + 1, closedFd));
  ::close(closedFd);  // a port that was free a moment ago: nothing listens there now
  struct Case {
    std::string display;
    bool answers;
  } const cases[] = {
      {":" + local, true},
      {":" + local + ".0", true},
      {"unix:" + local, true},
      {"unix/:" + local, true},
      {":" + silentLocal, false},
      {"127.0.0.1:" + tcp + ".0", true},
      {"tcp/127.0.0.1:" + tcp, true},
      {"127.0.0.1:" + closedTcp, false},
      {"no-such-host.invalid:0", false},
      // Forms not known here are not refused on a guess.
      {"just-a-name", true},
      {":abc", true},
      {"/private/tmp/launch-x/org.xquartz:0", true},
  };
  for (const Case& c : cases) EXPECT_EQ(XDisplayAnswers(c.display), c.answers) << c.display;
  ::close(localFd);
  ::close(tcpFd);
}

}  // namespace
}  // namespace velomar::station
