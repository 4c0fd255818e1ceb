/*
 * Keeps corrections and vocabulary edits as JSON files in one folder. Reading goes from readFile
 * through a decoder and falls back to an empty value; writing goes through encode and AtomicFile
 * with access for the owner only. The two update methods wrap read, change and store in one file
 * lock, while store() itself takes no lock. learning() feeds everything that can be read into a
 * Learning.
 */
#include "core/learning/CorrectionStore.h"

#include "core/learning/Learning.h"
#include "core/util/AtomicFile.h"
#include "core/util/FileLock.h"
#include "core/util/Json.h"
#include "core/util/RecordJson.h"

#include <algorithm>

namespace tavrin {
namespace {

constexpr const char* vocabularyFile = "vocabulary.json";

std::optional<std::string> readFile(const std::filesystem::path& path) {
    try {
        return AtomicFile::readPlain(path);
    } catch (const std::filesystem::filesystem_error&) {
        // Turns a file that cannot be read into "no value", which callers treat like a missing
        // file.
        return std::nullopt;
    }
}

}  // namespace

std::filesystem::path CorrectionStore::fileFor(const std::string& notebookId) const {
    std::string name = notebookId;
    // A slash would make the id a path into a subfolder; "a/b" becomes "a_b.json" in the folder
    // itself.
    std::replace(name.begin(), name.end(), '/', '_');
    // The vocabulary edits live beside the notebook files; a notebook must never replace them.
    if (name + ".json" == vocabularyFile) name += ".notebook";
    return directory_ / (name + ".json");
}

CorrectionStore::Pages CorrectionStore::corrections(const std::string& notebookId) const {
    auto bytes = readFile(fileFor(notebookId));
    if (!bytes) return {};
    return decodePages(*bytes).value_or(Pages{});
}

void CorrectionStore::store(const Pages& pages, const std::string& notebookId) const {
    AtomicFile::createFolders(directory_, AtomicFile::Access::ownerOnly);
    AtomicFile::write(fileFor(notebookId), encode(pages), AtomicFile::Access::ownerOnly);
}

void CorrectionStore::updateCorrections(const std::string& notebookId,
                                        const std::function<void(Pages&)>& change) const {
    // The folder has to exist before the lock, because the lock file lives in it.
    AtomicFile::createFolders(directory_, AtomicFile::Access::ownerOnly);
    // Taken before the read and held until the function returns, after the store. Reading before
    // locking would let another process write in between and have its change overwritten.
    FileLock lock(lockFile());
    auto pages = corrections(notebookId);
    change(pages);
    store(pages, notebookId);
}

void CorrectionStore::updateVocabulary(const std::function<void(Vocabulary&)>& change) const {
    AtomicFile::createFolders(directory_, AtomicFile::Access::ownerOnly);
    // The same lock file as for corrections, so vocabulary and notebook updates also wait for each
    // other.
    FileLock lock(lockFile());
    auto current = vocabulary();
    change(current);
    store(current);
}

std::vector<Correction> CorrectionStore::all() const {
    std::vector<Correction> list;
    std::error_code error;
    // With an error code the constructor does not throw, so a missing folder simply gives an empty
    // list.
    std::filesystem::directory_iterator entries(directory_, error);
    if (error) return list;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        // A listing that fails midway still returns what was collected so far.
        if (error) break;
        const auto& path = it->path();
        // ".lock" has no extension in std::filesystem's terms and drops out here, while
        // "vocabulary.notebook.json" passes as a notebook file.
        if (path.extension() != ".json" || path.filename() == vocabularyFile) continue;
        auto bytes = readFile(path);
        if (!bytes) continue;
        auto pages = decodePages(*bytes);
        if (!pages) continue;
        // The page ids are dropped; the corrections can be moved because this map is a local copy.
        for (auto& [id, correction] : *pages) list.push_back(std::move(correction));
    }
    return list;
}

CorrectionStore::Vocabulary CorrectionStore::vocabulary() const {
    auto bytes = readFile(directory_ / vocabularyFile);
    if (!bytes) return {};
    return decodeVocabulary(*bytes).value_or(Vocabulary{});
}

void CorrectionStore::store(const Vocabulary& vocabulary) const {
    AtomicFile::createFolders(directory_, AtomicFile::Access::ownerOnly);
    AtomicFile::write(directory_ / vocabularyFile, encode(vocabulary), AtomicFile::Access::ownerOnly);
}

Learning CorrectionStore::learning() const {
    return Learning(all(), vocabulary());
}

std::string CorrectionStore::encode(const Pages& pages) {
    // Starting from an object makes an empty map come out as {} and not as null.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [id, correction] : pages) object[id] = correction;
    return Json::pretty(nlohmann::json{{"pages", std::move(object)}}, Json::Slashes::escaped);
}

std::string CorrectionStore::encode(const Vocabulary& vocabulary) {
    return Json::pretty(vocabulary, Json::Slashes::escaped);
}

std::optional<CorrectionStore::Pages> CorrectionStore::decodePages(std::string_view bytes) {
    return Json::namedObjects<Correction>(bytes, "pages");
}

std::optional<CorrectionStore::Vocabulary> CorrectionStore::decodeVocabulary(std::string_view bytes) {
    auto json = Json::parse(bytes);
    if (!json) return std::nullopt;
    // Text that is JSON but has the wrong shape ends as nullopt too, just like text that does not
    // parse.
    try {
        return json->get<Vocabulary>();
    } catch (const RecordJson::DecodeError&) {
        return std::nullopt;
    }
}

void to_json(nlohmann::json& json, const CorrectionStore::Vocabulary& vocabulary) {
    json = {{"added", vocabulary.added}, {"removed", vocabulary.removed}};
}

void from_json(const nlohmann::json& json, CorrectionStore::Vocabulary& vocabulary) {
    RecordJson::requireObject(json, "CorrectionStore.Vocabulary");
    // Both lists are read before the assignment, so a throw leaves the target unchanged.
    vocabulary = CorrectionStore::Vocabulary{RecordJson::requiredTexts(json, "added"),
                                             RecordJson::requiredTexts(json, "removed")};
}

}  // namespace tavrin
