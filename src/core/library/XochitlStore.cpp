#include "core/library/XochitlStore.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "core/util/AtomicFile.h"
#include "core/util/Json.h"
#include "core/util/Paths.h"

namespace tavrin {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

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
    if (begin != end && *begin == '+') ++begin;
    if (begin == end || *begin == '+' || (*begin == '-' && begin != text.data())) return std::nullopt;
    double number = 0;
    auto [stop, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || stop != end) return std::nullopt;
    return number;
}

std::optional<Date> dateInMillisecondsText(const json& value) {
    auto number = numberInText(value);
    return number ? dateFromUnixMilliseconds(*number) : std::nullopt;
}

bool isLink(const fs::path& path) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

bool isSafePageId(const std::string& id) {
    return id != "." && id != ".." && id.find('/') == std::string::npos && id.find('\0') == std::string::npos;
}

// A JSON object read from `path`, or absent when it is missing, unreadable, no JSON, no
// object, or a link that leads outside `boundary`.
std::optional<json> readObject(const fs::path& path, const fs::path& boundary) {
    if (isLink(path) && !Paths::liesInside(path, boundary)) return std::nullopt;
    std::string bytes;
    try {
        bytes = AtomicFile::readPlain(path);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    auto value = Json::parse(bytes);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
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

std::vector<std::string> XochitlStore::pageIds(const json& content) {
    std::vector<std::string> ids;
    const json& pages = Json::member(Json::member(content, "cPages"), "pages");
    if (pages.is_array() && std::all_of(pages.begin(), pages.end(), [](const json& p) { return p.is_object(); })) {
        struct Keyed {
            std::string key, id;
        };
        std::vector<Keyed> kept;
        for (const json& page : pages) {
            if (page.contains("deleted")) continue;
            const json& key = textOrNull(Json::member(page, "idx"), "value");
            const json& id = textOrNull(page, "id");
            kept.push_back(
                {key.is_string() ? key.get<std::string>() : "", id.is_string() ? id.get<std::string>() : ""});
        }
        // std::string compares bytes, and UTF-8 byte order is code point order.
        std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        for (auto& page : kept)
            if (isSafePageId(page.id)) ids.push_back(std::move(page.id));
        return ids;
    }
    const json& list = Json::member(content, "pages");
    if (!list.is_array() || !std::all_of(list.begin(), list.end(), [](const json& p) { return p.is_string(); }))
        return ids;
    for (const json& id : list)
        if (isSafePageId(id.get_ref<const std::string&>())) ids.push_back(id.get<std::string>());
    return ids;
}

std::map<std::string, Date> XochitlStore::pageModified(const json& content) {
    std::map<std::string, Date> dates;
    const json& pages = Json::member(Json::member(content, "cPages"), "pages");
    if (!pages.is_array()) return dates;
    for (const json& page : pages) {
        const json& id = textOrNull(page, "id");
        if (!id.is_string()) continue;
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
        if (parent == "trash") return std::nullopt;
        if (!visited.insert(parent).second) return std::nullopt;
        auto it = entries.find(parent);
        if (it == entries.end()) break;
        if (it->second.isDeleted()) return std::nullopt;
        names.push_back(it->second.name());
        parent = it->second.parent();
    }
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) path += "/" + *name;
    return path.empty() ? "/" : path;
}

std::vector<Notebook> XochitlStore::notebooks() const {
    const fs::path limit = boundary.value_or(dir);
    std::map<std::string, Entry> entries;
    for (const auto& item : fs::directory_iterator(dir)) {
        const fs::path& path = item.path();
        if (path.extension() != ".metadata") continue;
        auto meta = readObject(path, limit);
        if (!meta) continue;
        std::string id = path.stem().string();
        entries[id] = Entry{id, std::move(*meta)};
    }

    std::vector<Notebook> result;
    for (const auto& [id, entry] : entries) {
        if (textOrNull(entry.meta, "type") == "CollectionType") continue;
        if (entry.isDeleted()) continue;
        auto folderPath = folder(entry, entries);
        if (!folderPath) continue;
        json content = readObject(dir / (id + ".content"), limit).value_or(json::object());

        Notebook notebook;
        notebook.id = id;
        notebook.name = entry.name();
        notebook.folder = *folderPath;
        const json& kind = textOrNull(content, "fileType");
        if (kind.is_string()) notebook.kind = kind.get<std::string>();
        notebook.modified = dateInMillisecondsText(Json::member(entry.meta, "lastModified"));

        const auto dates = pageModified(content);
        const fs::path pageFolder = dir / id;
        int64_t number = 0;
        for (auto& pageId : pageIds(content)) {
            NotebookPage page;
            page.number = ++number;
            fs::path ink = pageFolder / (pageId + ".rm");
            std::error_code error;
            bool present = fs::is_regular_file(ink, error);
            if (present && (isLink(pageFolder) || isLink(ink))) present = Paths::liesInside(ink, limit);
            if (present) page.file = ink;
            auto date = dates.find(pageId);
            page.modified = date != dates.end() ? std::optional<Date>(date->second) : notebook.modified;
            page.id = std::move(pageId);
            notebook.pages.push_back(std::move(page));
        }
        result.push_back(std::move(notebook));
    }
    return result;
}

}  // namespace tavrin
