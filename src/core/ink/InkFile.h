#pragma once
// Reading a page's ink file from the library, bounded so that no file can exhaust memory.
#include <cstdint>
#include <filesystem>
#include <string>

namespace tavrin::InkFile {

// Far above any real page (a full page of dense writing is well under 5 MiB).
inline constexpr uintmax_t maxSize = uintmax_t{64} << 20;

// The file's bytes. A file above maxSize is refused as a damaged page,
// LinesFile::ParseError::malformed, before any byte is read; one that is no regular file or
// cannot be read throws the file system's error.
std::string read(const std::filesystem::path& path);

}  // namespace tavrin::InkFile
