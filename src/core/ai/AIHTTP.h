#pragma once
// The one-operation HTTP seam between the page corrector and the network.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

struct HTTPRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;  // in the order added
    std::string body;
    double timeout = 30;  // seconds
    bool operator==(const HTTPRequest&) const = default;

    // The value of the first header with this name (ASCII case ignored), or none.
    const std::string* header(std::string_view name) const;
};

struct HTTPResponse {
    std::string body;
    int64_t status = 0;
    bool operator==(const HTTPResponse&) const = default;
};

class AIHTTP {
public:
    virtual ~AIHTTP() = default;
    // Blocks until the answer has arrived or the request's timeout passed; throws
    // AIFailure::unreachable when the request cannot be delivered.
    virtual HTTPResponse send(const HTTPRequest& request) = 0;
};

}  // namespace tavrin
