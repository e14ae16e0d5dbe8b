// tcp:HOST:PORT as the TNC: DOSBox's COM N connects to that port ("nullmodem").
// DOSBox connects once, as it starts, resolves IPv4 only and runs the DOS program
// without COM N when nothing answers, so the port is tried here first.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "station/shown.h"
#include "station/tnc_check.h"

namespace velomar::station {
namespace {

constexpr int kConnectMilliseconds = 3000;

TncVerdict Refused(std::string why) { return TncVerdict{"", std::move(why)}; }

bool Alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A host name or an IPv4 address: letters, digits, dots and hyphens, beginning and
// ending with a letter or digit.
bool IsHostName(std::string_view host) {
  if (host.empty() || !Alnum(host.front()) || !Alnum(host.back())) return false;
  return std::all_of(host.begin(), host.end(), [](char c) { return Alnum(c) || c == '.' || c == '-'; });
}

// 1 to 65535, in at most 9 digits (leading zeros allowed); 0 when it is none.
int PortNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value <= 65535 ? value : 0;
}

bool Resolves(const std::string& host, int family, std::string* address) {
  addrinfo hints {};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  if (address) {
    char text[INET_ADDRSTRLEN] = "";
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    *address = text;
  }
  ::freeaddrinfo(found);
  return true;
}

// Whether a connection to ADDRESS:PORT is made within the time (and closed at once).
bool Answers(const std::string& address, int port) {
  sockaddr_in to {};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool made = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  if (!made && errno == EINPROGRESS) {
    pollfd wait {fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    made = ::poll(&wait, 1, kConnectMilliseconds) == 1 &&
           ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  ::close(fd);
  return made;
}

}  // namespace

TncVerdict CheckTcpTnc(const Setting& tnc, int) {
  const std::string named = tnc.Named();
  const std::string_view rest = std::string_view(tnc.value).substr(4);
  if (!rest.empty() && rest[0] == '[')
    return Refused(named + " is an IPv6 address, and DOSBox connects over IPv4 only; use an IPv4 address or a name, such as tcp:localhost:8001");
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == rest.size() ||
      rest.find(':', colon + 1) != std::string_view::npos)
    return Refused(named + " is not of the form tcp:HOST:PORT, such as tcp:localhost:8001");
  const std::string host(rest.substr(0, colon));
  const std::string portText(rest.substr(colon + 1));
  if (!IsHostName(host)) return Refused(named + " names the host " + Shown(host) + ", which is no host name or IPv4 address");
  const int tcpPort = PortNumber(portText);
  if (tcpPort == 0) return Refused(named + " names the port " + Shown(portText) + "; a TCP port is a number from 1 to 65535");
  std::string address;
  if (!Resolves(host, AF_INET, &address)) {
    if (Resolves(host, AF_UNSPEC, nullptr))
      return Refused(named + " names " + host + ", which has no IPv4 address, and DOSBox connects over IPv4 only");
    return Refused(named + " names " + host + ", which is no host known here");
  }
  if (!Answers(address, tcpPort))
    return Refused(named + ": nothing answers at " + address + " port " + std::to_string(tcpPort) +
                   "; start the modem program or the TNC (its KISS TCP port) first");
  // transparent:1 passes every byte as it is (without it DOSBox escapes 0xFF and
  // sends modem line states).
  return TncVerdict{"nullmodem server:" + address + " port:" + std::to_string(tcpPort) + " transparent:1", ""};
}

}  // namespace velomar::station
