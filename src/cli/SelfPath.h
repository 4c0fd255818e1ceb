#pragma once
// Where the running program lies, as handed to ssh and shown to MCP clients.
#include <string>

namespace tavrin::cli {

// The kernel's record of the running executable (/proc/self/exe), every link resolved; when
// that cannot be read, `argumentZero` taken against the current folder and resolved.
// Computed on each call.
std::string selfPath(const std::string& argumentZero);

}  // namespace tavrin::cli
