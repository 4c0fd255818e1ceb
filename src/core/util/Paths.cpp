/*
 * Finds the home folder, expands a leading tilde and tests whether one path lies below another.
 */
#include "core/util/Paths.h"

#include <pwd.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tavrin::Paths {

std::filesystem::path userHome() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

std::filesystem::path expandTilde(std::string_view text) {
    if (text == "~") return userHome();
    // Dropping the slash too keeps the rest relative: "~/docs" appends "docs", whereas appending
    // "/docs" would replace the home folder.
    if (text.size() >= 2 && text[0] == '~' && text[1] == '/') return userHome() / std::string(text.substr(2));
    return std::filesystem::path(std::string(text));
}

bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code error;
    auto real = std::filesystem::canonical(path, error);
    if (error) return false;
    auto realFolder = std::filesystem::canonical(folder, error);
    if (error) return false;
    // Compares whole path components, so /data/inbox is not inside /data/in although the text
    // begins alike.
    auto [folderEnd, pathPos] = std::mismatch(realFolder.begin(), realFolder.end(), real.begin(), real.end());
    return folderEnd == realFolder.end();
}

}  // namespace tavrin::Paths
