/*
 * Finds the notebooks under one root. The walk treats a folder either as a store, read whole by
 * XochitlStore, or as a plain folder whose subfolders and archives are taken in turn. An archive
 * is unpacked into a cache folder keyed by its path and then read as a store of its own. A stamp
 * of modification time and size, kept as .stamp or .failed, lets later scans skip that work.
 * Sorting happens once, after the walk.
 */
#include "core/library/Library.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <algorithm>
#include <array>
#include <charconv>

#include "core/library/XochitlStore.h"
#include "core/library/ZipDirectory.h"
#include "core/util/AtomicFile.h"
#include "core/util/FileNameOrder.h"
#include "core/util/Paths.h"
#include "core/util/ProcessRunner.h"
#include "core/util/Sha256.h"

namespace tavrin {
namespace fs = std::filesystem;

namespace {

const fs::path unzipProgram = "/usr/bin/unzip";

// Absolute, with "." and ".." resolved and no trailing separator.
fs::path standardized(const fs::path& path) {
    // lexically_normal keeps a trailing separator as an empty file name; dropping it turns "/a/b/"
    // into "/a/b", so both spellings compare equal and give one cache key. "/" is its own parent
    // and stays as it is.
    auto normal = fs::absolute(path).lexically_normal();
    if (normal.has_parent_path() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

bool isHidden(const fs::path& entry) {
    return entry.filename().string().starts_with(".");
}

bool isArchive(const fs::path& entry) {
    std::string extension = entry.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return extension == ".rmdoc" || extension == ".zip";
}

// Symbolic links may lead anywhere, so none is kept among an archive's unpacked files.
void removeLinks(const fs::path& folder) {
    // Collected first and removed afterwards, so the tree does not change under the running
    // iterator, which itself does not descend into linked folders.
    std::vector<fs::path> links;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_symlink(error)) links.push_back(it->path());
    for (const auto& link : links) fs::remove(link, error);
}

bool readsAs(const fs::path& file, const std::string& text) {
    try {
        return AtomicFile::readPlain(file) == text;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

// Bytes an unprivileged writer may still put on the file system holding `folder`.
uint64_t freeSpace(const fs::path& folder) {
    struct statvfs figures {};
    // A failure counts as no space, so an archive that declares even one byte is then rejected.
    if (::statvfs(folder.c_str(), &figures) != 0) return 0;
    return static_cast<uint64_t>(figures.f_bavail) * figures.f_frsize;
}

}  // namespace

Library::Library(fs::path root, fs::path cache) : root(standardized(root)), cache(std::move(cache)) {}

std::string Library::stampText(double modifiedSeconds, uintmax_t size) {
    std::array<char, 64> buffer{};
    auto end =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), modifiedSeconds, std::chars_format::fixed).ptr;
    std::string text(buffer.data(), end);
    // Whole seconds come out of to_chars without a point: 1718123456 and 48213 bytes give
    // "1718123456.0-48213".
    if (text.find('.') == std::string::npos) text += ".0";
    return text + "-" + std::to_string(size);
}

fs::path Library::cacheFolder(const fs::path& archive) const {
    // The key depends on the path, not the contents, so a changed archive comes back to the same
    // folder and replaces what is there.
    std::string key = Sha256::hex(standardized(archive).string()).substr(0, 24);
    return cache / "archives" / key;
}

std::optional<fs::path> Library::unpack(const fs::path& archive) const {
    struct stat attributes {};
    if (::stat(archive.c_str(), &attributes) != 0)
        throw fs::filesystem_error("cannot read the archive's attributes", archive,
                                   std::error_code(errno, std::generic_category()));
    // unzip would block on a FIFO and read a device without end.
    if (!S_ISREG(attributes.st_mode)) return std::nullopt;
    double modified =
        static_cast<double>(attributes.st_mtim.tv_sec) + static_cast<double>(attributes.st_mtim.tv_nsec) / 1e9;
    const std::string stamp = stampText(modified, static_cast<uintmax_t>(attributes.st_size));
    const fs::path folder = cacheFolder(archive);
    const fs::path stampFile = folder / ".stamp";
    const fs::path failedFile = folder / ".failed";

    // Both markers hold the stamp they were written for, so a changed time or size makes either
    // one stale and leads to a new attempt.
    if (readsAs(stampFile, stamp)) return folder;
    if (readsAs(failedFile, stamp)) return std::nullopt;

    // The unpacked pages are the user's notes: only the owner may look into them.
    const auto emptyFolder = [&] {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        AtomicFile::createFolders(folder, AtomicFile::Access::ownerOnly);
    };
    // Kept until the archive changes, so a bad archive is not unpacked at every scan.
    const auto rejected = [&]() -> std::optional<fs::path> {
        emptyFolder();
        AtomicFile::write(failedFile, stamp);
        return std::nullopt;
    };
    // Clears what an earlier version of the archive or an interrupted run left; the folder must
    // also exist before freeSpace() can ask about its file system.
    emptyFolder();
    const auto declared = ZipDirectory::declaredUnpackedSize(archive);
    if (!declared || *declared > maxUnpackedSize || *declared > freeSpace(folder)) return rejected();
    // -o overwrites without asking, as a question would leave unzip waiting for an answer.
    auto result = ProcessRunner::run(unzipProgram, {"-q", "-o", archive.string(), "-d", folder.string()});
    // Status 1 means unzip finished with warnings only; everything it could unpack is there.
    if (result.status != 0 && result.status != 1) return rejected();
    removeLinks(folder);
    // Written last: a run that stops earlier has not stamped the folder, so the next call empties
    // it and starts again.
    AtomicFile::write(stampFile, stamp);
    return folder;
}

void Library::walk(const fs::path& folder, const std::vector<std::string>& relative,
                   std::vector<Notebook>& into) const {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error))
        if (!isHidden(it->path())) entries.push_back(*it);
    // A folder that cannot be listed to its end adds nothing; that covers a missing root too.
    if (error) return;

