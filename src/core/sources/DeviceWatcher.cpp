#include "core/sources/DeviceWatcher.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>
#include <charconv>

namespace tavrin::DeviceWatcher {

std::vector<std::string> localIPv4Addresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return addresses;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface can be listed without an address, so the null test must come before the
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        char text[1025];
        if (::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
            addresses.emplace_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

namespace {

// The address's pieces between dots that read as decimal integers; other pieces are dropped.
std::vector<long long> numbers(const std::string& address) {
    std::vector<long long> found;
    size_t start = 0;
    while (start <= address.size()) {
        size_t dot = address.find('.', start);
        if (dot == std::string::npos) dot = address.size();
        std::string_view piece(address.data() + start, dot - start);
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        long long value = 0;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (!piece.empty() && error == std::errc() && end == piece.data() + piece.size()) found.push_back(value);
        start = dot + 1;
    }
    return found;
}

}  // namespace

bool isTabletNetwork(const std::vector<std::string>& addresses) {
    for (const auto& address : addresses) {
        auto parts = numbers(address);
        if (parts.size() == 4 && parts[0] == 10 && parts[1] == 11 && parts[2] == 99 && parts[3] < 8) return true;
    }
    return false;
}

bool tabletConnected(const AddressSource& source) {
    return isTabletNetwork(source ? source() : localIPv4Addresses());
}

}  // namespace tavrin::DeviceWatcher
