// The IPv4 addresses of a TNC's host: an address as it is (never looked up), a
// name's from the resolver, none for a name nobody knows.
#include "station/ipv4_addresses.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velomar::station {
namespace {

TEST(Ipv4Addresses, AnAddressIsTakenAsItIs) {
  for (const char* address : {"127.0.0.1", "10.1.2.3", "192.0.2.200"})
    EXPECT_EQ(Ipv4Addresses(address), std::vector<std::string>{address}) << address;
}

TEST(Ipv4Addresses, ANamesAddresses) {
  const std::vector<std::string> local = Ipv4Addresses("localhost");
  EXPECT_NE(std::find(local.begin(), local.end(), "127.0.0.1"), local.end());
  EXPECT_TRUE(Ipv4Addresses("velomar-no-such-host.invalid").empty());
  EXPECT_FALSE(HasAnyAddress("velomar-no-such-host.invalid"));
}

}  // namespace
}  // namespace velomar::station
