#pragma once
// The IPv4 addresses of a TNC's host, as DOSBox can be given them: an address as it
// is, else every address the name has, in the resolver's order. No address is left
// out for want of a route (the resolver's "address configured" rule would drop
// 127.0.0.1 on a machine whose only network is the loopback: a station with no
// network at all still reaches its own modem program).
#include <string>
#include <vector>

namespace velomar::station {

std::vector<std::string> Ipv4Addresses(const std::string& host);

// Whether the host has an address of any family (to tell an IPv6-only name from
// an unknown one).
bool HasAnyAddress(const std::string& host);

}  // namespace velomar::station
