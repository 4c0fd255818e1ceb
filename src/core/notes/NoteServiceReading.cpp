// Reading pages and the recognition pass: the only code that writes the page-text index.
#include "core/ink/InkFile.h"
#include "core/ink/LinesFile.h"
#include "core/notes/NoteService.h"
#include "core/recognition/TextQuality.h"
#include "core/render/PageRenderer.h"
#include "core/util/ParallelWork.h"
#include "core/util/Sha256.h"
#include "core/util/TextMatching.h"
#include "core/util/Unicode.h"

#include <algorithm>

namespace tavrin {
namespace {

// What the first parallel step learns about one ink file. A damaged file fails only its own page
// later on, whereas an exception kept in error aborts the whole pass.
struct InkRead {
    std::string bytes;
    std::string hash;     // empty for a damaged read: no stored entry has it
    std::string damaged;  // why the file was refused without reading, as a parse failure
    std::exception_ptr error;
};

struct Outcome {
    std::optional<NoteIndex::Entry> entry;
    std::string error;  // the failure's own description when `entry` is absent
};

// An entry without an outside value is treated as out of date even when the hash matches, so such
// a page is recognised again.
bool isCurrent(const NoteIndex::Pages& entries, const std::string& pageId, const std::string& hash) {
    auto found = entries.find(pageId);
    return found != entries.end() && found->second.hash == hash && found->second.outside.has_value();
}

// Parse, render and recognise one page from the bytes that were hashed, so the entry always
// belongs to the hash it is stored with.
NoteIndex::Entry recognizeInk(std::string_view bytes, const std::string& hash, HandwritingRecognizer& engine) {
    PageInk ink = LinesFile::parse(bytes);
    // Ink without strokes never reaches the engine. It still gets an outside value, so the entry
    // counts as current and the page is not retried on each pass.
    if (ink.strokes.empty()) return {hash, "", 0.0};
    Bitmap bitmap = PageRenderer::render(ink, 1.0, true);
    Recognition recognition = engine.recognize(bitmap);
    double outside = Recognition::inkOutside(ink, PageRenderer::canvas(ink), recognition.boxes);
    return {hash, std::move(recognition.text), outside};
}

std::string failureLine(const Notebook& notebook, int64_t page, const std::string& message) {
    return notebook.path() + " page " + std::to_string(page) + ": " + message;
}

}  // namespace

// Counts the lines that hold more than spaces and tabs: "a", an empty line and " b" give 2. Text
// ending in a newline has one last empty piece, which is not counted.
int64_t NoteService::lineCount(std::string_view text) {
    int64_t count = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (!Unicode::trimmedSpacesAndTabs(text.substr(start, end - start)).empty()) ++count;
        start = end + 1;
    }
    return count;
}

