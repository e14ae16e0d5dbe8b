#include "station/x_display.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace velomar::station {
namespace {

constexpr int kTcpWaitMs = 1000;
constexpr char kSocketDir[] = "/tmp/.X11-unix/X";

// A local server's socket: `abstract` in the abstract name space (a leading NUL),
// else the file of that name.
bool ConnectsLocally(const std::string& name, bool abstract) {
  sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (name.size() + offset >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path + offset, name.data(), name.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0;
  ::close(fd);
  return connected;
}

// One address, waited for at most kTcpWaitMs.
bool ConnectsTo(const addrinfo& ai) {
  const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0) return false;
  bool connected = ::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd p {fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    connected = ::poll(&p, 1, kTcpWaitMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                error == 0;
  }
  ::close(fd);
  return connected;
}

bool ConnectsByTcp(const std::string& host, int number) {
  addrinfo hints {};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0) return false;
  bool connected = false;
  for (const addrinfo* ai = found; ai && !connected; ai = ai->ai_next) connected = ConnectsTo(*ai);
  ::freeaddrinfo(found);
  return connected;
}

}  // namespace

bool XDisplayAnswers(const std::string& display) {
  // [PROTOCOL/]HOST:NUMBER[.SCREEN]
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return true;
  std::string host = display.substr(0, colon);
  if (const std::size_t slash = host.find('/'); slash != std::string::npos) {
    if (host.compare(0, slash, "tcp") != 0 && host.compare(0, slash, "unix") != 0) return true;
    host = host.compare(0, slash, "unix") == 0 ? "unix" : host.substr(slash + 1);
  }
  const std::string digits = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return true;
  const int number = std::stoi(digits);
  if (number > 65535 - 6000) return true;
  if (host.empty() || host == "unix") {
    const std::string name = kSocketDir + digits;
    return ConnectsLocally(name, true) || ConnectsLocally(name, false);
  }
  return ConnectsByTcp(host, number);
}

}  // namespace velomar::station
