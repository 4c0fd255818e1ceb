/*
 * Builds the service's error texts and holds its shared helpers for time, thread count and
 * recognition engines. A Failure is made through a factory per kind, and its message is composed
 * once in the constructor. The service constructor puts the given recogniser first in the engine
 * list, which engines() later extends under its own lock. cutoff() takes the time from now(), so a
 * clock set in the options moves the date limit too. The default corrections folder is derived
 * from the member index_, not from the parameter, which has been moved from by then; index_ must
 * therefore stay declared before corrections_.
 */
#include "core/notes/NoteService.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace tavrin {

// ---- Failure ----

const std::string NoteService::Failure::noSyncMessage =
    "No source to sync from. Connect the tablet in the Tavrin app (or `tavrin device connect`), or install and pair "
    "ddvk/rmapi for the cloud.";

namespace {

// Puts the separator between parts only: "/A" and "/B" with ", " give "/A, /B", and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

// Composes the message here so that what(), which is noexcept, only hands out a stored string. The
// body must read the members, not the parameters, because text and paths have already been moved
// from.
NoteService::Failure::Failure(Kind kind, std::string text, std::vector<std::string> paths, int64_t page)
    : kind_(kind), text_(std::move(text)), paths_(std::move(paths)), page_(page) {
    const std::string number = std::to_string(page_);
    // There is no default case: a new Kind without a case here would leave the message empty.
    switch (kind_) {
        case Kind::notFound:
            message_ = "No notebook matches \"" + text_ + "\". List them with list_notebooks.";
            break;
        case Kind::ambiguous:
            message_ =
                "\"" + text_ + "\" matches several notebooks: " + joined(paths_, ", ") + ". Use the id or full path.";
            break;
        case Kind::noSuchPage:
            message_ = text_ + " has no page " + number + ".";
            break;
        case Kind::blankPage:
            message_ = "Page " + number + " of " + text_ + " is blank; there is nothing to correct.";
            break;
        case Kind::noCorrection:
            message_ = "Page " + number + " of " + text_ + " has no correction.";
            break;
        case Kind::noSync:
            message_ = noSyncMessage;
            break;
        case Kind::noCorrector:
            message_ =
                "No AI engine is set up. Choose one in the Tavrin app (Settings \u2192 AI correction) or with "
                "`tavrin config set ai ollama|anthropic|openai|brevot`.";
            break;
        case Kind::stalePage:
            message_ = "Page " + number + " of " + text_ +
                       " changed and could not be recognised again, so a correction would not show; try again "
                       "once the page reads.";
            break;
    }
}

// The constructor is private, so these factories decide which fields a kind fills. The others stay
// empty or 0, and since operator== compares all four fields, two failures of one kind with the
// same arguments are equal.
NoteService::Failure NoteService::Failure::notFound(std::string address) {
    return Failure(Kind::notFound, std::move(address), {}, 0);
}
NoteService::Failure NoteService::Failure::ambiguous(std::string address, std::vector<std::string> paths) {
    return Failure(Kind::ambiguous, std::move(address), std::move(paths), 0);
}
NoteService::Failure NoteService::Failure::noSuchPage(std::string notebook, int64_t page) {
    return Failure(Kind::noSuchPage, std::move(notebook), {}, page);
}
NoteService::Failure NoteService::Failure::blankPage(std::string notebook, int64_t page) {
    return Failure(Kind::blankPage, std::move(notebook), {}, page);
}
NoteService::Failure NoteService::Failure::noCorrection(std::string notebook, int64_t page) {
    return Failure(Kind::noCorrection, std::move(notebook), {}, page);
}
NoteService::Failure NoteService::Failure::noSync() {
    return Failure(Kind::noSync, {}, {}, 0);
}
NoteService::Failure NoteService::Failure::noCorrector() {
    return Failure(Kind::noCorrector, {}, {}, 0);
}
NoteService::Failure NoteService::Failure::stalePage(std::string notebook, int64_t page) {
    return Failure(Kind::stalePage, std::move(notebook), {}, page);
}

// ---- Construction ----

NoteService::NoteService(Library library, NoteIndex index, std::shared_ptr<HandwritingRecognizer> recognizer,
                         std::shared_ptr<LibrarySync> sync, std::optional<std::filesystem::path> exportTarget,
                         bool exportPDF, std::optional<CorrectionStore> corrections,
                         std::shared_ptr<PageCorrector> corrector, std::optional<AISettings> aiOnSync, Options options)
    : library_(std::move(library)),
      index_(std::move(index)),
      recognizer_(std::move(recognizer)),
      librarySync_(std::move(sync)),
      exportTarget_(std::move(exportTarget)),
      exportPDF_(exportPDF),
      corrections_(corrections ? std::move(*corrections)
                               : CorrectionStore(index_.directory().parent_path() / "corrections")),
      corrector_(std::move(corrector)),
      aiOnSync_(std::move(aiOnSync)),
      options_(std::move(options)) {
    // Without a recogniser the list starts empty, and engines() then returns an empty list unless
    // the factory supplies one.
    if (recognizer_) engines_.push_back(recognizer_);
}

NoteService::~NoteService() = default;

Date NoteService::now() const {
    return options_.clock ? options_.clock() : std::chrono::system_clock::now();
}

unsigned NoteService::workerCount() const {
    if (options_.workers > 0) return options_.workers;
    // hardware_concurrency() may return 0 when the number is unknown, so at least one worker is
    // kept.
    return std::max(1u, std::thread::hardware_concurrency());
}

// Returns at most count engines, possibly fewer. With one engine present, count 4 and a factory
// that gives two engines and then null, the result holds three; the next such call asks the
// factory again. The result is a copy of the shared pointers, so callers can use it after the lock
// is released.
std::vector<std::shared_ptr<HandwritingRecognizer>> NoteService::engines(size_t count) {
    // Engines are made on first need and kept, so a later pass does not start them again.
    std::lock_guard guard(enginesLock_);
    if (options_.moreRecognizers) {
        while (engines_.size() < count) {
            // Runs with enginesLock_ held, and that mutex is not recursive, so the factory must
            // not lead back into engines(). If it throws, the engines added before stay in the
            // list.
            auto engine = options_.moreRecognizers();
            if (!engine) break;  // the engines made so far read the pages
            engines_.push_back(std::move(engine));
        }
    }
    // An earlier call may have asked for more engines than this one, so the list can be longer
    // than count.
    size_t usable = std::min(count, engines_.size());
    return {engines_.begin(), engines_.begin() + static_cast<std::ptrdiff_t>(usable)};
}

// An absent day count means no limit, and the result is absent too.
std::optional<Date> NoteService::cutoff(std::optional<int64_t> days) const {
    if (!days) return std::nullopt;
    // Whole seconds are subtracted apart from the fraction of now, so that neither the day
    // count times 86400 nor its conversion to clock ticks can overflow: a count that reaches
    // past the earliest date gives the earliest date, a negative one counts as 0.
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const auto since = now().time_since_epoch();
    const int64_t whole = duration_cast<seconds>(since).count();
    const auto fraction = since - seconds(whole);
    // The added second leaves room for the fraction, which is negative for a time before 1970: the
    // sum at the end then still cannot fall below Date::min().
    const int64_t earliest = duration_cast<seconds>(Date::min().time_since_epoch()).count() + 1;
    const int64_t count = std::max<int64_t>(*days, 0);
    // Compares by dividing, so count is multiplied only once it is known to fit. With whole at
    // 1000000000 and 3 days, 259200 seconds come off, which leaves 999740800 plus the fraction.
    if (count > (whole - earliest) / 86400) return Date::min();
    return Date(seconds(whole - count * 86400)) + fraction;
}

}  // namespace tavrin
