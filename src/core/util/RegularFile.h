#pragma once
// Reading files that someone else placed: only regular files, never blocking, with a size bound.
#include <cstdint>
#include <filesystem>
#include <string>

namespace tavrin::RegularFile {

// Reads `path` (links followed) whole. It is opened non-blocking and checked with fstat, so a
// FIFO, socket or device is never waited on. Throws std::filesystem::filesystem_error when it
// cannot be opened or read, with errc::invalid_argument when it is no regular file and
// errc::file_too_large, before any byte is read, when it holds more than `limit` bytes.
std::string read(const std::filesystem::path& path, uintmax_t limit);

// Whether `error` is the size refusal of read().
bool isTooLarge(const std::filesystem::filesystem_error& error);

}  // namespace tavrin::RegularFile