// Brings the index entries of the given pages up to date and returns them with the hashes just
// read. lock_ is held throughout, including while each is called. Files are read in parallel, then
// each distinct outdated ink is recognised in parallel, and the results are gathered in page
// order. A page that cannot be recognised adds a line to failures and does not stop the others.
NoteService::Pass NoteService::recognize(const Notebook& notebook, const std::vector<NotebookPage>& pages,
                                         std::vector<std::string>& failures, const EachPage& each) {
    std::lock_guard guard(lock_);
    // The pass starts from all stored entries, so a page whose recognition fails keeps its older
    // entry. That is how correct can notice a stale page by comparing the two hashes.
    Pass pass{index_.entries(notebook.id), {}};

    std::vector<const NotebookPage*> inked;
    for (const auto& page : pages)
        if (page.file) inked.push_back(&page);

    // Every ink file is read once; its hash and, when it must be recognised, its parse come
    // from the same bytes.
    std::map<std::string, int> occurrences;
    for (const auto* page : inked) ++occurrences[page->id];
    std::vector<InkRead> reads(inked.size());
    ParallelWork::forEach(inked.size(), workerCount(), [&](size_t i, size_t) {
        try {
            reads[i].bytes = InkFile::read(*inked[i]->file);
            reads[i].hash = Sha256::hex(reads[i].bytes);
            // Bytes of a page that is already current are dropped early to save memory. An id
            // listed more than once keeps them: if one listing carries other ink, the plan below
            // replaces the entry and this listing may need recognising after all.
            if (occurrences.at(inked[i]->id) == 1 && isCurrent(pass.entries, inked[i]->id, reads[i].hash))
                std::string().swap(reads[i].bytes);
        } catch (const LinesFile::ParseError& error) {
            reads[i].damaged = error.what();
        } catch (...) {
            reads[i].error = std::current_exception();
        }
    });
    // The first unreadable file in page order ends the pass. Progress is reported up to and
    // including that page, then the original exception continues, before anything is recognised or
    // merged.
    for (size_t i = 0; i < inked.size(); ++i) {
        if (!reads[i].error) continue;
        for (size_t j = 0; j <= i; ++j) each(*inked[j]);
        std::rethrow_exception(reads[i].error);
    }

    // Which inks a page-by-page pass would recognise: one job per distinct ink, so a page
    // listed twice is recognised once.
    std::vector<size_t> jobs;
    std::map<std::string, size_t> jobOfHash;
    {
        // A copy of the entries is replayed page by page to find out what will be outdated at each
        // step. The placeholder entries carry an outside value only so that isCurrent accepts
        // them.
        auto planned = pass.entries;
        for (size_t i = 0; i < inked.size(); ++i) {
            const auto& id = inked[i]->id;
            if (isCurrent(planned, id, reads[i].hash)) continue;
            // emplace succeeds only for a hash not seen before, so pages with identical ink share
            // one job.
            if (jobOfHash.emplace(reads[i].hash, jobs.size()).second) jobs.push_back(i);
            planned[id] = NoteIndex::Entry{reads[i].hash, {}, 0.0};
        }
    }

    std::vector<Outcome> outcomes(jobs.size());
    // No engine is requested when everything is current, and never more engines than there are
    // jobs.
    auto workers = jobs.empty() ? std::vector<std::shared_ptr<HandwritingRecognizer>>{}
                                : engines(std::min<size_t>(workerCount(), jobs.size()));
    ParallelWork work(jobs.size(), workers.size(), [&](size_t job, size_t worker) {
        auto& read = reads[jobs[job]];
        // Exceptions are turned into an outcome here, so that one bad page does not disturb the
        // other jobs.
        try {
            if (!read.damaged.empty()) throw std::runtime_error(read.damaged);
            if (workers.empty()) throw std::runtime_error("no recogniser");
            // Each worker index has its own engine, so workers do not share one.
            outcomes[job].entry = recognizeInk(read.bytes, read.hash, *workers[worker]);
        } catch (const std::exception& error) {
            outcomes[job].error = error.what();
        } catch (...) {
            outcomes[job].error = "unknown error";
        }
        // The bytes are no longer needed once the outcome is known, so memory shrinks as the jobs
        // finish.
        std::string().swap(read.bytes);
    });

    NoteIndex::Pages recognized;
    for (size_t i = 0; i < inked.size(); ++i) {
        const auto& page = *inked[i];
        const auto& hash = reads[i].hash;
        pass.inkHashes[page.id] = hash;
        // Tested against the entries as updated by this loop: a second listing of the same page
        // finds the entry just stored and needs no job.
        if (!isCurrent(pass.entries, page.id, hash)) {
            size_t job = jobOfHash.at(hash);
            // Waiting for one job at a time keeps failures and progress in page order while later
            // jobs may still be running.
            work.wait(job);
            if (outcomes[job].entry) {
                pass.entries[page.id] = *outcomes[job].entry;
                recognized[page.id] = *outcomes[job].entry;
            } else {
                failures.push_back(failureLine(notebook, page.number, outcomes[job].error));
            }
        }
        each(page);
    }
    // Another process may have recognised other pages of this notebook meanwhile: only this
    // pass's entries go over the file as it is now.
    if (!recognized.empty()) index_.merge(recognized, notebook.id);
    return pass;
}

std::vector<NotebookPage> NoteService::selectPages(const Notebook& notebook,
                                                   const std::vector<int64_t>& numbers) const {
    const auto count = static_cast<int64_t>(notebook.pages.size());
    // All numbers are checked before any page is copied. The result follows the order given, and
    // repeated numbers yield repeated pages.
    for (int64_t number : numbers)
        if (number < 1 || number > count) throw Failure::noSuchPage(notebook.name, number);
    std::vector<NotebookPage> selected;
    selected.reserve(numbers.size());
    for (int64_t number : numbers) selected.push_back(notebook.pages[static_cast<size_t>(number - 1)]);
    return selected;
}

