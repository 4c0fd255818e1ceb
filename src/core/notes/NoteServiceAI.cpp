/*
 * Sends the selected pages to the configured corrector and stores each answer as an AI correction.
 * autoCorrect reads every chosen notebook with a single learning snapshot, passes each page
 * through isCandidate, builds a request from its ink and draft text, and gives the answer to
 * correct, which saves it. The first failing page ends the run, and the report returned then holds
 * what was done up to that point.
 */
#include "core/ai/CorrectionRequest.h"
#include "core/ink/LinesFile.h"
#include "core/notes/NoteService.h"
#include "core/render/PageRenderer.h"
#include "core/util/AtomicFile.h"

namespace tavrin {
namespace {

// Whether a run takes the page, before any request (steps 1 to 5 of a run's page test).
bool isCandidate(const PageText& page, const Notebook& notebook, const std::optional<Date>& since, bool explicitRun,
                 bool all) {
    if (!page.hasInk) return false;
    if (since) {
        // A page without its own date borrows the notebook's. When neither has one, a run with a
        // cutoff leaves the page out.
        const auto date = page.modified ? page.modified : notebook.modified;
        if (!date || *date < *since) return false;
    }
    if (page.correction && page.correction->confirmed) return false;
    // The order matters: pages named explicitly may replace an unconfirmed correction, but a
    // confirmed one has already been turned away above.
    if (explicitRun) return true;
    if (page.correction) return false;
    if (all) return !(page.raw.empty() && page.sketch);
    return page.uncertain;
}

CorrectionRequest requestFor(const Notebook& notebook, const PageText& page, const Learning& learned) {
    const auto& file = notebook.pages[static_cast<size_t>(page.number - 1)].file;
    PageInk ink;
    // A page without a file keeps an empty PageInk and still renders.
    if (file) ink = LinesFile::parse(AtomicFile::readPlain(*file));
    CorrectionRequest request;
    request.image = PageRenderer::encodePNG(PageRenderer::render(ink, 0.7, true));
    request.draft = learned.apply(page.raw);
    request.vocabulary = learned.vocabulary();
    for (const auto& pair : learned.observedPairs()) request.examples.emplace_back(pair.wrong, pair.right);
    return request;
}

}  // namespace

AutoCorrectReport NoteService::autoCorrect(const std::optional<std::string>& address,
                                           const std::optional<std::vector<int64_t>>& pages,
                                           std::optional<int64_t> days, bool all) {
    if (!corrector_) throw Failure::noCorrector();
    const auto since = cutoff(days);
    // One learning for the whole run: what this run stores does not teach the next page.
    const auto learned = corrections_.learning();
    AutoCorrectReport report;
    report.engine = corrector_->name();

    const auto books = address ? std::vector<Notebook>{notebook(*address)} : notebooks();
    // Page numbers without an address do not count as explicit; they are also ignored when reading
    // below.
    const bool explicitRun = address && pages;
    for (const auto& book : books) {
        const auto texts = readNotebook(book, address ? pages : std::nullopt, learned);
        for (const auto& page : texts) {
            if (!isCandidate(page, book, since, explicitRun, all)) continue;
            const std::string label = book.path() + " page " + std::to_string(page.number);
            try {
                const auto answer = corrector_->correct(requestFor(book, page, learned));
                correct(book.id, page.number, answer, Correction::Author::ai(report.engine));
                report.corrected.push_back(label);
            } catch (const std::exception& error) {
                report.failed.push_back(label + ": " + error.what());
                // Corrections stored for earlier pages stay in place.
                return report;
            }
        }
    }
    return report;
}

}  // namespace tavrin
