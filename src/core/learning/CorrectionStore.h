#pragma once
// The corrections folder: one JSON file of corrections per notebook, and the user's own
// edits of the personal vocabulary in "vocabulary.json". Reads never fail; writes are atomic.
#include "core/learning/Correction.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tavrin {

class Learning;

class CorrectionStore {
public:
    struct Vocabulary {
        std::vector<std::string> added;
        std::vector<std::string> removed;
        bool operator==(const Vocabulary&) const = default;
    };
    using Pages = std::map<std::string, Correction>;  // page id -> correction

    explicit CorrectionStore(std::filesystem::path directory) : directory_(std::move(directory)) {}
    const std::filesystem::path& directory() const { return directory_; }

    // The notebook's corrections; empty when the file is missing, unreadable or undecodable.
    Pages corrections(const std::string& notebookId) const;
    // Replaces the notebook's whole file. Throws std::filesystem::filesystem_error.
    void store(const Pages& pages, const std::string& notebookId) const;

    // Reads the notebook's corrections, lets `change` edit them and stores the result, holding
    // the store's lock (lockFile()) throughout, so that writers in other processes never lose
    // each other's changes. Nothing is stored when `change` throws. Throws as store() does.
    void updateCorrections(const std::string& notebookId, const std::function<void(Pages&)>& change) const;

    // Every correction of every readable notebook file, in no defined order.
    std::vector<Correction> all() const;

    // Empty lists when "vocabulary.json" is missing, unreadable or undecodable.
    Vocabulary vocabulary() const;
    // Replaces "vocabulary.json". Throws std::filesystem::filesystem_error.
    void store(const Vocabulary& vocabulary) const;

    // The vocabulary's counterpart of updateCorrections().
    void updateVocabulary(const std::function<void(Vocabulary&)>& change) const;

    // The lock file that every read-modify-write of the store holds: ".lock" in its folder.
    std::filesystem::path lockFile() const { return directory_ / ".lock"; }

    // What all corrections and the vocabulary edits teach (declared in Learning.h). Never fails.
    Learning learning() const;

    // The notebook's file: the id with "/" replaced by "_", then ".json"; an id whose file would
    // be "vocabulary.json" gets "vocabulary.notebook.json" instead.
    std::filesystem::path fileFor(const std::string& notebookId) const;

    // The store's JSON form: pretty, keys sorted, slashes escaped.
    static std::string encode(const Pages& pages);
    static std::string encode(const Vocabulary& vocabulary);
    static std::optional<Pages> decodePages(std::string_view bytes);
    static std::optional<Vocabulary> decodeVocabulary(std::string_view bytes);

private:
    std::filesystem::path directory_;
};

// "added" and "removed", both required lists of texts when reading (RecordJson::DecodeError).
void to_json(nlohmann::json& json, const CorrectionStore::Vocabulary& vocabulary);
void from_json(const nlohmann::json& json, CorrectionStore::Vocabulary& vocabulary);

}  // namespace tavrin
