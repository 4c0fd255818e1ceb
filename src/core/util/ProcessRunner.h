#pragma once
// Starts outside programs with an argument list, never through a shell.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::ProcessRunner {

struct Result {
    int status = 0;      // exit status; 128 + signal number when the child was killed
    std::string output;  // last `keptBytes` of standard output and error, as valid UTF-8
    bool operator==(const Result&) const = default;
};

inline constexpr size_t keptBytes = 2000;

// Runs `program` with `arguments` (argv[0] is the program's path) in this process's
// environment plus `extraEnvironment` (whose entries replace inherited ones). Standard
// input is `input` written through a pipe and then closed, or the null device when
// absent. Standard output and error share one pipe, read to its end before the wait.
// The child starts in `workingFolder` when given, else in this process's working folder.
// Blocks until the child has ended; there is no time limit. Throws std::system_error
// only when the program cannot be started (a missing working folder included).
Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
           const std::optional<std::string>& input = std::nullopt,
           const std::map<std::string, std::string>& extraEnvironment = {},
           const std::optional<std::filesystem::path>& workingFolder = std::nullopt);

// Keeps the last `keptBytes` bytes and decodes them as UTF-8 (a character cut at the
// start becomes replacement characters).
std::string lastBytesAsText(const std::string& output);

}  // namespace tavrin::ProcessRunner
