#pragma once
// The per-notebook cache of recognised page text, keyed by page id, one compact JSON file per
// notebook. An entry is current only while its hash matches the page's ink file.
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class NoteIndex {
public:
    struct Entry {
        std::string hash;               // SHA-256 of the ink file when it was recognised
        std::string text;               // the recognised text, unfiltered
        std::optional<double> outside;  // share of ink outside the recognised lines, 0 to 1
        bool operator==(const Entry&) const = default;
    };
    using Pages = std::map<std::string, Entry>;  // page id -> entry

    explicit NoteIndex(std::filesystem::path directory) : directory_(std::move(directory)) {}
    const std::filesystem::path& directory() const { return directory_; }

    // Empty when the file is missing, unreadable or undecodable.
    Pages entries(const std::string& notebookId) const;
    // Replaces the notebook's whole file. Throws std::filesystem::filesystem_error.
    void store(const Pages& pages, const std::string& notebookId) const;

    // Stores `changes` over the notebook's file as it is now on disk, holding the index's lock
    // file (".lock" in its folder), so entries that another process stored meanwhile are kept.
    // Returns the merged entries. Throws std::filesystem::filesystem_error.
    Pages merge(const Pages& changes, const std::string& notebookId) const;

    // The notebook's file: the id with "/" replaced by "_", then ".json".
    std::filesystem::path fileFor(const std::string& notebookId) const;

    // SHA-256 of the file's bytes as 64 lower-case hex digits. Throws std::filesystem::filesystem_error.
    static std::string fingerprint(const std::filesystem::path& file);

    static std::string encode(const Pages& pages);
    static std::optional<Pages> decode(std::string_view bytes);

private:
    std::filesystem::path directory_;
};

// "hash" and "text" required, "outside" left out when absent; reading throws
// RecordJson::DecodeError on a missing required member or one of the wrong kind.
void to_json(nlohmann::json& json, const NoteIndex::Entry& entry);
void from_json(const nlohmann::json& json, NoteIndex::Entry& entry);

}  // namespace tavrin
