/*
 * Writes small libraries to disk in the layout the note service reads, and builds services over
 * them. A test adds folders and notebooks first, may then fill the recognition cache or the
 * corrections, and asks for a service last or in between. The helpers and the services share no
 * objects, just the folders under one home, so what one stores reaches the other through files.
 * The cache and correction helpers hash the ink on disk, which is why the notebook has to be
 * written before them.
 */
#include "NotesFixture.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tavrin::test {
namespace fs = std::filesystem;
using nlohmann::json;

std::string inkBytes(const PageInk& ink) {
    return LinesWriter::page(ink);
}
// The mark is what the fake recogniser tells pages apart by: without a script, mark 11 reads as
// "page 11".
std::string markedPage(int mark) {
    return inkBytes(markedInk(mark));
}
// A valid ink file with no strokes, which is not the same as a page without an ink file.
std::string emptyPage() {
    return inkBytes(PageInk{});
}

Date dateFromMs(int64_t ms) {
    return Date(std::chrono::milliseconds(ms));
}

NotesHome::NotesHome() {
    fs::create_directories(library());
}

// A folder is a single metadata file, and the parent is an id, not a name. The parent's existence
// is not checked here.
void NotesHome::folder(const std::string& id, const std::string& name, const std::string& parent,
                       const fs::path& store) {
    writeFile(storeOr(store) / (id + ".metadata"),
              json{{"type", "CollectionType"}, {"visibleName", name}, {"parent", parent}}.dump());
}

void NotesHome::notebook(const NotebookSpec& spec, const fs::path& store) {
    const fs::path dir = storeOr(store);
    json meta{{"visibleName", spec.name}, {"parent", spec.parent}};
    // Times are written as strings of milliseconds. Without a time the key is left out, which
    // makes the notebook undated.
    if (spec.modifiedMs) meta["lastModified"] = std::to_string(*spec.modifiedMs);
    writeFile(dir / (spec.id + ".metadata"), meta.dump());
    json pages = json::array();
    for (size_t i = 0; i < spec.pages.size(); ++i) {
        const auto& page = spec.pages[i];
        // The letter follows the position, so the first page gets "a" and the third "c", which
        // keeps the pages in the given order. The inner double braces make idx an object; with
        // single ones the JSON library would build an array.
        json entry{{"id", page.id}, {"idx", {{"value", std::string(1, static_cast<char>('a' + i))}}}};
        if (page.modifiedMs) entry["modifed"] = std::to_string(*page.modifiedMs);
        pages.push_back(entry);
        // The file is named after the page id, so two pages with the same id share one ink file
        // and the later one overwrites it.
        if (page.ink) writeFile(dir / spec.id / (page.id + ".rm"), *page.ink);
    }
    writeFile(dir / (spec.id + ".content"), json{{"fileType", "notebook"}, {"cPages", {{"pages", pages}}}}.dump());
}

fs::path NotesHome::inkFile(const std::string& notebookId, const std::string& pageId, const fs::path& store) const {
    return storeOr(store) / notebookId / (pageId + ".rm");
}

// This version has no source, corrector or AI settings. Each call makes a new service over the
// same index, cache and corrections, so a second one sees what the first stored.
std::unique_ptr<NoteService> NotesHome::service(std::shared_ptr<HandwritingRecognizer> recognizer, unsigned workers,
                                                NoteService::RecognizerFactory more,
                                                std::function<Date()> clock) const {
    NoteService::Options options;
    options.workers = workers;
    options.moreRecognizers = std::move(more);
    options.clock = std::move(clock);
    return std::make_unique<NoteService>(
        Library(library(), home() / "cache"), NoteIndex(indexFolder()), std::move(recognizer), nullptr, std::nullopt,
        false, CorrectionStore(home() / "corrections"), nullptr, std::nullopt, std::move(options));
}

std::unique_ptr<NoteService> NotesHome::service(std::shared_ptr<HandwritingRecognizer> recognizer,
                                                std::shared_ptr<PageCorrector> corrector,
                                                std::optional<AISettings> aiOnSync, std::function<Date()> clock,
                                                std::shared_ptr<LibrarySync> sync) const {
    NoteService::Options options;
    options.workers = 1;
    options.clock = std::move(clock);
    return std::make_unique<NoteService>(Library(library(), home() / "cache"), NoteIndex(indexFolder()),
                                         std::move(recognizer), std::move(sync), std::nullopt, false,
                                         CorrectionStore(home() / "corrections"), std::move(corrector),
                                         std::move(aiOnSync), std::move(options));
}

}  // namespace tavrin::test

namespace tavrin::test {

// Takes the fingerprint from the ink file as it is now. Changing the ink afterwards makes the
// entry out of date again.
void cacheCurrent(const NotesHome& home, const std::string& notebookId, const std::string& pageId,
                  const std::string& text, std::optional<double> outside) {
    NoteIndex index(home.indexFolder());
    // The existing entries are loaded first and stored back together, so the other pages of the
    // notebook keep theirs.
    auto entries = index.entries(notebookId);
    entries[pageId] = NoteIndex::Entry{NoteIndex::fingerprint(home.inkFile(notebookId, pageId)), text, outside};
    index.store(entries, notebookId);
}

void storeCorrection(const NotesHome& home, const std::string& notebookId, const std::string& pageId,
                     const std::string& text, bool confirmed, std::string hash, std::string by,
                     std::optional<std::string> model) {
    CorrectionStore store(home.home() / "corrections");
    auto pages = store.corrections(notebookId);
    // With a hash given, the ink file is not looked at. That allows a correction for a page
    // without ink, or one that no longer fits its page.
    if (hash.empty()) hash = NoteIndex::fingerprint(home.inkFile(notebookId, pageId));
    pages[pageId] = Correction{hash, text, by, model, confirmed, "machine reading", dateFromMs(1700000000000)};
    store.store(pages, notebookId);
}

}  // namespace tavrin::test
