#pragma once
// Reading from and writing to raw file descriptors.
#include <functional>
#include <string_view>

namespace tavrin::Descriptor {

// Writes every byte, retrying after signals and short writes. False on the first real
// failure (errno tells which); what was written before it stays written.
bool writeAll(int fd, std::string_view bytes);

// Reads to the end, handing each chunk to `take` as it arrives, retrying after signals.
// False on the first real failure (errno tells which); the chunks before it were handed over.
bool readAll(int fd, const std::function<void(std::string_view chunk)>& take);

}  // namespace tavrin::Descriptor
