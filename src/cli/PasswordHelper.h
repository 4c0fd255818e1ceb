#pragma once
// The program's answer when ssh starts it as its password helper.
#include <functional>
#include <optional>
#include <string>

namespace tavrin::cli {

// Looks up an environment variable; absent when it is not set (set but empty gives "").
using Environment = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> processEnvironment(const char* name);

// The bytes to print (the secret and a line end) when both TAVRIN_ASKPASS_SECRET and
// SSH_ASKPASS_REQUIRE are set, whatever their values; absent otherwise.
std::optional<std::string> passwordHelperAnswer(const Environment& environment = processEnvironment);

}  // namespace tavrin::cli
