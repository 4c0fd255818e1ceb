#include "core/util/AtomicFile.h"
#include "core/util/Descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>

namespace tavrin::AtomicFile {
namespace fs = std::filesystem;

namespace {

constexpr size_t suffixLength = 12;
constexpr const char* temporaryMark = ".tmp-";

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::string randomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdef";
    std::string suffix(suffixLength, '0');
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
        tempPath = path.parent_path() / ("." + path.filename().string() + temporaryMark + randomSuffix());
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) fail("cannot create temporary file", tempPath, errno);
    }
    fail("cannot create temporary file", path, EEXIST);
}

// Whether `name` is one of our temporary files: "." + file name + ".tmp-" + 12 hex digits.
bool isTemporaryName(std::string_view name) {
    const size_t mark = std::string_view(temporaryMark).size();
    if (name.size() < 1 + mark + suffixLength || name.front() != '.') return false;
    const auto suffix = name.substr(name.size() - suffixLength);
    if (name.substr(name.size() - suffixLength - mark, mark) != temporaryMark) return false;
    return suffix.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A process killed between creating its temporary file and renaming it leaves the file
// behind, possibly holding a secret. The next writer of the folder removes such leftovers once
// they are old enough that no live writer can still be filling them.
void removeStaleTemporaries(const fs::path& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name)) continue;
        struct stat info {};
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (now - modified > staleTemporaryAge) ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// Leftovers are looked for once per folder and process: a folder of many files written one
// after another (the index of a large library) is not listed again for every file.
bool firstWriteInFolder(const fs::path& folder) {
    static std::mutex lock;
    static std::set<fs::path> seen;
    std::lock_guard guard(lock);
    return seen.insert(folder).second;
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
    if (firstWriteInFolder(path.parent_path())) removeStaleTemporaries(path.parent_path());
}

void createFolders(const fs::path& folder, Access access) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;  // a folder that is there keeps its mode
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        fs::create_directories(folder.parent_path(), ec);
        if (ec) throw fs::filesystem_error("cannot create folder", folder.parent_path(), ec);
    }
    const mode_t mode = access == Access::ownerOnly ? 0700 : 0777;
    if (::mkdir(folder.c_str(), mode) != 0) {
        if (errno == EEXIST && fs::is_directory(folder, ec)) return;  // made by someone else meanwhile
        fail("cannot create folder", folder, errno);
    }
    // The creation mode is filtered by the umask; a folder we made for secrets is exactly 0700.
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
