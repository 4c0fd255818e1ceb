/*
 * Reads a file into a string after opening it without blocking. The type and size checks use fstat
 * on the open descriptor, so they concern the very file that is then read, even if the path is
 * replaced meanwhile. Refusals leave through fail as a filesystem_error holding an errno value,
 * which isTooLarge later examines.
 */
#include "core/util/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace tavrin::RegularFile {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Closes the descriptor on return and on the throws out of read alike.
struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

}  // namespace

std::string read(const fs::path& path, uintmax_t limit) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) fail("cannot open file", path, errno);
    struct stat attributes {};
    if (::fstat(file.fd, &attributes) != 0) fail("cannot read file", path, errno);
    if (!S_ISREG(attributes.st_mode)) fail("not a regular file", path, EINVAL);
    if (static_cast<uintmax_t>(attributes.st_size) > limit) fail("file too large", path, EFBIG);

    // One read for the size fstat gave and one that sees the end; a file that grows meanwhile
    // is still read to its end, within the bound.
    std::string bytes(static_cast<size_t>(attributes.st_size) + 1, '\0');
    size_t filled = 0;
    for (;;) {
        // A full buffer does not prove the end was reached, so it grows, up to limit + 1. With
        // limit 100 and 60 bytes at fstat, the sizes are 61, then 101; filling all 101 proves the
        // file is too large.
        if (filled == bytes.size()) {
            if (bytes.size() > limit) fail("file too large", path, EFBIG);
            bytes.resize(std::min<uintmax_t>(bytes.size() * 2, limit + 1));
        }
        ssize_t n = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read file", path, errno);
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    if (filled > limit) fail("file too large", path, EFBIG);
    bytes.resize(filled);
    return bytes;
}

bool isTooLarge(const fs::filesystem_error& error) {
    return error.code() == std::errc::file_too_large;
}

}  // namespace tavrin::RegularFile
