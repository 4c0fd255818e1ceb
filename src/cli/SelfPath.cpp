/*
 * Finds the program's own path from the kernel's link first and from argument zero only when that
 * fails.
 */
#include "cli/SelfPath.h"

#include <filesystem>
#include <system_error>

namespace tavrin::cli {

std::string selfPath(const std::string& argumentZero) {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && executable.is_absolute()) return executable.string();
    // weakly_canonical accepts a path whose last parts do not exist.
    auto fromArgument = std::filesystem::weakly_canonical(std::filesystem::absolute(argumentZero, error), error);
    return fromArgument.lexically_normal().string();
}

}  // namespace tavrin::cli
