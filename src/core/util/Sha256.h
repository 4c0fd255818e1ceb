#pragma once
// Content identity: SHA-256 as 64 lower-case hexadecimal digits.
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin::Sha256 {

std::string hex(std::string_view bytes);

// Hashes a file as it is read. Throws std::filesystem::filesystem_error when it cannot be read
// or is no regular file (a FIFO or device is never waited on).
std::string hexOfFile(const std::filesystem::path& path);

}  // namespace tavrin::Sha256
