#pragma once
// A model service's address taken apart, for the checks made before anything is sent.
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

struct ServiceAddress {
    std::string scheme;  // lower case, such as "https"
    std::string host;    // without brackets for IPv6
    std::string shown;   // the whole address without user name and password, for messages

    // Whether the host is a loopback address or "localhost".
    bool loopback() const;

    // None when the text does not form an absolute http or https URL.
    static std::optional<ServiceAddress> parse(std::string_view url);
    // The text with anything between "://" and an "@" before the host taken out.
    static std::string redacted(std::string_view url);
};

}  // namespace tavrin
