#pragma once
// Brings one export folder up to date with a list of wanted files. The manifest
// ".tavrin-export.json" in the folder remembers, per file written, the fingerprint of its
// source and the SHA-256 of the bytes written, so a file changed by hand is never
// overwritten or deleted and an unchanged source is never produced again.
#include "core/export/ExportReport.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// One wanted file.
struct ExportItem {
    std::string path;                   // relative to the export folder, "/"-separated
    std::string fingerprint;            // what the content is made from; only compared for equality
    std::function<std::string()> make;  // the file's bytes; called only when the file is written
};

class Exporter {
public:
    struct Record {
        std::string fingerprint;
        std::string sha256;
        bool operator==(const Record&) const = default;
    };
    struct State {
        std::map<std::string, Record> files;
        bool operator==(const State&) const = default;
    };

    static constexpr const char* manifestName = ".tavrin-export.json";
    // Held (flock) for the whole of apply, so two exports into one folder take turns.
    static constexpr const char* lockName = ".tavrin-export.lock";

    explicit Exporter(std::filesystem::path target) : target_(std::move(target)) {}
    const std::filesystem::path& target() const { return target_; }

    // Writes, keeps or removes files so that the folder holds `items` (its whole wanted
    // state) and returns what happened. Throws the file system's error or that of an item's
    // make; the manifest then still records the files written and deleted before it.
    // Paths that are not plain relative paths, or that lead through a symbolic link, are
    // never read, written or deleted.
    ExportReport apply(const std::vector<ExportItem>& items) const;

    // SHA-256 as 64 lower-case hexadecimal digits.
    static std::string sha(std::string_view bytes);

    // The manifest as read from the folder: empty when missing, unreadable or not decoding in
    // full; entries whose path is not a plain relative path are dropped.
    static State loadState(const std::filesystem::path& target);
    // The manifest's text: pretty-printed, sorted keys, slashes escaped.
    static std::string encodeState(const State& state);
    // A path made of non-empty components other than "." and "..", without NUL, not absolute.
    static bool plainRelativePath(std::string_view path);

private:
    void removeEmptyParents(const std::filesystem::path& file) const;

    std::filesystem::path target_;
};

}  // namespace tavrin
