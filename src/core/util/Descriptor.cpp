/*
 * Repeats write and read until all bytes are moved or a call fails, and leaves closing the
 * descriptor to the caller.
 */
#include "core/util/Descriptor.h"

#include <unistd.h>
#include <cerrno>

namespace tavrin::Descriptor {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool readAll(int fd, const std::function<void(std::string_view chunk)>& take) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        // The chunk points into `buffer`, which the next read overwrites, so `take` must copy
        // whatever it wants to keep.
        take(std::string_view(buffer, static_cast<size_t>(n)));
    }
}

}  // namespace tavrin::Descriptor
