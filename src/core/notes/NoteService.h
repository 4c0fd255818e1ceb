#pragma once
// The one facade through which the command line, the MCP server and the app do all work on
// notes: lookup and listing, reading with recognition of changed pages, search, page images,
// corrections, the review queue, learning, the sync and the library status. It keeps nothing
// in memory between calls; every operation reads what it needs from disk again. Safe to call
// from several threads at once.
#include "core/ai/AISettings.h"
#include "core/ai/PageCorrector.h"
#include "core/export/ExportReport.h"
#include "core/export/Exporter.h"
#include "core/index/NoteIndex.h"
#include "core/learning/Correction.h"
#include "core/learning/CorrectionStore.h"
#include "core/learning/Learning.h"
#include "core/library/Library.h"
#include "core/library/Notebook.h"
#include "core/notes/NotebookSummary.h"
#include "core/notes/PageText.h"
#include "core/notes/Reports.h"
#include "core/notes/ReviewItem.h"
#include "core/notes/SearchResult.h"
#include "core/recognition/HandwritingRecognizer.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class LibrarySync;

// How a note service spreads its work; none of it changes a result.
struct NoteServiceOptions {
    using RecognizerFactory = std::function<std::shared_ptr<HandwritingRecognizer>()>;
    // Makes further recognisers (one engine per worker) so that pages are recognised in
    // parallel; without it the service's own recogniser reads every page. A null engine stops
    // the adding (the engines made so far read the pages); a throw fails the read that needed it.
    RecognizerFactory moreRecognizers;
    // Most threads for recognition and hashing; 0 means one per core.
    unsigned workers = 0;
    // The current time (correction dates, review cut-off, the last-sync stamp); the system
    // clock when empty.
    std::function<Date()> clock;
    // The time zone (an IANA id) in which the export dates pages and names days; the
    // process's own zone when empty.
    std::string timeZone;
    // Called once when a sync must wait for another sync that is copying into the library.
    std::function<void()> syncWaiting;
};

class NoteService {
public:
    // The note service's own error; what() is the English sentence every front end shows.
    class Failure : public std::exception {
    public:
        enum class Kind { notFound, ambiguous, noSuchPage, blankPage, noCorrection, noSync, noCorrector, stalePage };

        static Failure notFound(std::string address);
        static Failure ambiguous(std::string address, std::vector<std::string> paths);
        static Failure noSuchPage(std::string notebook, int64_t page);
        static Failure blankPage(std::string notebook, int64_t page);
        static Failure noCorrection(std::string notebook, int64_t page);
        static Failure noSync();
        static Failure noCorrector();
        // A correction of a page whose ink changed and could not be recognised again: stored
        // under the old recognition it would never show, so it is refused.
        static Failure stalePage(std::string notebook, int64_t page);

        // The whole text of `noSync`, for the front ends that show it themselves.
        static const std::string noSyncMessage;

        Kind kind() const { return kind_; }
        const std::string& address() const { return text_; }   // notFound, ambiguous
        const std::string& notebook() const { return text_; }  // the page cases
        const std::vector<std::string>& paths() const { return paths_; }
        int64_t page() const { return page_; }
        const char* what() const noexcept override { return message_.c_str(); }
        bool operator==(const Failure& other) const {
            return kind_ == other.kind_ && text_ == other.text_ && paths_ == other.paths_ && page_ == other.page_;
        }

    private:
        Failure(Kind kind, std::string text, std::vector<std::string> paths, int64_t page);
        Kind kind_;
        std::string text_;
        std::vector<std::string> paths_;
        int64_t page_ = 0;
        std::string message_;
    };

    using Progress = std::function<void(int64_t done, int64_t total)>;
    using RecognizerFactory = NoteServiceOptions::RecognizerFactory;
    using Options = NoteServiceOptions;

    // Cannot fail. Without `corrections` the store is the "corrections" folder beside the index
    // folder.
    NoteService(Library library, NoteIndex index, std::shared_ptr<HandwritingRecognizer> recognizer,
                std::shared_ptr<LibrarySync> sync, std::optional<std::filesystem::path> exportTarget, bool exportPDF,
                std::optional<CorrectionStore> corrections, std::shared_ptr<PageCorrector> corrector,
                std::optional<AISettings> aiOnSync, Options options = {});
    ~NoteService();
    NoteService(const NoteService&) = delete;
    NoteService& operator=(const NoteService&) = delete;

