#pragma once
// Writing to raw file descriptors.
#include <string_view>

namespace tavrin::Descriptor {

// Writes every byte, retrying after signals and short writes. False on the first real
// failure (errno tells which); what was written before it stays written.
bool writeAll(int fd, std::string_view bytes);

}  // namespace tavrin::Descriptor
