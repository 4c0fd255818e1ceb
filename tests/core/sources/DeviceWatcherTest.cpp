/*
 * Checks how DeviceWatcher tells from this computer's IPv4 addresses whether the tablet's network
 * is up, first with fixed lists, then through a passed-in address source, and last with the real
 * interfaces.
 */
#include "core/sources/DeviceWatcher.h"

#include <gtest/gtest.h>
#include <algorithm>

namespace tavrin {
namespace {

TEST(DeviceWatcher, TabletNetworkTest) {
    struct Case {
        std::vector<std::string> addresses;
        bool expected;
    };
    // One matching address in the list is enough. Pieces are compared as numbers, so 07 passes as
    // 7, while 8 is already outside the range. Exactly four numeric pieces must remain:
    // "10..11.99.1" drops its empty piece and leaves 10, 11, 99 and 1.
    std::vector<Case> cases{
        {{"127.0.0.1", "10.11.99.3"}, true},
        {{"10.11.99.8"}, false},
        {{"10.11.98.2"}, false},
        {{}, false},
        {{"10.11.99.07"}, true},
        {{"10.11.99.0"}, true},
        {{"10.11.99.7.1"}, false},
        {{"10.11.99"}, false},
        {{"10..11.99.1"}, true},   // empty pieces are dropped
        {{"10.11.x.99.2"}, true},  // so are pieces that are no number
        {{"192.168.1.4", "10.11.99.1"}, true},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.addresses) shown += a + " ";
        EXPECT_EQ(DeviceWatcher::isTabletNetwork(c.addresses), c.expected) << shown;
    }
}

TEST(DeviceWatcher, ConnectedUsesTheGivenAddressSource) {
    EXPECT_TRUE(DeviceWatcher::tabletConnected([] { return std::vector<std::string>{"10.11.99.2"}; }));
    EXPECT_FALSE(DeviceWatcher::tabletConnected([] { return std::vector<std::string>{"10.0.0.2"}; }));
}

TEST(DeviceWatcher, LocalAddressesAreNumericIPv4) {
    auto addresses = DeviceWatcher::localIPv4Addresses();
    for (const auto& address : addresses) EXPECT_EQ(std::count(address.begin(), address.end(), '.'), 3) << address;
    // The loopback interface is up wherever these tests run.
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
}

}  // namespace
}  // namespace tavrin
