/*
 * Takes a service URL apart with libcurl's URL parser, accepts only http and https, and prepares a
 * form for messages without user name and password. parse strips the brackets of an IPv6 host,
 * which loopback relies on. redacted works on plain text, so it also serves addresses that parse
 * rejects.
 */
#include "core/ai/ServiceAddress.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace tavrin {
namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    // libcurl reports an absent user name or password as an error, so an empty result covers both
    // a missing part and a failure.
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string result(text);
    curl_free(text);
    return result;
}

}  // namespace

bool ServiceAddress::loopback() const {
    std::string name = host;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "localhost" || name.ends_with(".localhost")) return true;
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

std::optional<ServiceAddress> ServiceAddress::parse(std::string_view text) {
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url) return std::nullopt;
    const std::string copy(text);
    // No guessing of a scheme and no blanks: the address must already be a whole URL.
    if (copy.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    if (!scheme || !host || (*scheme != "http" && *scheme != "https")) return std::nullopt;
    // Without credentials the address is shown exactly as given; with them it is rebuilt after
    // both parts are cleared, and redacted steps in if rebuilding fails.
    std::optional<std::string> shown = copy;
    if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD)) {
        curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
        curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
        shown = part(url.get(), CURLUPART_URL);
    }
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
    return ServiceAddress{std::move(*scheme), std::move(*host), shown ? std::move(*shown) : redacted(text)};
}

std::string ServiceAddress::redacted(std::string_view url) {
    const auto start = url.find("://");
    const size_t from = start == std::string_view::npos ? 0 : start + 3;
    const auto end = url.find_first_of("/?#", from);
    const auto authority = url.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    // The last "@" before the path, query or fragment ends the credentials: "a:b@c@host/x@y" gives
    // "host/x@y", and the "@" in the path stays.
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, from)) + std::string(url.substr(from + at + 1));
}

}  // namespace tavrin
