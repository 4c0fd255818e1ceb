/*
 * Sends one HTTP request through a fresh libcurl handle and returns the body and status, whatever
 * the status is. send checks the URL first and then sets the options; during the transfer curl
 * calls collect, which gathers the body in a Received up to the size limit. Delivery failures
 * become AIFailure::unreachable, showing the address without user name and password. The header
 * lookup of HTTPRequest is defined here too.
 */
#include "core/ai/CurlHTTP.h"

#include "core/ai/AIFailure.h"
#include "core/ai/ServiceAddress.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tavrin {
namespace {

struct Received {
    std::string body;
    bool tooLarge = false;
};

size_t collect(char* data, size_t size, size_t count, void* target) {
    auto& received = *static_cast<Received*>(target);
    const size_t bytes = size * count;
    // A body of exactly 33554432 bytes (32 MiB) passes, one byte more does not. Returning fewer
    // bytes than were offered makes curl abort the transfer.
    if (received.body.size() + bytes > CurlHTTP::maxBody) {
        received.tooLarge = true;
        return 0;  // ends the transfer
    }
    received.body.append(data, bytes);
    return bytes;
}

struct EasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// The pointer refers into this request's headers, so changing that list can invalidate it.
const std::string* HTTPRequest::header(std::string_view name) const {
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    for (const auto& [key, value] : headers)
        if (same(key, name)) return &value;
    return nullptr;
}

HTTPResponse CurlHTTP::send(const HTTPRequest& request) {
    initialiseOnce();
    const auto address = ServiceAddress::parse(request.url);
    const std::string shown = address ? address->shown : ServiceAddress::redacted(request.url);
    if (!address) throw AIFailure::unreachable(shown, "the address is not a valid URL");

    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy) throw AIFailure::unreachable(shown, "the HTTP client could not start");
    CURL* handle = easy.get();
    std::unique_ptr<curl_slist, ListFree> headers;
    // curl_slist_append returns the head of the list, so the old pointer is released into the call
    // and the result is owned again.
    for (const auto& [name, value] : request.headers)
        headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));
    // Without it curl adds "Expect: 100-continue" to larger bodies and waits for an answer first.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    Received received;
    char reason[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // Without this, libcurl may use signals for name-lookup timeouts, which is dangerous when
    // several threads run.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A redirect comes back as an ordinary 3xx answer, so the request's headers and body go to no
    // second address.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout * 1000));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, reason);
    if (request.method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        // curl keeps only a pointer to the body, which the caller's request holds for the whole
        // blocking call. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode result = curl_easy_perform(handle);
    // Must come before the general check: the abort in collect also makes the result an error,
    // which would otherwise be reported as unreachable.
    if (received.tooLarge)
        throw AIFailure::unreadableAnswer("the answer is larger than " + std::to_string(maxBody >> 20) + " MiB");
    if (result != CURLE_OK)
        throw AIFailure::unreachable(shown, reason[0] ? std::string(reason) : std::string(curl_easy_strerror(result)));
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return HTTPResponse{std::move(received.body), status};
}

}  // namespace tavrin