    const Library& library() const { return library_; }
    const NoteIndex& index() const { return index_; }
    const std::optional<std::filesystem::path>& exportTarget() const { return exportTarget_; }
    const CorrectionStore& corrections() const { return corrections_; }

    // --- Lookup (these never take the lock) ---

    // Every notebook sorted by path; with a folder other than none, "" and "/", only those in
    // it or below it ("Work" and "/Work" alike). Throws the library scan's error.
    std::vector<Notebook> notebooks(const std::optional<std::string>& folder = std::nullopt) const;
    // The first notebook whose id or full path is exactly the address, else the one notebook
    // whose name or full path equals it ignoring case. Throws notFound or ambiguous.
    Notebook notebook(const std::string& address) const;
    // The `limit` most recently changed notebooks (undated ones last); a negative limit counts as 0.
    std::vector<Notebook> recent(int64_t limit) const;

    // --- Reading ---

    // The pages with these 1-based numbers in the order given (all pages when absent), after
    // recognising those whose ink changed. Throws noSuchPage before recognising anything, and
    // the file system's error when an ink file cannot be read or the cache cannot be stored.
    std::vector<PageText> read(const std::string& address,
                               const std::optional<std::vector<int64_t>>& pages = std::nullopt);
    // The same for a notebook a lookup has already found, so a call walks the library once.
    std::vector<PageText> read(const Notebook& notebook,
                               const std::optional<std::vector<int64_t>>& pages = std::nullopt);
    // Recognises every pending page of the library; `progress` sees (done, total) once per
    // inked page. Per-page failures are reported, not thrown.
    IndexReport indexAll(const Progress& progress = {});
    // Lines that hold more than spaces and tabs.
    static int64_t lineCount(std::string_view text);

    // --- Search (no lock, recognises nothing) ---

    // Pages whose current text holds every term of the query (case, accents and width
    // ignored), ranked; at most `limit` hits (a negative limit counts as 0).
    SearchResult search(const std::string& query, int64_t limit) const;
    // The text around the first occurrence of an already folded term, "…" where it is cut.
    static std::string snippet(std::string_view text, std::string_view term, int64_t radius);

    // --- Sync ---

    // Runs the source, stamps the time its run ended ("last-sync" in the index folder),
    // recognises what changed (`progress` as for indexAll), has the AI read pages again when
    // AI on sync is on and there is a corrector, exports into exportTarget() when one is set,
    // and returns the report. The source
    // runs while holding syncLockFile(), so two syncs of one home folder, in one process or
    // in several, never copy at once: the second waits. Throws noSync before anything else
    // when there is no source, and passes every later failure through; what was done before
    // it stays.
    SyncReport sync(const Progress& progress = {});
    // "sync.lock" in the folder that holds the index folder (the home folder).
    std::filesystem::path syncLockFile() const;
    // The time a source run ended as "last-sync" holds it: seconds since 1970 in the shortest
    // decimal text that reads back to the same 64-bit float.
    static std::string lastSyncText(Date time);

    // --- Export ---

    // Brings `folder` up to date with every inked notebook: per notebook its PDF (with
    // `pdf`), an image per sketch page and a Markdown note per day, leaving files edited by
    // hand alone (Exporter). Recognises changed pages first. Throws what reading or the
    // writer throws; files written before the failure stay, recorded in the manifest.
    ExportReport exportNotes(const std::filesystem::path& folder, bool pdf);
    // The wanted files of that export, in the order the writer gets them; `make` of each is
    // lazy. Two notebooks whose folders would be the same: the later one in path order gets
    // " " and its safe id appended to its own folder name.
    std::vector<ExportItem> exportItems(bool pdf);

    // --- Status and page images ---

    LibraryStatus status() const;
    // The source's own `LibrarySync::description()`, "none" without one.
    static std::string describe(const LibrarySync* source);
    // The page drawn in colour as PNG, the scale clamped to 0.1...2.0. Throws noSuchPage, and
    // the ink file's read and parse errors.
    std::string pageImage(const std::string& address, int64_t page, double scale) const;
    // The same for a notebook a lookup has already found.
    std::string pageImage(const Notebook& notebook, int64_t page, double scale) const;

