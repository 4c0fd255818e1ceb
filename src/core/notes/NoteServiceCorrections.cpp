// Corrections, the review queue, learning and the personal vocabulary.
#include "core/notes/NoteService.h"
#include "core/util/TextMatching.h"
#include "core/util/Unicode.h"

#include <algorithm>

namespace tavrin {
namespace {

// Page numbers start at 1, so page 1 is element 0. The result refers into the given notebook,
// which must outlive it.
const NotebookPage& pageOf(const Notebook& notebook, int64_t number) {
    if (number < 1 || number > static_cast<int64_t>(notebook.pages.size()))
        throw NoteService::Failure::noSuchPage(notebook.name, number);
    return notebook.pages[static_cast<size_t>(number - 1)];
}

}  // namespace

PageText NoteService::correct(const std::string& address, int64_t number, std::string_view text,
                              const Correction::Author& by, std::optional<bool> confirmed) {
    const Notebook found = notebook(address);
    const NotebookPage page = pageOf(found, number);
    if (!page.file) throw Failure::blankPage(found.name, number);

    std::vector<std::string> dropped;
    // Recognition runs first so that the correction can be tied to the hash of the ink as it is
    // now. The pass takes and releases lock_ itself, which is why the guard further down covers
    // only the store update.
    const auto pass = recognize(found, {page}, dropped, [](const NotebookPage&) {});
    const auto entry = pass.entries.find(page.id);
    if (entry == pass.entries.end()) throw Failure::blankPage(found.name, number);
    // The ink changed and could not be recognised again: a correction tied to the old
    // recognition would never show, so the caller is told instead.
    const auto ink = pass.inkHashes.find(page.id);
    if (ink != pass.inkHashes.end() && ink->second != entry->second.hash) throw Failure::stalePage(found.name, number);

    Correction correction;
    correction.hash = entry->second.hash;
    correction.text = Unicode::trimmed(text);
    correction.by = by.isAi() ? "ai" : "user";
    correction.model = by.model;
    // Without an explicit choice, a user's correction counts as confirmed at once, while an AI
    // correction waits for approval in the review queue.
    correction.confirmed = confirmed.value_or(!by.isAi());
    // The recognised text is kept beside the correction, so the review queue can show what was
    // replaced.
    correction.recognized = entry->second.text;
    correction.date = now();
    {
        std::lock_guard guard(lock_);
        corrections_.updateCorrections(
            found.id, [&](CorrectionStore::Pages& stored) { stored[page.id] = std::move(correction); });
    }
    // Read back outside the guarded block, because readPage reaches recognize, which locks lock_
    // again.
    return readPage(found, number);
}

// Shared by approve and discardCorrection: a given change edits the stored correction in place,
// and no change erases it. The lookup goes by page id alone, so a correction whose ink has since
// changed can still be edited or erased, although readPage will not show it. A page with nothing
// stored throws noCorrection.
PageText NoteService::changeCorrection(const std::string& address, int64_t number,
                                       const std::optional<Change>& change) {
    const Notebook found = notebook(address);
    const NotebookPage& page = pageOf(found, number);
    {
        std::lock_guard guard(lock_);
        corrections_.updateCorrections(found.id, [&](CorrectionStore::Pages& stored) {
            auto correction = stored.find(page.id);
            if (correction == stored.end()) throw Failure::noCorrection(found.name, number);
            if (change)
                (*change)(correction->second);
            else
                stored.erase(correction);
        });
    }
    return readPage(found, number);
}

PageText NoteService::approve(const std::string& address, int64_t page) {
    // Only the flag changes; text, model and hash stay as stored, so the page leaves the review
    // queue with the same wording.
    return changeCorrection(address, page, Change([](Correction& correction) { correction.confirmed = true; }));
}

PageText NoteService::discardCorrection(const std::string& address, int64_t page) {
    return changeCorrection(address, page, std::nullopt);
}

// Pages are gathered into two lists, so that every unreviewed AI correction comes before every
// uncertain recognition, whatever notebook it is in. Inside each list the scan and page order is
// kept.
std::vector<ReviewItem> NoteService::reviewQueue(std::optional<int64_t> days) {
    const auto since = cutoff(days);
    std::vector<ReviewItem> unreviewed, uncertain;
    const auto learned = corrections_.learning();
    for (const auto& notebook : library_.scan()) {
        const auto pages = readNotebook(notebook, std::nullopt, learned);
        const auto stored = corrections_.corrections(notebook.id);
        const NotebookSummary summary(notebook);
        for (const auto& page : pages) {
            if (!page.hasInk) continue;
            if (since) {
                // The same date rule as in an AI run: the page's date, else the notebook's, else
                // the page is skipped when a cutoff is set.
                const auto date = page.modified ? page.modified : notebook.modified;
                if (!date || *date < *since) continue;
            }
            if (page.correction && !page.correction->confirmed) {
                // The stored corrections were loaded separately from the page texts, so the entry
                // may be gone by now; the raw recognition then stands in for it.
                auto correction = stored.find(page.id);
                unreviewed.push_back(ReviewItem{summary, page.number, "ai-unreviewed", page.text,
                                                correction != stored.end() ? correction->second.recognized : page.raw,
                                                page.correction->model, page.modified});
            } else if (page.uncertain) {
                // readNotebook sets uncertain only on pages without a valid correction, so a page
                // with a confirmed correction appears in neither list.
                uncertain.push_back(
                    ReviewItem{summary, page.number, "uncertain", page.text, page.raw, std::nullopt, page.modified});
            }
        }
    }
    unreviewed.insert(unreviewed.end(), std::make_move_iterator(uncertain.begin()),
                      std::make_move_iterator(uncertain.end()));
    return unreviewed;
}

LearningReport NoteService::learning() const {
    return corrections_.learning().report();
}

void NoteService::addWord(std::string_view word) {
    const std::string trimmed = Unicode::trimmedSpacesAndTabs(word);
    if (trimmed.empty()) return;
    std::lock_guard guard(lock_);
    corrections_.updateVocabulary([&](CorrectionStore::Vocabulary& vocabulary) {
        // Adding a word cancels an earlier removal in any letter case, so the word is not listed
        // as added and removed at once.
        std::erase_if(vocabulary.removed,
                      [&](const std::string& entry) { return TextMatching::equalIgnoringCase(entry, trimmed); });
        // The duplicate test uses canonical equivalence instead of ignoring case: a spelling that
        // differs only in case is added as a further entry, while the same word in another Unicode
        // composition is not.
        const bool present =
            std::any_of(vocabulary.added.begin(), vocabulary.added.end(),
                        [&](const std::string& entry) { return Unicode::canonicallyEqual(entry, trimmed); });
        if (!present) vocabulary.added.push_back(trimmed);
    });
}

// The mirror image of addWord: the word leaves the added list in any letter case and is then
// recorded as removed. The record is made even if the word was never added, so removal also covers
// words that came from elsewhere.
void NoteService::removeWord(std::string_view word) {
    const std::string given(word);
    std::lock_guard guard(lock_);
    corrections_.updateVocabulary([&](CorrectionStore::Vocabulary& vocabulary) {
        std::erase_if(vocabulary.added,
                      [&](const std::string& entry) { return TextMatching::equalIgnoringCase(entry, given); });
        const bool present =
            std::any_of(vocabulary.removed.begin(), vocabulary.removed.end(),
                        [&](const std::string& entry) { return Unicode::canonicallyEqual(entry, given); });
        if (!present) vocabulary.removed.push_back(given);
    });
}

}  // namespace tavrin
