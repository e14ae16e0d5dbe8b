// tcp:HOST:PORT as the TNC: DOSBox's COM N connects to that port ("nullmodem").
// DOSBox connects once, as it starts, resolves IPv4 only, runs the DOS program
// without COM N when nothing answers and takes a busy port's words for the TNC's,
// so the port is opened here first: every address of the host in turn, and the one
// that answers is watched for a moment. That connection is the run's only one; DOSBox
// reaches it through the relay (tnc_relay.h).
#include <algorithm>
#include <string_view>
#include <vector>

#include "station/ipv4_addresses.h"
#include "station/shown.h"
#include "station/tnc_check.h"
#include "station/tnc_relay.h"

namespace velomar::station {
namespace {

constexpr int kConnectMilliseconds = 3000;
// How long a port is watched once it answers: a busy one says so and closes at once.
constexpr int kWatchMilliseconds = 300;

TncVerdict Refused(std::string why) { return TncVerdict{"", std::move(why), -1, ""}; }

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

// What a port that answered and closed at once said, shown without its line ends.
std::string Saying(std::string said) {
  while (!said.empty() && (said.back() == '\r' || said.back() == '\n')) said.pop_back();
  return said.empty() ? "saying nothing" : "saying " + Shown(said);
}

}  // namespace

std::string TcpSerial(const std::string& address, int port) {
  // transparent:1 passes every byte as it is (without it DOSBox escapes 0xFF and
  // sends modem line states).
  return "nullmodem server:" + address + " port:" + std::to_string(port) + " transparent:1";
}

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
  const std::vector<std::string> addresses = Ipv4Addresses(host);
  if (addresses.empty()) {
    if (HasAnyAddress(host))
      return Refused(named + " names " + host + ", which has no IPv4 address, and DOSBox connects over IPv4 only");
    return Refused(named + " names " + host + ", which is no host known here");
  }
  const TcpOpening opening = OpenTcpTnc(addresses, tcpPort, kConnectMilliseconds, kWatchMilliseconds);
  const std::string at = opening.address + " port " + std::to_string(tcpPort);
  if (opening.closed)
    return Refused(named + ": the port at " + at + " answered and closed the connection at once, " +
                   Saying(opening.said) +
                   "; it serves another client (end that session, or let the port take a new one) or refuses this one");
  if (opening.unserved)
    return Refused(named + ": the port at " + at +
                   " took the connection, but the program behind it does not serve it; direwolf serves three KISS clients at a time: end one of the others");
  if (opening.fd < 0)
    return Refused(named + ": nothing answers at " + at +
                   "; start the modem program or the TNC (its KISS TCP port) first");
  return TncVerdict{TcpSerial(opening.address, tcpPort), "", opening.fd, opening.said};
}

}  // namespace velomar::station
