// One complete sync: the source's copy, the last-sync stamp, recognition of what changed, the
// export when an export folder is set.
#include "core/notes/NoteService.h"
#include "core/sources/LibrarySync.h"
#include "core/util/AtomicFile.h"
#include "core/util/FileLock.h"

#include <array>
#include <charconv>
#include <chrono>

namespace tavrin {

std::filesystem::path NoteService::syncLockFile() const {
    const auto home = index_.directory().parent_path();
    return (home.empty() ? std::filesystem::path(".") : home) / "sync.lock";
}

std::string NoteService::lastSyncText(Date time) {
    // Whole seconds and the fraction apart: the nanosecond count itself does not fit a double
    // exactly, and its rounding would show as a trailing digit.
    const auto since = time.time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(since);
    const double seconds = static_cast<double>(whole.count()) + std::chrono::duration<double>(since - whole).count();
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds, std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

// The copy writes into the library folder that every sync of this home shares; a second copy
// running at the same time (rsync's deletions, the cloud mirror's clean-up) would fight over
// the same files, so copies take turns.
void NoteService::runSource() {
    const auto lockFile = syncLockFile();
    AtomicFile::createFolders(lockFile.parent_path());
    FileLock turn(lockFile, options_.syncWaiting);
    librarySync_->run();
}

void NoteService::stampLastSync() const {
    try {
        const auto folder = index_.directory();
        AtomicFile::createFolders(folder);
        AtomicFile::write(folder / "last-sync", lastSyncText(now()));
    } catch (const std::exception&) {
        // The stamp only informs the status; a sync whose copy succeeded is not failed by it.
    }
}

SyncReport NoteService::sync(const Progress& progress) {
    if (!librarySync_) throw Failure::noSync();
    runSource();
    stampLastSync();

    SyncReport report;
    report.index = indexAll(progress);

    if (aiOnSync_ && aiOnSync_->onSync && corrector_)
        report.ai =
            autoCorrect(std::nullopt, std::nullopt, aiOnSync_->onSyncDays, aiOnSync_->scope == AISettings::Scope::all);

    if (exportTarget_) report.exportReport = exportNotes(*exportTarget_, exportPDF_);

    report.notebooks = static_cast<int64_t>(library_.scan().size());
    return report;
}

}  // namespace tavrin
