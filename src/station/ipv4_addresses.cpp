/*
 * Turns a host into IPv4 address texts: a numeric address is returned without asking the resolver,
 * and a name goes through Lookup, whose list the caller must free. A failed lookup is a null list,
 * and so ends as an empty result or false.
 */
#include "station/ipv4_addresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace velomar::station {
namespace {

addrinfo* Lookup(const std::string& host, int family) {
  addrinfo hints{};
  hints.ai_family = family;
  // With one socket type the resolver does not repeat each address for stream, datagram and raw
  // sockets.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = 0;  // not AI_ADDRCONFIG: see the header
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return nullptr;
  return found;
}

}  // namespace

std::vector<std::string> Ipv4Addresses(const std::string& host) {
  in_addr numeric{};
  if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1) return {host};
  std::vector<std::string> addresses;
  addrinfo* found = Lookup(host, AF_INET);
  for (const addrinfo* at = found; at; at = at->ai_next) {
    char text[INET_ADDRSTRLEN] = "";
    const auto* in = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
    if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    // Keeps the first of equal addresses, so the resolver's order stays.
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
  }
  if (found) ::freeaddrinfo(found);
  return addresses;
}

bool HasAnyAddress(const std::string& host) {
  addrinfo* found = Lookup(host, AF_UNSPEC);
  if (found) ::freeaddrinfo(found);
  return found != nullptr;
}

}  // namespace velomar::station