std::vector<PageText> NoteService::read(const Notebook& notebook, const std::optional<std::vector<int64_t>>& numbers) {
    return readNotebook(notebook, numbers, corrections_.learning());
}

std::vector<PageText> NoteService::readNotebook(const Notebook& notebook,
                                                const std::optional<std::vector<int64_t>>& numbers,
                                                const Learning& learned,
                                                std::map<std::string, std::string>* inkHashes) {
    const auto selected = numbers ? selectPages(notebook, *numbers) : notebook.pages;
    std::vector<std::string> dropped;
    // Failure lines are discarded here: a page that failed comes back with its older text, or with
    // empty text if it never had an entry.
    const auto pass = recognize(notebook, selected, dropped, [](const NotebookPage&) {});
    if (inkHashes) *inkHashes = pass.inkHashes;

    const auto stored = corrections_.corrections(notebook.id);
    std::vector<PageText> texts;
    texts.reserve(selected.size());
    for (const auto& page : selected) {
        PageText text;
        text.number = page.number;
        text.id = page.id;
        text.hasInk = page.file.has_value();
        text.modified = page.modified;

        const auto entry = pass.entries.find(page.id);
        const bool hasEntry = entry != pass.entries.end();
        if (hasEntry) text.raw = entry->second.text;
        // A missing value counts as 1.0, above the 0.3 limit, so an inked page that was never
        // recognised is reported as a sketch.
        const double outside = hasEntry && entry->second.outside ? *entry->second.outside : 1.0;

        // A stored correction applies only while its hash equals that of the page's entry; after
        // new ink is recognised it stays in the store but is ignored. The pointer refers into
        // stored.
        const Correction* valid = nullptr;
        if (text.hasInk && hasEntry) {
            auto correction = stored.find(page.id);
            if (correction != stored.end() && correction->second.hash == entry->second.hash)
                valid = &correction->second;
        }
        const std::string cleaned = TextQuality::clean(learned.apply(text.raw), learned.personalWords());
        text.text = valid ? valid->text : cleaned;
        // An inked page is a sketch when more than 0.3 of the measure lies outside, even if it has
        // text, or when no text is left at all.
        text.sketch = text.hasInk && (outside > 0.3 || text.text.empty());
        if (valid) text.correction = PageText::CorrectionInfo{valid->by, valid->model, valid->confirmed};
        // Uncertain means that cleaning dropped whole lines and nobody has corrected the page.
        // Four raw lines cleaned to three qualify; at 0.5 outside with nothing left after
        // cleaning, the page is simply a sketch.
        text.uncertain =
            text.hasInk && !valid && lineCount(cleaned) < lineCount(text.raw) && (outside <= 0.3 || !cleaned.empty());
        texts.push_back(std::move(text));
    }
    return texts;
}

std::vector<PageText> NoteService::read(const std::string& address, const std::optional<std::vector<int64_t>>& pages) {
    return read(notebook(address), pages);
}

PageText NoteService::readPage(const Notebook& notebook, int64_t page) {
    // One requested number gives exactly one text, so front has an element; a number out of range
    // throws earlier, in selectPages.
    return read(notebook, std::vector<int64_t>{page}).front();
}

IndexReport NoteService::indexAll(const Progress& progress) {
    const auto notebooks = library_.scan();
    int64_t total = 0;
    // Counts the pages with a file, which are the ones recognize reports through its callback, so
    // done reaches total when no exception ends the run.
    for (const auto& notebook : notebooks)
        total += std::count_if(notebook.pages.begin(), notebook.pages.end(),
                               [](const NotebookPage& page) { return page.file.has_value(); });
    IndexReport report;
    int64_t done = 0;
    for (const auto& notebook : notebooks) {
        const auto before = index_.entries(notebook.id);
        recognize(notebook, notebook.pages, report.failed, [&](const NotebookPage&) {
            ++done;
            if (progress) progress(done, total);
        });
        // Counts entries that are new or differ from the snapshot taken before the pass, not jobs:
        // two pages sharing one new ink count as two.
        for (const auto& [id, entry] : index_.entries(notebook.id)) {
            auto earlier = before.find(id);
            if (earlier == before.end() || !(earlier->second == entry)) ++report.recognized;
        }
    }
    return report;
}

}  // namespace tavrin
