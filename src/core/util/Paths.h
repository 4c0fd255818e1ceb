#pragma once
// File-system paths the way users write them.
#include <filesystem>
#include <string_view>

namespace tavrin::Paths {

// The user's home folder: $HOME when set and not empty, else the password database entry.
std::filesystem::path userHome();

// Expands a leading "~" or "~/" to the user's home folder, as a shell would, without one.
// Any other text (including "~user") is taken as it stands.
std::filesystem::path expandTilde(std::string_view text);

// Whether the real location of `path` (every symbolic link resolved) is `folder`'s real
// location or lies below it. False when either cannot be resolved (missing, a broken link).
bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace tavrin::Paths
