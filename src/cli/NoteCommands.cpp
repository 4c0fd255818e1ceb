/*
 * Carries out the note commands: each takes its options from the run, reads the words left over,
 * calls the note service and prints the report as JSON or text. Options with a value have to be
 * taken first, or they would be read as notebook names or search words. Bad usage stops a command
 * before it calls the service. Page images are the one result written to a file here, through a
 * plain write loop.
 */
#include "cli/NoteCommands.h"

#include "cli/AICommands.h"
#include "cli/Numbers.h"
#include "cli/Output.h"
#include "cli/SyncCommand.h"
#include "cli/TextForms.h"
#include "core/util/Descriptor.h"
#include "core/util/Paths.h"
#include "core/util/Unicode.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace tavrin::cli {
namespace {

namespace fs = std::filesystem;

// Gives absent both for a missing option and for a value that is no whole number, so "--limit abc"
// searches with the default of 20. The option's words are gone in either case.
std::optional<int64_t> numberOption(Run& run, const std::string& name) {
    auto value = run.args.option(name);
    return value ? Numbers::integer(*value) : std::nullopt;
}

// A --pages without a readable number gives an empty list, which is not the same as absent.
std::optional<std::vector<int64_t>> pagesOption(Run& run) {
    auto value = run.args.option("--pages");
    if (!value) return std::nullopt;
    return Numbers::pageList(*value);
}

// Exactly two words, the second a page number; otherwise the command's usage failure.
std::pair<std::string, int64_t> notebookAndPage(Run& run, const std::string& usage) {
    const auto& words = run.args.words();
    // Options have to be taken out before this call: a word left over makes the count differ from
    // two and ends in the usage message.
    auto page = words.size() == 2 ? Numbers::integer(words[1]) : std::nullopt;
    if (!page) fail(usage);
    return {words[0], *page};
}

std::string standardInput() {
    std::string bytes;
    // A read failure ends the text where it stopped, as an end of input would.
    Descriptor::readAll(STDIN_FILENO, [&](std::string_view chunk) { bytes.append(chunk); });
    // Cleans the text once it is complete, because a chunk may end in the middle of a UTF-8
    // character.
    return Unicode::sanitized(bytes);
}

// A plain (not atomic) write that replaces an existing file.
void writePlainFile(const fs::path& path, const std::string& bytes) {
    // An existing file is emptied as soon as it opens, so a later failure leaves it cut short. The
    // mode applies to a new file only, less the user's umask.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) throw CommandFailure("cannot write " + path.string() + ": " + std::strerror(errno));
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // A write may take only part of the bytes: if 4 of 10 are accepted, the next turn sends
        // the other 6. One interrupted by a signal before writing anything is simply repeated.
        const ssize_t written = ::write(file, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // close may change errno, so the reason for the failure is kept first.
            const int error = errno;
            ::close(file);
            throw CommandFailure("cannot write " + path.string() + ": " + std::strerror(error));
        }
        rest.remove_prefix(static_cast<size_t>(written));
    }
    // Some file systems report a failed write only on closing, so the file counts as written only
    // when this succeeds.
    if (::close(file) != 0) throw CommandFailure("cannot write " + path.string() + ": " + std::strerror(errno));
}

void printPage(Run& run, const PageText& page) {
    emit(run.json(), page, [&] { return TextForms::page(page); });
}

// Also ends the add and remove commands, which thus print the vocabulary as it stands after the
// change.
int vocabularyList(Run& run) {
    const auto words = run.service->learning().vocabulary;
    emit(run.json(), words, [&] { return TextForms::vocabulary(words); });
    return 0;
}

}  // namespace

int runSync(Run& run) {
    const auto report = syncLibrary(*run.service, progressLines());
    emit(run.json(), report, [&] { return TextForms::sync(report); });
    return 0;
}

int runExport(Run& run) {
    auto to = run.args.option("--to");
    // --no-pdf can only switch PDFs off; when the configuration has them off, no option here turns
    // them on.
    const bool pdf = run.config.exportPDF && !run.args.has("--no-pdf");
    // "~" in --to means the user's home folder, not the program's.
    auto target = to ? std::optional<fs::path>(Paths::expandTilde(*to)) : run.config.resolvedExportPath();
    if (!target) fail("no export folder: pass --to DIR or run `tavrin config set export DIR`");
    const auto report = run.service->exportNotes(*target, pdf);
    emit(run.json(), report, [&] { return TextForms::exportReport(report); });
    return 0;
}

int runIndex(Run& run) {
    const auto report = run.service->indexAll(progressLines());
    emit(run.json(), report, [&] { return TextForms::index(report); });
    return 0;
}

int runStatus(Run& run) {
    const auto status = run.service->status();
    emit(run.json(), status, [&] { return TextForms::status(status); });
    return 0;
}

