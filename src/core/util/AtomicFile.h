#pragma once
// Atomic replacement of whole files: a reader never sees half a file.
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tavrin::AtomicFile {

// Who may read the file once it is in place.
enum class Access {
    standard,   // 0644 less the umask
    ownerOnly,  // 0600: secrets and notes
};

// Writes `bytes` to a temporary file in the same folder, flushes it to disk and renames
// it over `path`. The folder must exist. On failure the temporary file is removed, the
// earlier file (if any) is left whole, and std::filesystem::filesystem_error is thrown.
void write(const std::filesystem::path& path, std::string_view bytes, Access access = Access::standard);

// Creates `folder` and its missing parents. With ownerOnly, the folder itself gets mode
// 0700 (also when it already exists). Throws std::filesystem::filesystem_error.
void createFolders(const std::filesystem::path& folder, Access access = Access::standard);

// Reads a whole file with plain reads, no lock taken; since the files are replaced by rename,
// an open file is one version whole. Throws std::filesystem::filesystem_error when it cannot be read.
std::string readPlain(const std::filesystem::path& path);

}  // namespace tavrin::AtomicFile
