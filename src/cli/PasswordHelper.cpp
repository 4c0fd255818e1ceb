/*
 * Builds the reply to ssh's password prompt from environment variables read through a replaceable
 * lookup.
 */
#include "cli/PasswordHelper.h"

#include "core/sources/DeviceLink.h"

#include <cstdlib>

namespace tavrin::cli {

std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // getenv gives null for an unset name, and building a string from null is undefined.
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> passwordHelperAnswer(const Environment& environment) {
    auto secret = environment(DeviceLink::secretVariable);
    if (!secret || !environment("SSH_ASKPASS_REQUIRE")) return std::nullopt;
    return *secret + "\n";
}

}  // namespace tavrin::cli
