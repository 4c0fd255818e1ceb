/*
 * Keeps recognised page text in one JSON file per notebook, read and written as a whole. The
 * object caches no pages, so a lookup goes to disk through fileFor and decode, and a write goes
 * back through encode and AtomicFile. Adding entries is a read-modify-write cycle under a lock,
 * while a plain store takes no lock.
 */
#include "core/index/NoteIndex.h"

#include "core/util/AtomicFile.h"
#include "core/util/FileLock.h"
#include "core/util/Json.h"
#include "core/util/RecordJson.h"
#include "core/util/Sha256.h"

#include <algorithm>

namespace tavrin {

// With the slashes replaced, the file sits directly in directory_: "a/b" becomes "a_b.json"
// instead of a file in a subfolder "a".
std::filesystem::path NoteIndex::fileFor(const std::string& notebookId) const {
    std::string name = notebookId;
    std::replace(name.begin(), name.end(), '/', '_');
    return directory_ / (name + ".json");
}

NoteIndex::Pages NoteIndex::entries(const std::string& notebookId) const {
    try {
        return decode(AtomicFile::readPlain(fileFor(notebookId))).value_or(Pages{});
    } catch (const std::filesystem::filesystem_error&) {
        return {};
    }
}

void NoteIndex::store(const Pages& pages, const std::string& notebookId) const {
    AtomicFile::createFolders(directory_, AtomicFile::Access::ownerOnly);
    AtomicFile::write(fileFor(notebookId), encode(pages), AtomicFile::Access::ownerOnly);
}

// The folder must exist before the lock file can be opened in it. The read comes after the lock,
// since entries read earlier could miss what another holder has just stored.
NoteIndex::Pages NoteIndex::merge(const Pages& changes, const std::string& notebookId) const {
    AtomicFile::createFolders(directory_, AtomicFile::Access::ownerOnly);
    FileLock lock(directory_ / ".lock");
    auto pages = entries(notebookId);
    // On the same id the change wins; ids not named in `changes` stay.
    for (const auto& [id, entry] : changes) pages[id] = entry;
    store(pages, notebookId);
    return pages;
}

std::string NoteIndex::fingerprint(const std::filesystem::path& file) {
    return Sha256::hexOfFile(file);
}

std::string NoteIndex::encode(const Pages& pages) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [id, entry] : pages) object[id] = entry;
    return Json::compact(nlohmann::json{{"pages", std::move(object)}}, Json::Slashes::escaped);
}

std::optional<NoteIndex::Pages> NoteIndex::decode(std::string_view bytes) {
    return Json::namedObjects<Entry>(bytes, "pages");
}

void to_json(nlohmann::json& json, const NoteIndex::Entry& entry) {
    json = {{"hash", entry.hash}, {"text", entry.text}};
    if (entry.outside) json["outside"] = *entry.outside;
}

void from_json(const nlohmann::json& json, NoteIndex::Entry& entry) {
    RecordJson::requireObject(json, "NoteIndex.Entry");
    entry = NoteIndex::Entry{RecordJson::requiredText(json, "hash"), RecordJson::requiredText(json, "text"),
                             RecordJson::optionalNumber(json, "outside")};
}

}  // namespace tavrin
