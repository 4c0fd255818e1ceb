// Listing and finding notebooks.
#include "core/notes/NoteService.h"
#include "core/util/TextMatching.h"
#include "core/util/Unicode.h"

#include <algorithm>

namespace tavrin {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<Notebook> NoteService::notebooks(const std::optional<std::string>& folder) const {
    auto all = library_.scan();
    if (!folder || folder->empty() || *folder == "/") return all;
    // The leading slash is optional for callers: "Work" and "/Work" select the same folder.
    const std::string wanted = (*folder)[0] == '/' ? *folder : "/" + *folder;
    std::vector<Notebook> kept;
    for (auto& notebook : all) {
        // The added slash keeps the match on whole folder names: "/Work" takes in "/Work/Plans"
        // but not "/Workshop".
        if (notebook.folder == wanted || startsWith(notebook.folder, wanted + "/")) kept.push_back(std::move(notebook));
    }
    return kept;
}

Notebook NoteService::notebook(const std::string& address) const {
    auto all = library_.scan();
    // Exact ids and paths are tried across the whole library first, so an exact match wins even
    // where ignoring case would be ambiguous.
    for (const auto& candidate : all) {
        if (Unicode::canonicallyEqual(candidate.id, address) || Unicode::canonicallyEqual(candidate.path(), address))
            return candidate;
    }
    const std::string folded = TextMatching::caseFolded(address);
    // These pointers refer into the scan result, which must stay unchanged until a copy is
    // returned.
    std::vector<const Notebook*> found;
    for (const auto& candidate : all) {
        if (TextMatching::caseFolded(candidate.name) == folded || TextMatching::caseFolded(candidate.path()) == folded)
            found.push_back(&candidate);
    }
    if (found.empty()) throw Failure::notFound(address);
    if (found.size() == 1) return *found.front();
    std::vector<std::string> paths;
    for (const auto* candidate : found) paths.push_back(candidate->path());
    throw Failure::ambiguous(address, std::move(paths));
}

std::vector<Notebook> NoteService::recent(int64_t limit) const {
    auto all = library_.scan();
    // Newest first, with undated notebooks at the end; equal dates keep the scan order.
    std::stable_sort(all.begin(), all.end(), [](const Notebook& a, const Notebook& b) {
        if (!a.modified) return false;
        return !b.modified || *a.modified > *b.modified;
    });
    // A negative limit gives an empty list, and one beyond the library size gives everything.
    const auto count = static_cast<size_t>(std::clamp<int64_t>(limit, 0, static_cast<int64_t>(all.size())));
    all.resize(count);
    return all;
}

}  // namespace tavrin