    // One .metadata file makes the whole folder a store, and its subfolders are not walked. With
    // `root` as the boundary, its links may lead elsewhere within the library.
    if (std::any_of(entries.begin(), entries.end(),
                    [](const fs::directory_entry& e) { return e.path().extension() == ".metadata"; })) {
        auto notebooks = XochitlStore(folder, root).notebooks();
        into.insert(into.end(), std::make_move_iterator(notebooks.begin()), std::make_move_iterator(notebooks.end()));
        return;
    }

    const fs::path standardCache = standardized(cache);
    for (const auto& entry : entries) {
        const fs::path& path = entry.path();
        // The cache may lie inside the library; walking it would list unpacked archives a second
        // time.
        if (standardized(path) == standardCache) continue;
        // An entry whose kind cannot be read counts as a file.
        std::error_code statusError;
        auto linkStatus = entry.symlink_status(statusError);
        if (statusError) {
        } else if (fs::is_symlink(linkStatus)) {
            // A linked folder is never walked (it could loop); a linked file is read only
            // when it stays inside the library.
            if (entry.is_directory(statusError) || !Paths::liesInside(path, root)) continue;
        } else if (fs::is_directory(linkStatus)) {
            auto inner = relative;
            inner.push_back(path.filename().string());
            walk(path, inner, into);
            continue;
        }
        if (!isArchive(path)) continue;
        auto unpacked = unpack(path);
        if (!unpacked) continue;
        auto notebooks = XochitlStore(*unpacked).notebooks();
        if (notebooks.empty()) continue;
        // Only the first notebook counts, the one with the lowest id, as notebooks() returns them
        // in id order. Its folder becomes the archive's own place: {"Work", "2024"} gives
        // "/Work/2024", an empty list "/".
        Notebook notebook = std::move(notebooks.front());
        notebook.folder = "/";
        for (size_t i = 0; i < relative.size(); ++i) notebook.folder += (i ? "/" : "") + relative[i];
        into.push_back(std::move(notebook));
    }
}

std::vector<Notebook> Library::scan() const {
    std::vector<Notebook> notebooks;
    walk(root, {}, notebooks);
    FileNameOrder order;
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(notebooks.size());
    // Each path is built once and sorted with its index, so the notebooks move only at the end;
    // equal paths keep the order of the walk.
    for (size_t i = 0; i < notebooks.size(); ++i) keys.emplace_back(notebooks[i].path(), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) { return order(a.first, b.first); });
    std::vector<Notebook> sorted;
    sorted.reserve(notebooks.size());
    for (const auto& key : keys) sorted.push_back(std::move(notebooks[key.second]));
    return sorted;
}

}  // namespace tavrin
