/*
 * Writes a document store as files: metadata for each folder or notebook, and for a notebook also
 * a content file with its page ids and an ink file per inked page. addNotebook() then stores the
 * readings in the index, each tied to its ink file by a fingerprint. The object itself remembers
 * only the two folder paths, so the state lives on disk.
 */
#include "support/FixtureLibrary.h"

#include "core/index/NoteIndex.h"
#include "core/ink/LinesWriter.h"
#include "core/ink/StrokeText.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

namespace tavrin::test {
namespace fs = std::filesystem;

FixtureLibrary::FixtureLibrary(fs::path root, fs::path index) : root_(std::move(root)), index_(std::move(index)) {
    fs::create_directories(root_);
}

std::string FixtureLibrary::pageId(const std::string& notebook, size_t number) {
    return notebook + "-p" + std::to_string(number);
}

void FixtureLibrary::addFolder(const std::string& id, const std::string& name, const std::string& parent) {
    nlohmann::json meta{{"visibleName", name}, {"type", "CollectionType"}, {"parent", parent}};
    writeFile(root_ / (id + ".metadata"), meta.dump());
}

void FixtureLibrary::addNotebook(const std::string& id, const std::string& name, const std::vector<Page>& pages,
                                 const std::string& parent, std::optional<int64_t> modified) {
    nlohmann::json meta{{"visibleName", name}, {"type", "DocumentType"}, {"parent", parent}};
    // The time is written as a string of digits, and the key is left out altogether when no time
    // is given.
    if (modified) meta["lastModified"] = std::to_string(*modified);
    writeFile(root_ / (id + ".metadata"), meta.dump());

    nlohmann::json ids = nlohmann::json::array();
    NoteIndex::Pages entries;
    fs::create_directories(root_ / id);
    for (size_t number = 1; number <= pages.size(); ++number) {
        const auto& page = pages[number - 1];
        auto pageId = FixtureLibrary::pageId(id, number);
        ids.push_back(pageId);
        if (!page.ink) continue;
        PageInk ink;
        // An empty text still yields an ink file, one without strokes, whereas an absent text was
        // skipped above and yields none.
        if (!page.ink->empty()) ink.strokes = StrokeText::strokes(*page.ink, 120, 200);
        auto file = root_ / id / (pageId + ".rm");
        writeFile(file, LinesWriter::page(ink));
        // Ink and reading may differ: ink "helo" with recognized "hello" draws "helo" and caches
        // "hello"; without recognized, "helo" is cached too.
        entries[pageId] = {NoteIndex::fingerprint(file), page.recognized.value_or(*page.ink), 0.0};
    }
    writeFile(root_ / (id + ".content"), nlohmann::json{{"fileType", "notebook"}, {"pages", ids}}.dump());
    NoteIndex(index_).store(entries, id);
}

}  // namespace tavrin::test
