#include "core/export/Exporter.h"

#include "core/util/AtomicFile.h"
#include "core/util/FileLock.h"
#include "core/util/Json.h"
#include "core/util/ParallelWork.h"
#include "core/util/RecordJson.h"
#include "core/util/Sha256.h"
#include "core/util/Unicode.h"

#include <algorithm>
#include <optional>
#include <set>
#include <thread>

namespace tavrin {
namespace fs = std::filesystem;
namespace {

// Whether some part of `relative` below `target` is a symbolic link (or a component that
// should be a folder is something else): then reading, writing or deleting there could reach
// outside the export folder.
bool leadsThroughLink(const fs::path& target, const std::string& relative) {
    fs::path current = target;
    const fs::path parts(relative);
    for (const auto& part : parts) {
        current /= part;
        std::error_code error;
        const auto status = fs::symlink_status(current, error);
        if (error || status.type() == fs::file_type::not_found) return false;  // nothing further exists
        if (status.type() == fs::file_type::symlink) return true;
    }
    return false;
}

bool usable(const fs::path& target, const std::string& path) {
    return Exporter::plainRelativePath(path) && !leadsThroughLink(target, path);
}

// The bytes of a regular file; absent when it is missing or cannot be read whole.
std::optional<std::string> readRegular(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error))) return std::nullopt;
    try {
        return AtomicFile::readPlain(file);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

// The SHA-256 of every wanted file on disk that can be read whole, read side by side: the
// second run of an unchanged export is mostly this.
std::vector<std::optional<std::string>> hashesOnDisk(const fs::path& target, const std::vector<ExportItem>& items) {
    std::vector<std::optional<std::string>> hashes(items.size());
    const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    ParallelWork::forEach(items.size(), workers, [&](size_t i, size_t) {
        if (!usable(target, items[i].path)) return;
        if (auto bytes = readRegular(target / items[i].path)) hashes[i] = Exporter::sha(*bytes);
    });
    return hashes;
}

void sortForReport(std::vector<std::string>& paths) {
    std::stable_sort(paths.begin(), paths.end(),
                     [](const std::string& a, const std::string& b) { return Unicode::nfc(a) < Unicode::nfc(b); });
}

}  // namespace

std::string Exporter::sha(std::string_view bytes) {
    return Sha256::hex(bytes);
}

bool Exporter::plainRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    while (true) {
        const size_t end = std::min(path.find('/', start), path.size());
        const auto part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == path.size()) return true;
        start = end + 1;
    }
}

void to_json(nlohmann::json& json, const Exporter::Record& record) {
    json = {{"fingerprint", record.fingerprint}, {"sha256", record.sha256}};
}

void from_json(const nlohmann::json& json, Exporter::Record& record) {
    RecordJson::requireObject(json, "Exporter.Record");
    record = {RecordJson::requiredText(json, "fingerprint"), RecordJson::requiredText(json, "sha256")};
}

Exporter::State Exporter::loadState(const fs::path& target) {
    std::string text;
    try {
        text = AtomicFile::readPlain(target / manifestName);
    } catch (const fs::filesystem_error&) {
        return {};
    }
    auto files = Json::namedObjects<Record>(text, "files");
    if (!files) return {};
    State state;
    // The manifest is outside input: a path that could point anywhere is never followed.
    for (auto& [path, record] : *files)
        if (plainRelativePath(path)) state.files.emplace(path, std::move(record));
    return state;
}

std::string Exporter::encodeState(const State& state) {
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [path, record] : state.files) files[path] = record;
    return Json::pretty({{"files", files}}, Json::Slashes::escaped);
}

ExportReport Exporter::apply(const std::vector<ExportItem>& items) const {
    AtomicFile::createFolders(target_);
    FileLock turn(target_ / lockName);
    State state = loadState(target_);
    std::erase_if(state.files, [&](const auto& entry) { return leadsThroughLink(target_, entry.first); });

    ExportReport report;
    report.target = target_.string();
    const auto save = [&] { AtomicFile::write(target_ / manifestName, encodeState(state)); };

    try {
        const auto hashes = hashesOnDisk(target_, items);
        std::set<std::string> wanted;
        for (size_t i = 0; i < items.size(); ++i) {
            const auto& item = items[i];
            // A path listed twice is looked at again: the first may have written it.
            const bool again = !wanted.insert(item.path).second;
            if (!usable(target_, item.path)) {
                report.keptEdited.push_back(item.path);
                continue;
            }
            const fs::path file = target_ / item.path;
            std::optional<std::string> onDisk = hashes[i];
            if (again) {
                auto bytes = readRegular(file);
                onDisk = bytes ? std::optional(sha(*bytes)) : std::nullopt;
            }
            const auto entry = state.files.find(item.path);
            if (onDisk) {
                if (entry == state.files.end() || *onDisk != entry->second.sha256) {
                    report.keptEdited.push_back(item.path);
                    continue;
                }
                if (entry->second.fingerprint == item.fingerprint) {
                    ++report.unchanged;
                    continue;
                }
            }
            const std::string bytes = item.make();
            AtomicFile::createFolders(file.parent_path());
            AtomicFile::write(file, bytes);
            state.files[item.path] = Record{item.fingerprint, sha(bytes)};
            report.written.push_back(item.path);
        }

        std::vector<std::string> stale;
        for (const auto& [path, record] : state.files)
            if (!wanted.count(path)) stale.push_back(path);
        for (const auto& path : stale) {
            const Record record = state.files.at(path);
            const fs::path file = target_ / path;
            const auto onDisk = leadsThroughLink(target_, path) ? std::nullopt : readRegular(file);
            if (onDisk && sha(*onDisk) == record.sha256) {
                fs::remove(file);  // the entry goes only once the file is gone
                state.files.erase(path);
                report.removed.push_back(path);
                removeEmptyParents(file);
            } else {
                state.files.erase(path);
                if (onDisk) report.keptEdited.push_back(path);
            }
        }
    } catch (...) {
        // What was written is recorded, so the next run does not take it for the user's file.
        try {
            save();
        } catch (const std::exception&) {
        }
        throw;
    }
    save();

    sortForReport(report.written);
    sortForReport(report.removed);
    sortForReport(report.keptEdited);
    return report;
}

void Exporter::removeEmptyParents(const fs::path& file) const {
    const auto top = target_.lexically_normal().string().size();
    for (fs::path folder = file.parent_path(); folder.lexically_normal().string().size() > top;
         folder = folder.parent_path()) {
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        if (error) return;
        for (const auto& entry : entries)
            if (entry.path().filename() != ".DS_Store") return;
        fs::remove_all(folder, error);  // a failure here leaves only an empty folder behind
    }
}

}  // namespace tavrin
