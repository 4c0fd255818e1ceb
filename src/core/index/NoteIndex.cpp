#include "core/index/NoteIndex.h"

#include "core/util/AtomicFile.h"
#include "core/util/FileLock.h"
#include "core/util/Json.h"
#include "core/util/Sha256.h"

#include <algorithm>

namespace tavrin {
namespace {

std::optional<NoteIndex::Entry> entryFromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto& hash = Json::member(json, "hash");
    const auto& text = Json::member(json, "text");
    const auto& outside = Json::member(json, "outside");
    if (!hash.is_string() || !text.is_string()) return std::nullopt;
    if (!outside.is_null() && !outside.is_number()) return std::nullopt;
    NoteIndex::Entry entry{hash.get<std::string>(), text.get<std::string>(), std::nullopt};
    if (outside.is_number()) entry.outside = outside.get<double>();
    return entry;
}

}  // namespace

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

NoteIndex::Pages NoteIndex::merge(const Pages& changes, const std::string& notebookId) const {
    AtomicFile::createFolders(directory_, AtomicFile::Access::ownerOnly);
    FileLock lock(directory_ / ".lock");
    auto pages = entries(notebookId);
    for (const auto& [id, entry] : changes) pages[id] = entry;
    store(pages, notebookId);
    return pages;
}

std::string NoteIndex::fingerprint(const std::filesystem::path& file) {
    return Sha256::hexOfFile(file);
}

std::string NoteIndex::encode(const Pages& pages) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [id, entry] : pages) {
        nlohmann::json value = {{"hash", entry.hash}, {"text", entry.text}};
        if (entry.outside) value["outside"] = *entry.outside;
        object[id] = std::move(value);
    }
    return Json::compact(nlohmann::json{{"pages", std::move(object)}}, Json::Slashes::escaped);
}

std::optional<NoteIndex::Pages> NoteIndex::decode(std::string_view bytes) {
    return Json::namedObjects<Entry>(bytes, "pages", [](const nlohmann::json& value) { return entryFromJson(value); });
}

}  // namespace tavrin
