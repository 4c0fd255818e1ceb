#pragma once
// What a zip archive's central directory declares, read without unpacking anything.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tavrin::ZipDirectory {

// The sum of the unpacked sizes that the archive's central directory declares for its
// entries (ZIP64 sizes included; the sum saturates at UINT64_MAX), or absent when no central
// directory can be found or read.
std::optional<uint64_t> declaredUnpackedSize(const std::filesystem::path& archive);

}  // namespace tavrin::ZipDirectory