int runList(Run& run) {
    const auto folder = run.args.option("--folder");
    std::vector<NotebookSummary> summaries;
    for (const auto& notebook : run.service->notebooks(folder)) summaries.emplace_back(notebook);
    emit(run.json(), summaries, [&] { return TextForms::list(summaries); });
    return 0;
}

int runSearch(Run& run) {
    // A negative limit is passed on; the service counts it as 0.
    const int64_t limit = numberOption(run, "--limit").value_or(20);
    const auto& words = run.args.words();
    if (words.empty()) fail("search needs words to find");
    std::string query;
    // Joins the words with single blanks, so a query of several words needs no quotes.
    for (const auto& word : words) query += (query.empty() ? "" : " ") + word;
    const auto result = run.service->search(query, limit);
    emit(run.json(), result, [&] { return TextForms::search(result); });
    return 0;
}

int runRead(Run& run) {
    const auto pages = pagesOption(run);
    if (run.args.empty()) fail("read needs a notebook");
    // Only the first word names the notebook, so a name with blanks has to be quoted.
    const auto notebook = run.service->notebook(run.args.words().front());
    const auto texts = run.service->read(notebook, pages);
    emit(run.json(), texts, [&] { return TextForms::read(texts); });
    return 0;
}

int runImage(Run& run) {
    auto scaleText = run.args.option("--scale");
    // A missing, unreadable or non-finite scale becomes 0.8.
    const double scale = (scaleText ? Numbers::finite(*scaleText) : std::nullopt).value_or(0.8);
    const auto file = run.args.option("-o");
    const auto& words = run.args.words();
    auto page = words.size() >= 2 ? Numbers::integer(words[1]) : std::nullopt;
    if (!page) fail("image needs a notebook and a page number");
    // The image is made before the file is opened, so a page that cannot be rendered leaves an
    // existing file untouched.
    const auto png = run.service->pageImage(words[0], *page, scale);
    // Without -o, page 3 goes to page-3.png in the working directory. The path is made absolute so
    // that the printed line can be used from any folder.
    const fs::path path = fs::absolute(file ? fs::path(*file) : fs::path("page-" + std::to_string(*page) + ".png"));
    writePlainFile(path, png);
    writeOut(path.string() + "\n");
    return 0;
}

int runCorrect(Run& run) {
    // --text and --ai are taken out here because notebookAndPage accepts exactly two words. When
    // both are given, --ai wins and the text is not used.
    const auto text = run.args.option("--text");
    const bool ai = run.args.flag("--ai");
    const auto [notebook, page] = notebookAndPage(run, "usage: tavrin correct <notebook> <page> [--text \"…\" | --ai]");
    if (ai) {
        const auto report = readPageAgain(*run.service, notebook, page);
        emit(run.json(), report, [&] { return TextForms::correctWithAI(report); });
        // The report is printed either way; a page that failed shows in the exit status.
        return report.failed.empty() ? 0 : 1;
    }
    // Standard input is read only when --text is absent. An empty --text counts as given, so the
    // command does not wait for input.
    const auto corrected =
        run.service->correct(notebook, page, text ? *text : standardInput(), Correction::Author::user());
    printPage(run, corrected);
    return 0;
}

int runApprove(Run& run) {
    const auto [notebook, page] = notebookAndPage(run, "usage: tavrin approve <notebook> <page>");
    printPage(run, run.service->approve(notebook, page));
    return 0;
}

int runDiscard(Run& run) {
    const auto [notebook, page] = notebookAndPage(run, "usage: tavrin discard <notebook> <page>");
    printPage(run, run.service->discardCorrection(notebook, page));
    return 0;
}

int runReview(Run& run) {
    const auto days = numberOption(run, "--days");
    // Without a readable --days the absent value is passed on, and the service decides what that
    // covers.
    const auto items = run.service->reviewQueue(days);
    emit(run.json(), items, [&] { return TextForms::review(items); });
    return 0;
}

int runLearning(Run& run) {
    const auto report = run.service->learning();
    emit(run.json(), nlohmann::json(report), [&] { return TextForms::learning(report); });
    return 0;
}

int runVocabulary(Run& run) {
    const auto& words = run.args.words();
    if (words.empty()) return vocabularyList(run);
    // The word count is exact, so a vocabulary entry with a blank in it has to be quoted.
    if (words.size() == 2 && words[0] == "add") {
        run.service->addWord(words[1]);
        return vocabularyList(run);
    }
    if (words.size() == 2 && words[0] == "remove") {
        run.service->removeWord(words[1]);
        return vocabularyList(run);
    }
    fail("usage: tavrin vocabulary [add|remove <word>]");
}

}  // namespace tavrin::cli
