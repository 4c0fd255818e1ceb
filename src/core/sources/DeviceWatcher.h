#pragma once
// Notices, without any network traffic, whether this computer is on the tablet's USB
// network, by looking at its own interface addresses.
#include <functional>
#include <string>
#include <vector>

namespace tavrin::DeviceWatcher {

using AddressSource = std::function<std::vector<std::string>()>;

// This computer's IPv4 addresses as numeric texts, in interface order, duplicates kept;
// empty when the interfaces cannot be listed.
std::vector<std::string> localIPv4Addresses();

// True when one of the addresses reads as 10.11.99.n with n below 8.
bool isTabletNetwork(const std::vector<std::string>& addresses);

// isTabletNetwork of the addresses that `source` reports (by default this computer's).
bool tabletConnected(const AddressSource& source = localIPv4Addresses);

}  // namespace tavrin::DeviceWatcher
