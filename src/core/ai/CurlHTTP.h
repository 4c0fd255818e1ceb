#pragma once
// The real HTTP client over libcurl: one easy handle per request, http and https only, no
// redirects, TLS verification on, loopback never through a proxy, answers capped in size.
#include "core/ai/AIHTTP.h"

#include <cstddef>

namespace tavrin {

class CurlHTTP : public AIHTTP {
public:
    // The largest answer body read; a larger one fails with AIFailure::unreadableAnswer.
    static constexpr size_t maxBody = 32u << 20;

    HTTPResponse send(const HTTPRequest& request) override;
};

}  // namespace tavrin