    // --- Corrections, review queue, learning, vocabulary ---

    // Stores `text` (trimmed) as the page's correction; confirmed defaults to true for the user
    // and false for an AI author. Returns the page read again. Throws noSuchPage, blankPage and
    // stalePage.
    PageText correct(const std::string& address, int64_t page, std::string_view text, const Correction::Author& by,
                     std::optional<bool> confirmed = std::nullopt);
    // Confirms the page's stored correction. Throws noSuchPage and noCorrection.
    PageText approve(const std::string& address, int64_t page);
    // Drops the page's stored correction. Throws noSuchPage and noCorrection.
    PageText discardCorrection(const std::string& address, int64_t page);
    // Unconfirmed valid corrections ("ai-unreviewed"), then uncertain pages, each in notebook
    // and page order; with `days`, only pages changed in the last days x 86400 seconds
    // (negative counts as 0).
    std::vector<ReviewItem> reviewQueue(std::optional<int64_t> days = std::nullopt);
    LearningReport learning() const;

    // --- AI re-reading ---

    // Has the page corrector read pages again, one request at a time, and stores each answer
    // as an unconfirmed AI correction. Without a notebook (or without pages) the candidates
    // are the uncertain pages (every inked page with `all`) without a valid correction,
    // limited to the last `days`; with both, exactly the listed pages. Pages with a confirmed
    // correction are never taken. The first failing page ends the run and is reported in
    // `failed`. Throws noCorrector first, and the lookup and read errors.
    AutoCorrectReport autoCorrect(const std::optional<std::string>& notebook,
                                  const std::optional<std::vector<int64_t>>& pages, std::optional<int64_t> days,
                                  bool all);
    // Trims spaces and tabs; an empty word writes nothing.
    void addWord(std::string_view word);
    void removeWord(std::string_view word);

private:
    // What one recognition pass leaves: the notebook's cache entries, and the hash of every
    // inked page it read.
    struct Pass {
        NoteIndex::Pages entries;
        std::map<std::string, std::string> inkHashes;  // page id -> hash of the bytes read
    };
    using EachPage = std::function<void(const NotebookPage&)>;
    using Change = std::function<void(Correction&)>;

    Pass recognize(const Notebook& notebook, const std::vector<NotebookPage>& pages, std::vector<std::string>& failures,
                   const EachPage& each);
    // read() with the learning the caller built, so a call over many notebooks builds it once.
    std::vector<PageText> readNotebook(const Notebook& notebook, const std::optional<std::vector<int64_t>>& pages,
                                       const Learning& learned,
                                       std::map<std::string, std::string>* inkHashes = nullptr);
    std::vector<NotebookPage> selectPages(const Notebook& notebook, const std::vector<int64_t>& numbers) const;
    PageText readPage(const Notebook& notebook, int64_t page);
    PageText changeCorrection(const std::string& address, int64_t page, const std::optional<Change>& change);
    std::optional<Date> cutoff(std::optional<int64_t> days) const;
    void runSource();
    void stampLastSync() const;
    Date now() const;
    unsigned workerCount() const;
    std::vector<std::shared_ptr<HandwritingRecognizer>> engines(size_t count);

    Library library_;
    NoteIndex index_;
    std::shared_ptr<HandwritingRecognizer> recognizer_;
    std::shared_ptr<LibrarySync> librarySync_;
    std::optional<std::filesystem::path> exportTarget_;
    bool exportPDF_ = false;
    CorrectionStore corrections_;
    std::shared_ptr<PageCorrector> corrector_;
    std::optional<AISettings> aiOnSync_;
    Options options_;
    // The service's one lock. It is held for a whole recognition pass (the notebook's index
    // entries read, pages recognised, entries written back) and for each read-modify-write of
    // a notebook's corrections or of the vocabulary, so no two callers interleave in one of
    // those files; the walk, lookups and reads of stored text take no lock.
    mutable std::recursive_mutex lock_;

    std::mutex enginesLock_;
    std::vector<std::shared_ptr<HandwritingRecognizer>> engines_;  // engines_[0] is recognizer_
};

}  // namespace tavrin
