#include "core/util/AtomicFile.h"
#include "core/util/Descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavrin::AtomicFile {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::string randomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdef";
    std::string suffix(12, '0');
    auto bits = generator();
    for (auto& c : suffix) {
        c = digits[bits & 15];
        bits >>= 4;
    }
    return suffix;
}

// Opens a fresh temporary file beside `path`; returns its descriptor and fills `tempPath`.
int openTemporary(const fs::path& path, mode_t mode, fs::path& tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = path.parent_path() / ("." + path.filename().string() + ".tmp-" + randomSuffix());
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) fail("cannot create temporary file", tempPath, errno);
    }
    fail("cannot create temporary file", path, EEXIST);
}

void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

void write(const fs::path& path, std::string_view bytes, Access access) {
    const mode_t mode = access == Access::ownerOnly ? 0600 : 0644;
    fs::path tempPath;
    int fd = openTemporary(path, mode, tempPath);
    int error = 0;
    if (!Descriptor::writeAll(fd, bytes)) error = errno;
    // The creation mode is filtered by the umask; an owner-only file must be exactly 0600.
    if (!error && access == Access::ownerOnly && ::fchmod(fd, 0600) != 0) error = errno;
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(tempPath.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(tempPath.c_str());
        fail("cannot write file", path, error);
    }
    syncFolder(path.parent_path());
}

void createFolders(const fs::path& folder, Access access) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw fs::filesystem_error("cannot create folder", folder, ec);
    if (access == Access::ownerOnly && ::chmod(folder.c_str(), 0700) != 0)
        fail("cannot set folder permissions", folder, errno);
}

std::string readPlain(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open file", path, errno);
    std::string bytes;
    bool whole = false;
    try {
        whole = Descriptor::readAll(fd, [&](std::string_view chunk) { bytes.append(chunk); });
    } catch (...) {  // out of memory: the descriptor is closed all the same
        ::close(fd);
        throw;
    }
    const int error = errno;
    ::close(fd);
    if (!whole) fail("cannot read file", path, error);
    return bytes;
}

}  // namespace tavrin::AtomicFile
