#pragma once
// `device connect|status [--host IP] [--password-stdin]`: pairing with the tablet over its
// USB network and checking that pairing; `cloud pair <code>`: pairing rmapi with the cloud.
#include "cli/Program.h"

#include <functional>
#include <optional>
#include <string>

namespace tavrin::cli {

int runDevice(Run& run);
int runCloud(Run& run);

// The tablet's root password: one line of standard input without its line end when
// `fromStandardInput`, else asked for on the terminal without echo. Absent when no line or
// no answer comes; the password is not trimmed.
std::optional<std::string> readTabletPassword(bool fromStandardInput);

}  // namespace tavrin::cli
