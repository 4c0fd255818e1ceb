#pragma once
// Atomic replacement of whole files: a reader never sees half a file.
#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin::AtomicFile {

// Who may read the file once it is in place.
enum class Access {
    standard,   // 0644 less the umask
    ownerOnly,  // 0600: secrets and notes
};

// Writes `bytes` to a temporary file in the same folder, flushes it to disk and renames
// it over `path`. The folder must exist. On failure the temporary file is removed, the
// earlier file (if any) is left whole, and std::filesystem::filesystem_error is thrown.
// The first write into a folder in a process also removes the temporary files of this kind,
// older than staleTemporaryAge, that a killed writer left there.
void write(const std::filesystem::path& path, std::string_view bytes, Access access = Access::standard);

// How old a leftover temporary file must be before a later writer removes it.
inline constexpr std::chrono::seconds staleTemporaryAge{60};

// Creates `folder` and its missing parents. With ownerOnly, a folder it creates gets mode
// 0700; a folder that already exists keeps its mode. Throws std::filesystem::filesystem_error.
void createFolders(const std::filesystem::path& folder, Access access = Access::standard);

// Reads a whole file with plain reads, no lock taken; since the files are replaced by rename,
// an open file is one version whole. Throws std::filesystem::filesystem_error when it cannot be read.
std::string readPlain(const std::filesystem::path& path);

}  // namespace tavrin::AtomicFile
