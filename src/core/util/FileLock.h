#pragma once
// An exclusive advisory lock on a file (flock), held while the object lives. It works between
// processes and between threads of one process alike, and the system drops it when the
// holder dies, so a crashed run never leaves a stale lock behind.
#include <filesystem>
#include <functional>
#include <optional>

namespace tavrin {

class FileLock {
public:
    // Takes the lock on `file` (created, owner-only, when missing), waiting for its holder to
    // let go; `onWait` is called once first when someone holds it. Throws
    // std::filesystem::filesystem_error when the file cannot be opened or locked.
    explicit FileLock(const std::filesystem::path& file, const std::function<void()>& onWait = {});
    // The lock when it is free right now, else absent. Throws as the constructor does.
    static std::optional<FileLock> tryLock(const std::filesystem::path& file);

    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    FileLock() = default;
    int fd_ = -1;
};

}  // namespace tavrin
