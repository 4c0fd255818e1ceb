#pragma once
// A small document store written on disk for the note service's tests and a service over it
// (with the scriptable fake recogniser of support/FakeRecognizer.h).
#include "core/ink/LinesWriter.h"
#include "core/notes/NoteService.h"
#include "support/FakeRecognizer.h"
#include "support/TestSupport.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

struct PageSpec {
    std::string id;
    // The page's ink file: absent means none; otherwise its bytes.
    std::optional<std::string> ink;
    std::optional<int64_t> modifiedMs;
};

struct NotebookSpec {
    std::string id;
    std::string name;
    std::string parent;  // a folder id, "" for the top
    std::vector<PageSpec> pages;
    std::optional<int64_t> modifiedMs;
};

// A home folder with a library ("library") holding one store, its index and corrections.
class NotesHome {
public:
    NotesHome();
    std::filesystem::path library() const { return dir_.path() / "library"; }
    std::filesystem::path indexFolder() const { return dir_.path() / "index"; }
    std::filesystem::path home() const { return dir_.path(); }

    void folder(const std::string& id, const std::string& name, const std::string& parent = "",
                const std::filesystem::path& store = {});
    void notebook(const NotebookSpec& spec, const std::filesystem::path& store = {});
    std::filesystem::path inkFile(const std::string& notebookId, const std::string& pageId,
                                  const std::filesystem::path& store = {}) const;

    // A service over this home; `workers` 1 keeps the recogniser's calls in page order.
    std::unique_ptr<NoteService> service(std::shared_ptr<HandwritingRecognizer> recognizer, unsigned workers = 1,
                                         NoteService::RecognizerFactory more = {},
                                         std::function<Date()> clock = {}) const;
    // A service with a page corrector, AI settings and a source; one recognition worker.
    std::unique_ptr<NoteService> service(std::shared_ptr<HandwritingRecognizer> recognizer,
                                         std::shared_ptr<PageCorrector> corrector, std::optional<AISettings> aiOnSync,
                                         std::function<Date()> clock,
                                         std::shared_ptr<LibrarySync> sync = nullptr) const;

private:
    std::filesystem::path storeOr(const std::filesystem::path& store) const {
        return store.empty() ? library() : store;
    }
    TempDir dir_;
};

std::string inkBytes(const PageInk& ink);
// The same as `markedInk(mark)` as ink file bytes.
std::string markedPage(int mark);
// An ink file without strokes.
std::string emptyPage();

Date dateFromMs(int64_t ms);

}  // namespace tavrin::test

namespace tavrin::test {

// Writes a cache entry that makes the page current for its ink file as it is on disk.
void cacheCurrent(const NotesHome& home, const std::string& notebookId, const std::string& pageId,
                  const std::string& text, std::optional<double> outside = 0.0);
// A correction tied to `hash` (the page's current ink hash when empty).
void storeCorrection(const NotesHome& home, const std::string& notebookId, const std::string& pageId,
                     const std::string& text, bool confirmed, std::string hash = {}, std::string by = "user",
                     std::optional<std::string> model = std::nullopt);

}  // namespace tavrin::test
