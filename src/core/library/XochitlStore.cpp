/*
 * Reads a folder of document files into notebooks. notebooks() lists the folder once, takes the
 * ids from the .metadata names and lets readDocument() fill one slot per id, on several threads
 * when there are many. Only when all are read can folder() climb the parent ids and work out each
 * notebook's place. A document file that cannot be read or parsed counts as absent, while a store
 * folder that cannot be listed throws. A linked file is used only when its target lies inside the
 * boundary.
 */
#include "core/library/XochitlStore.h"

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <charconv>
#include <set>
#include <thread>
#include <unordered_map>

#include "core/util/Json.h"
#include "core/util/ParallelWork.h"
#include "core/util/Paths.h"
#include "core/util/RegularFile.h"

namespace tavrin {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Gives a reference, not a copy: to the member inside `object`, which must outlive it, or to a
// static null when the member is missing or no text.
const json& textOrNull(const json& object, std::string_view key) {
    const json& value = Json::member(object, key);
    static const json null;
    return value.is_string() ? value : null;
}

// The whole text read as a floating-point number (as "750", "1.5e3", "+2"); absent otherwise.
std::optional<double> numberInText(const json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes no leading plus, so one is skipped by hand; the next line then refuses a
    // second sign, as in "++2" or "+-2", and text with nothing left to read, as "" or "+".
    if (begin != end && *begin == '+') ++begin;
    if (begin == end || *begin == '+' || (*begin == '-' && begin != text.data())) return std::nullopt;
    double number = 0;
    auto [stop, error] = std::from_chars(begin, end, number);
    // The number must use up the whole text: "1.5e3" gives 1500, while "750ms" stops at the m and
    // is absent.
    if (error != std::errc() || stop != end) return std::nullopt;
    return number;
}

std::optional<Date> dateInMillisecondsText(const json& value) {
    auto number = numberInText(value);
    return number ? dateFromUnixMilliseconds(*number) : std::nullopt;
}

// A folder's entries by name, each with the kind readdir gave (a DT_ constant), so that the
// walk needs no stat per entry.
using Listing = std::unordered_map<std::string, unsigned char>;

std::optional<Listing> list(const fs::path& folder) {
    DIR* handle = ::opendir(folder.c_str());
    // errno stays as opendir set it, because notebooks() puts it into the error it throws.
    if (!handle) return std::nullopt;
    Listing entries;
    while (const dirent* entry = ::readdir(handle)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") entries.emplace(name, entry->d_type);
    }
    ::closedir(handle);
    return entries;
}

unsigned char kindOf(const Listing& listing, const std::string& name) {
    auto found = listing.find(name);
    return found == listing.end() ? static_cast<unsigned char>(DT_UNKNOWN) : found->second;
}

// What an entry is when readdir could not tell (some file systems never do).
unsigned char kindOnDisk(const fs::path& path) {
    struct stat attributes {};
    // lstat, not stat: a link must be reported as a link, so that its target gets checked against
    // the boundary.
    if (::lstat(path.c_str(), &attributes) != 0) return DT_UNKNOWN;
    if (S_ISLNK(attributes.st_mode)) return DT_LNK;
    if (S_ISREG(attributes.st_mode)) return DT_REG;
    if (S_ISDIR(attributes.st_mode)) return DT_DIR;
    return DT_FIFO;  // any other kind is never read
}

bool isRegularTarget(const fs::path& path) {
    struct stat attributes {};
    return ::stat(path.c_str(), &attributes) == 0 && S_ISREG(attributes.st_mode);
}

// `folder`/`name` when `name` is one safe path component, so the path stays inside `folder`.
std::optional<fs::path> inside(const fs::path& folder, const std::string& name) {
    // isSafeId() lets an empty name pass, but joining one would lead to `folder` itself.
    if (name.empty() || !XochitlStore::isSafeId(name)) return std::nullopt;
    return folder / name;
}

// A JSON object read from `path` (an entry of the kind `kind`), or absent when it is missing,
// no regular file, above the size bound, unreadable, no JSON, no object, or a link that
// leads outside `boundary`. A FIFO or device is never opened.
std::optional<json> readObject(const fs::path& path, unsigned char kind, const fs::path& boundary) {
    if (kind == DT_UNKNOWN) kind = kindOnDisk(path);
    if (kind == DT_LNK && (!isRegularTarget(path) || !Paths::liesInside(path, boundary))) return std::nullopt;
    if (kind != DT_REG && kind != DT_LNK) return std::nullopt;
    std::string bytes;
    try {
        bytes = RegularFile::read(path, XochitlStore::maxDocumentSize);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    auto value = Json::parseBounded(bytes, XochitlStore::maxPages);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

// Whether `pageFolder`/`name` is an ink file that may be read: a regular file, or a link to
// one inside `boundary`; when the page folder is itself a link, the file too must lie inside.
bool isInkFile(const fs::path& ink, unsigned char kind, bool folderIsLink, const fs::path& boundary) {
    if (kind == DT_UNKNOWN) kind = kindOnDisk(ink);
    if (kind == DT_LNK) return isRegularTarget(ink) && Paths::liesInside(ink, boundary);
    if (kind != DT_REG) return false;
    // A regular file reached through a linked page folder may still lie elsewhere, though its own
    // kind shows no link.
    return !folderIsLink || Paths::liesInside(ink, boundary);
}

// One document as read from disk, before the folders are known.
struct Document {
    std::optional<XochitlStore::Entry> entry;  // absent when the metadata cannot be read
    Notebook notebook;                         // all but the folder; no id for a folder or deleted document
};

Document readDocument(const fs::path& dir, const Listing& listing, std::string id, const fs::path& boundary) {
    Document document;
    auto meta = readObject(dir / (id + ".metadata"), kindOf(listing, id + ".metadata"), boundary);
    // Without metadata the document has no entry, so it gives no notebook and cannot be found as a
    // parent.
    if (!meta) return document;
    const auto& entry = document.entry.emplace(XochitlStore::Entry{std::move(id), std::move(*meta)});
    const std::string& name = entry.id;
    // Folders and deleted documents keep their entry, since folder() needs it for names and
    // deletion, but the empty notebook id makes notebooks() pass them over.
    if (textOrNull(entry.meta, "type") == "CollectionType" || entry.isDeleted()) return document;

    // Missing or unreadable content stands as an empty object: the notebook is still listed, with
    // the default kind and no pages.
    json content = json::object();
    if (auto found = listing.find(name + ".content"); found != listing.end())
        content = readObject(dir / found->first, found->second, boundary).value_or(json::object());

    Notebook& notebook = document.notebook;
    notebook.id = name;
    notebook.name = entry.name();
    const json& kind = textOrNull(content, "fileType");
    if (kind.is_string()) notebook.kind = kind.get<std::string>();
    notebook.modified = dateInMillisecondsText(Json::member(entry.meta, "lastModified"));

    auto pageIds = XochitlStore::pageIds(content);
    if (pageIds.empty()) return document;
    const auto dates = XochitlStore::pageModified(content);
    const auto pageFolder = inside(dir, name);
    unsigned char folderKind = kindOf(listing, name);
    if (folderKind == DT_UNKNOWN && pageFolder) folderKind = kindOnDisk(*pageFolder);
    const auto inks = pageFolder ? list(*pageFolder) : std::nullopt;
    notebook.pages.reserve(pageIds.size());
    int64_t number = 0;
    for (auto& pageId : pageIds) {
        NotebookPage page;
        // Counts pages without an ink file as well, so the number stays the position in the page
        // order.
        page.number = ++number;
        if (inks) {
            auto found = inks->find(pageId + ".rm");
            if (found != inks->end()) {
                fs::path ink = *pageFolder / found->first;
                if (isInkFile(ink, found->second, folderKind == DT_LNK, boundary)) page.file = std::move(ink);
            }
        }
        auto date = dates.find(pageId);
        page.modified = date != dates.end() ? std::optional<Date>(date->second) : notebook.modified;
        page.id = std::move(pageId);
        notebook.pages.push_back(std::move(page));
    }
    return document;
}

}  // namespace

std::string XochitlStore::Entry::name() const {
    const json& value = textOrNull(meta, "visibleName");
    return value.is_string() ? value.get<std::string>() : id;
}

bool XochitlStore::Entry::isDeleted() const {
    const json& value = Json::member(meta, "deleted");
    return value.is_boolean() && value.get<bool>();
}

std::string XochitlStore::Entry::parent() const {
    const json& value = textOrNull(meta, "parent");
    return value.is_string() ? value.get<std::string>() : "";
}

XochitlStore::XochitlStore(fs::path dir, std::optional<fs::path> boundary)
    : dir(std::move(dir)), boundary(std::move(boundary)) {}

bool XochitlStore::isSafeId(std::string_view id) {
    // A slash would lead into another folder, and a NUL would cut the name short in a C string.
    // Empty text passes, so code that joins paths has to test for it.
    return id != "." && id != ".." && id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

std::vector<std::string> XochitlStore::pageIds(const json& content) {
    std::vector<std::string> ids;
    const json& pages = Json::member(Json::member(content, "cPages"), "pages");
    // The cPages list is used when each element is an object, even if it is empty; otherwise the
    // plain "pages" list below is tried.
    if (pages.is_array() && std::all_of(pages.begin(), pages.end(), [](const json& p) { return p.is_object(); })) {
        struct Keyed {
            std::string key, id;
        };
        std::vector<Keyed> kept;
        for (const json& page : pages) {
            // The mere presence of "deleted" drops the page, whatever its value.
            if (page.contains("deleted")) continue;
            const json& key = textOrNull(Json::member(page, "idx"), "value");
            const json& id = textOrNull(page, "id");
            // A page without a key gets "" and so sorts first: keys "bb", "", "ba" come out as "",
            // "ba", "bb". Pages with equal keys keep their order in the file.
            kept.push_back(
                {key.is_string() ? key.get<std::string>() : "", id.is_string() ? id.get<std::string>() : ""});
        }
        // std::string compares bytes, and UTF-8 byte order is code point order.
        std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        for (auto& page : kept)
            if (isSafeId(page.id) && ids.size() < maxPages) ids.push_back(std::move(page.id));
        return ids;
    }
    const json& list = Json::member(content, "pages");
    if (!list.is_array() || !std::all_of(list.begin(), list.end(), [](const json& p) { return p.is_string(); }))
        return ids;
    for (const json& id : list)
        if (isSafeId(id.get_ref<const std::string&>()) && ids.size() < maxPages) ids.push_back(id.get<std::string>());
    return ids;
}

std::map<std::string, Date> XochitlStore::pageModified(const json& content) {
    std::map<std::string, Date> dates;
    const json& pages = Json::member(Json::member(content, "cPages"), "pages");
    if (!pages.is_array()) return dates;
    for (const json& page : pages) {
        const json& id = textOrNull(page, "id");
        if (!id.is_string()) continue;
        // The key spelled "modifed" is tried first; "modified" serves only when that gives no
        // date.
        auto date = dateInMillisecondsText(Json::member(page, "modifed"));
        if (!date) date = dateInMillisecondsText(Json::member(page, "modified"));
        if (date) dates[id.get<std::string>()] = *date;
    }
    return dates;
}

std::optional<std::string> XochitlStore::folder(const Entry& entry, const std::map<std::string, Entry>& entries) {
    std::vector<std::string> names;
    std::set<std::string> visited;
    std::string parent = entry.parent();
    while (!parent.empty()) {
        // Tested before the lookup, because an id without an entry just ends the climb below and
        // would leave the document listed.
        if (parent == "trash") return std::nullopt;
        // A second visit means the parents form a ring: with a under b and b under a, the third
        // step meets a again and the document is left out.
        if (!visited.insert(parent).second) return std::nullopt;
        auto it = entries.find(parent);
        // An unknown parent ends the path there: the names found so far hang from the root.
        if (it == entries.end()) break;
        if (it->second.isDeleted()) return std::nullopt;
        names.push_back(it->second.name());
        parent = it->second.parent();
    }
    std::string path;
    // Names were collected from the inside out: {"Inner", "Outer"} becomes "/Outer/Inner".
    for (auto name = names.rbegin(); name != names.rend(); ++name) path += "/" + *name;
    return path.empty() ? "/" : path;
}

std::vector<Notebook> XochitlStore::notebooks() const {
    const fs::path limit = boundary.value_or(dir);
    auto listing = list(dir);
    if (!listing)
        throw fs::filesystem_error("cannot list folder", dir, std::error_code(errno, std::generic_category()));

    std::vector<std::string> ids;
    constexpr std::string_view suffix = ".metadata";
    for (const auto& [name, kind] : *listing) {
        if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
        std::string id = name.substr(0, name.size() - suffix.size());
        if (isSafeId(id)) ids.push_back(std::move(id));
    }
    // The listing has no order of its own; sorting fixes the order of the result, from which
    // Library takes the first notebook of an archive.
    std::sort(ids.begin(), ids.end());

    // Each document's files are read on their own thread; folders are settled afterwards.
    std::vector<Document> documents(ids.size());
    // One thread per started 64 documents, up to 8 and to the hardware's count: 65 documents ask
    // for two. No documents give 0, raised to 1 in the call.
    const size_t workers =
        std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, (ids.size() + 63) / 64});
    ParallelWork::forEach(ids.size(), std::max<size_t>(workers, 1), [&](size_t i, size_t) {
        // Each call touches only slot i of `documents` and `ids` and just reads the shared
        // listing, so no lock is needed.
        documents[i] = readDocument(dir, *listing, std::move(ids[i]), limit);
    });

    // Filled completely before the first folder() call, as a parent's id may sort after its
    // child's.
    std::map<std::string, Entry> entries;
    for (auto& document : documents)
        if (document.entry) entries.emplace(document.entry->id, std::move(*document.entry));

    std::vector<Notebook> result;
    for (auto& document : documents) {
        if (document.notebook.id.empty()) continue;
        // A notebook with an id has an entry as well, so at() finds it.
        auto folderPath = folder(entries.at(document.notebook.id), entries);
        if (!folderPath) continue;
        document.notebook.folder = *folderPath;
        result.push_back(std::move(document.notebook));
    }
    return result;
}

}  // namespace tavrin
