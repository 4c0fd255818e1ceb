#pragma once
// A key as found: its text, how it is sent, and where it came from.
#include <string>

namespace tavrin {

struct AICredential {
    std::string value;    // exactly as found
    bool bearer = false;  // "Authorization: Bearer …" when true, else "x-api-key"
    std::string source;   // "environment <VARIABLE>", "keychain" or "ant sign-in"
    bool operator==(const AICredential&) const = default;
};

}  // namespace tavrin
