// Search over what is already known: the page-text cache and the stored corrections.
#include "core/notes/NoteService.h"
#include "core/util/ParallelWork.h"
#include "core/util/Sha256.h"
#include "core/util/TextMatching.h"
#include "core/util/Unicode.h"

#include <algorithm>

namespace tavrin {
namespace {

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The term must not be empty, or
// the search position would never advance.
int64_t occurrences(std::string_view text, std::string_view term) {
    int64_t count = 0;
    for (size_t at = text.find(term); at != std::string_view::npos; at = text.find(term, at + term.size())) ++count;
    return count;
}

std::string joinedCharacters(const std::vector<std::string>& characters, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out += characters[i];
    return out;
}

}  // namespace

// Cuts a window of radius characters on either side of the first match, counted in graphemes so
// that no visible character is split. The term must already be folded, since only the text is
// folded here.
std::string NoteService::snippet(std::string_view text, std::string_view term, int64_t radius) {
    std::string flat(text);
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    const auto characters = Unicode::graphemes(flat);
    const auto folded = Unicode::graphemes(Unicode::folded(flat));
    const auto termCharacters = Unicode::graphemes(term);
    const auto count = static_cast<int64_t>(characters.size());
    const auto termLength = static_cast<int64_t>(termCharacters.size());

    int64_t position = 0;
    // Folding can change the number of characters, and a position in the folded text would then
    // point at the wrong place in the original. In that case, or without a match, the window
    // starts from position 0.
    if (!termCharacters.empty() && folded.size() == characters.size()) {
        auto found = std::search(folded.begin(), folded.end(), termCharacters.begin(), termCharacters.end());
        if (found != folded.end()) position = found - folded.begin();
    }
    // Kept far from the ends of the integer range so the window arithmetic cannot overflow.
    const int64_t span = int64_t{1} << 40;
    radius = std::clamp(radius, -span, span);
    const int64_t start = position - radius;
    const int64_t end = position + termLength + radius;
    // With 200 characters, a match at 100, a term of 4 and radius 80, the window is 20 to 184 with
    // an ellipsis at both ends. A match at 10 gives a start of -70, which becomes 0 without a
    // leading ellipsis. The end is never below the start, even for a negative radius.
    const int64_t from = std::clamp<int64_t>(start, 0, count);
    const int64_t to = std::clamp<int64_t>(end, from, count);
    std::string out;
    if (start > 0) out += "\u2026";
    out += joinedCharacters(characters, static_cast<size_t>(from), static_cast<size_t>(to));
    if (end < count) out += "\u2026";
    return out;
}

// Never recognises anything itself: pages with no entry, or with an outdated one, are only counted
// as pending, so the caller can tell that the result may be incomplete.
SearchResult NoteService::search(const std::string& query, int64_t limit) const {
    const auto terms = TextMatching::splitAtWhiteSpace(Unicode::folded(query));
    const auto learned = corrections_.learning();
    const auto notebooks = library_.scan();

    // One candidate per inked page with a cache entry. Hashing, folding and matching run in
    // parallel; the hits are then collected in notebook and page order.
    struct Candidate {
        size_t notebook;
        const NotebookPage* page;
        bool current = false;
        std::optional<SearchHit> hit;
    };
    // Both lists are filled completely, in step with notebooks, before the parallel part, which
    // then only reads them.
    std::vector<NoteIndex::Pages> entries(notebooks.size());
    std::vector<CorrectionStore::Pages> stored(notebooks.size());
    std::vector<Candidate> candidates;
    int64_t pending = 0;
    for (size_t n = 0; n < notebooks.size(); ++n) {
        entries[n] = index_.entries(notebooks[n].id);
        stored[n] = corrections_.corrections(notebooks[n].id);
        for (const auto& page : notebooks[n].pages) {
            if (!page.file) continue;
            if (entries[n].count(page.id))
                candidates.push_back({n, &page, false, std::nullopt});
            else
                ++pending;
        }
    }
    // Each call writes to its own candidate alone, so no lock is needed. Leaving early without
    // setting current makes the page pending.
    ParallelWork::forEach(candidates.size(), workerCount(), [&](size_t i, size_t) {
        auto& candidate = candidates[i];
        const auto& entry = entries[candidate.notebook].at(candidate.page->id);
        std::string hash;
        try {
            hash = Sha256::hexOfFile(*candidate.page->file);
        } catch (...) {
            return;  // an unreadable ink file counts as pending
        }
        if (hash != entry.hash || !entry.outside) return;
        candidate.current = true;
        // An empty query still goes through the hashing above, so the pending count is right
        // although there are no hits.
        if (terms.empty()) return;
        const auto& corrections = stored[candidate.notebook];
        auto correction = corrections.find(candidate.page->id);
        // Text is chosen as for reading a page: the correction if it belongs to this ink,
        // otherwise the recognition with the learned replacements, here without the cleaning step.
        const std::string text = correction != corrections.end() && correction->second.hash == hash
                                     ? correction->second.text
                                     : learned.apply(entry.text);
        const std::string folded = Unicode::folded(text);
        int64_t matches = 0;
        for (const auto& term : terms) {
            const int64_t found = occurrences(folded, term);
            // Every term must occur on the page. The score is the sum of all occurrences, so terms
            // found 2 and 3 times give 5.
            if (found == 0) return;
            matches += found;
        }
        candidate.hit = SearchHit{NotebookSummary(notebooks[candidate.notebook]), candidate.page->number,
                                  snippet(text, terms.front(), 80), matches};
    });

    std::vector<SearchHit> hits;
    for (auto& candidate : candidates) {
        if (!candidate.current) ++pending;
        if (candidate.hit) hits.push_back(std::move(*candidate.hit));
    }
    // Most matches first, then the most recently modified notebook, with undated ones last. Being
    // stable, the sort leaves remaining ties in notebook and page order.
    std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
        if (a.matches != b.matches) return a.matches > b.matches;
        if (!a.notebook.modified) return false;
        return !b.notebook.modified || *a.notebook.modified > *b.notebook.modified;
    });
    // The limit cuts only the hits, after sorting; pending still covers the whole library. A
    // negative limit returns no hits.
    hits.resize(std::min(hits.size(), static_cast<size_t>(std::max<int64_t>(limit, 0))));
    return SearchResult{std::move(hits), pending};
}

}  // namespace tavrin
