#pragma once
// The library: every notebook found under one folder, with archives unpacked into a cache.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/library/Notebook.h"

namespace tavrin {

struct Library {
    // `root` is stored absolute with "." and ".." resolved; `cache` is kept as given.
    Library(std::filesystem::path root, std::filesystem::path cache);

    std::filesystem::path root;   // the library folder
    std::filesystem::path cache;  // the folder for unpacked archives (home/"cache")

    // Walks `root` afresh and returns every notebook, sorted by path in the localized
    // standard file-name order (stable). A missing or unlistable root gives an empty list.
    // Throws the file-system or process error of a store read, an archive's attributes,
    // the cache or unzip; nothing partial is returned. Symbolic links to folders are never
    // followed, and no file is read through a link that leads outside the library.
    std::vector<Notebook> scan() const;

    // Most bytes an archive may declare to unpack to, far above any notebook.
    static constexpr uint64_t maxUnpackedSize = uint64_t{2} << 30;

    // The folder holding the unpacked contents of `archive` (unpacking it with
    // /usr/bin/unzip when its stamp is missing or stale), or absent when it is no regular
    // file, or when it was rejected: its central directory cannot be read or declares more
    // than maxUnpackedSize bytes or more than the cache's file system has free (checked
    // before unpacking), or unzip fails. A rejection is remembered in the cache folder's
    // ".failed" (the stamp text), so the archive is not tried again until it changes.
    std::optional<std::filesystem::path> unpack(const std::filesystem::path& archive) const;

    // cache/"archives"/<24 hex digits of the SHA-256 of the archive's path>.
    std::filesystem::path cacheFolder(const std::filesystem::path& archive) const;

    // "1718123456.25-48213": modification time in seconds (shortest form, always with a
    // fractional part), "-", size in bytes.
    static std::string stampText(double modifiedSeconds, uintmax_t size);

    bool operator==(const Library&) const = default;

private:
    void walk(const std::filesystem::path& folder, const std::vector<std::string>& relative,
              std::vector<Notebook>& into) const;
};

}  // namespace tavrin
