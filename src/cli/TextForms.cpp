/*
 * Formats reports and records as the plain text that commands print. Each function takes finished
 * data and returns a string; it does no output itself and leaves the final line end to emit, which
 * appends one. Lists are mostly collected as rows and put together by joined, while failures,
 * dates and decimals go through shared helpers.
 */
#include "cli/TextForms.h"

#include "core/ai/AIEngine.h"
#include "core/util/Unicode.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>

namespace tavrin::cli::TextForms {
namespace {

using std::to_string;

// The separator goes before each piece but the first, so one piece gets none and an empty list
// gives the empty text.
std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) text += separator;
        text += pieces[i];
    }
    return text;
}

// Starts with a line end so it can be added straight after a sentence, and is empty when nothing
// failed, so callers need no test.
std::string failedBlock(const std::vector<std::string>& failed) {
    return failed.empty() ? "" : "\nfailed:\n  " + joined(failed, "\n  ");
}

std::string recognisedCounts(const SyncReport& report) {
    return to_string(report.notebooks) + " notebooks, " + to_string(report.index.recognized) + " pages recognised";
}

// Works from left to right without scanning inserted text again, so the replacement may itself
// contain the searched text. With "a\nb" and "\n" it copies "a" and the replacement, moves start
// to 2 and appends "b" after the loop. The searched text must not be empty: find would match at
// start each time and the loop would not end.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    size_t start = 0;
    for (size_t found; (found = text.find(from, start)) != std::string_view::npos; start = found + from.size())
        result.append(text.substr(start, found - start)).append(to);
    return result.append(text.substr(start));
}

// A reason other than "uncertain" is shown as AI work, with an empty name when no model is
// recorded.
std::string reviewTag(const ReviewItem& item) {
    return item.reason == "uncertain" ? "unsure" : "AI, " + item.model.value_or("");
}

}  // namespace

std::string sync(const SyncReport& report) {
    std::string text = recognisedCounts(report);
    if (report.ai) {
        text += "\n" + to_string(report.ai->corrected.size()) + " pages read again by " + report.ai->engine;
        // Only the first AI failure is shown, while page failures from the index are all listed
        // below.
        if (!report.ai->failed.empty()) text += "; failed: " + report.ai->failed.front();
    }
    return text + failedBlock(report.index.failed);
}

std::string deviceConnect(const SyncReport& report, const std::string& host) {
    return "Connected to " + host + ". " + recognisedCounts(report) + ".";
}

std::string exportReport(const ExportReport& report) {
    std::string text = to_string(report.written.size()) + " written, " + to_string(report.unchanged) + " unchanged, " +
                       to_string(report.removed.size()) + " removed → " + report.target;
    for (const auto& path : report.written) text += "\n  + " + path;
    for (const auto& path : report.removed) text += "\n  - " + path;
    if (!report.keptEdited.empty()) {
        text += "\nleft alone (changed by hand):";
        for (const auto& path : report.keptEdited) text += "\n  ! " + path;
    }
    return text;
}

std::string index(const IndexReport& report) {
    return to_string(report.recognized) + " pages recognised" + failedBlock(report.failed);
}

std::string list(const std::vector<NotebookSummary>& notebooks) {
    std::vector<std::string> rows;
    for (const auto& notebook : notebooks)
        rows.push_back(notebook.path + "  (" + to_string(notebook.pages) + " pages, " + notebook.kind + ")  " +
                       notebook.id);
    return joined(rows, "\n");
}

std::string search(const SearchResult& result) {
    std::vector<std::string> rows;
    for (const auto& hit : result.hits)
        rows.push_back(hit.notebook.path + " p." + to_string(hit.page) + ": " + hit.snippet);
    // Tested before the pending row is added, so a search with no hits and 4 pending pages prints
    // both lines.
    if (rows.empty()) rows.push_back("no matches");
    if (result.pendingPages > 0)
        rows.push_back("(" + to_string(result.pendingPages) + " pages not recognised yet — run `tavrin index`)");
    return joined(rows, "\n");
}

std::string read(const std::vector<PageText>& pages) {
    std::vector<std::string> sections;
    for (const auto& page : pages) sections.push_back("## Page " + to_string(page.number) + "\n\n" + page.text);
    return joined(sections, "\n\n");
}

std::string page(const PageText& page) {
    return page.text;
}

std::string deviceStatus(const DeviceStatus& status) {
    if (status.reachable && status.paired) return status.host + ": connected, Tavrin' key accepted";
    if (status.reachable) return status.host + ": answers, not paired — run `tavrin device connect`";
    return status.host + ": not reachable";
}

std::string correctWithAI(const AutoCorrectReport& report) {
    std::vector<std::string> rows;
    for (const auto& entry : report.corrected) rows.push_back("read again by " + report.engine + ": " + entry);
    for (const auto& entry : report.failed) rows.push_back("failed: " + entry);
    return joined(rows, "\n");
}

std::string aiRun(const AutoCorrectReport& report) {
    std::vector<std::string> rows;
    if (report.corrected.empty()) {
        rows.push_back("no page needed reading again");
    } else {
        rows.push_back("read again by " + report.engine + ":");
        for (const auto& entry : report.corrected) rows.push_back("  " + entry);
    }
    for (const auto& entry : report.failed) rows.push_back("failed: " + entry);
    return joined(rows, "\n");
}

std::string status(const LibraryStatus& status) {
    // Labels are padded to 13 columns so the values line up; a new label must keep that width.
    return "library      " + status.library + "\nnotebooks    " + to_string(status.notebooks) + "\npages        " +
           to_string(status.pagesWithInk) + " with ink, " + to_string(status.pendingPages) + " not recognised yet" +
           "\nlast sync    " + (status.lastSync ? utcTimestamp(*status.lastSync) : "never") + "\nsource       " +
           status.source;
}

std::string review(const std::vector<ReviewItem>& items) {
    if (items.empty()) return "nothing to review";
    std::vector<std::string> rows;
    for (const auto& item : items) {
        // Continuation lines get the same four blanks as the first, so a note of several lines
        // stays under its heading.
        const std::string body = item.text.empty() ? "(no text)" : replaced(item.text, "\n", "\n    ");
        rows.push_back(item.notebook.path + " p." + to_string(item.page) + "  [" + reviewTag(item) + "]\n    " + body);
    }
    return joined(rows, "\n");
}

std::string learning(const LearningReport& report) {
    std::vector<std::string> rows;
    rows.push_back(to_string(report.confirmedCorrections) + " confirmed corrections, " +
                   to_string(report.unreviewedCorrections) + " waiting for review");
    rows.push_back("vocabulary: " + (report.vocabulary.empty() ? "(none yet)" : joined(report.vocabulary, ", ")));
    for (const auto& substitution : report.substitutions)
        rows.push_back("  " + substitution.wrong + " → " + substitution.right + "  (" + to_string(substitution.count) +
                       "×)");
    // The rate is a fraction: 0.0347 is shown as 3.5 %.
    for (const auto& rate : report.errorRate)
        rows.push_back("  " + rate.month + "  " + to_string(rate.pages) + " pages, " +
                       oneDecimal(rate.characterErrorRate * 100) + " % characters corrected");
    return joined(rows, "\n");
}

std::string vocabulary(const std::vector<std::string>& words) {
    return words.empty() ? "(no personal words yet)" : joined(words, "\n");
}

std::string lines(const std::vector<std::string>& words) {
    return joined(words, "\n");
}

std::string aiStatus(const AIStatus& status) {
    // The record holds the raw word, so it is turned back into an engine; an unknown word is
    // reported as off.
    const auto engine = AIEngine::fromRawValue(status.engine);
    if (!engine || *engine == AIEngine::off)
        return "AI correction is off. Choose an engine: tavrin config set ai ollama|anthropic|openai|brevot";
    // ollama is checked first, so even a key that was found is not mentioned for it.
    const std::string key = *engine == AIEngine::ollama ? "not needed" : status.key.value_or("none found");
    const std::string onSync =
        status.onSync ? status.scope + " pages of the last " + to_string(status.days) + " days" : "off";
    return "engine   " + std::string(engine->title()) + "\nmodel    " +
           status.model.value_or("(none — tavrin config set ai-model <id>)") + "\naddress  " + status.url +
           "\nkey      " + key + "\non sync  " + onSync;
}

std::string configFile(const std::string& bytes) {
    return Unicode::sanitized(bytes);
}

std::string utcTimestamp(Date date) {
    // floor rounds towards the past, so half a second before 1970 becomes second -1, shown as
    // 1969-12-31 23:59:59; a plain cast would round it up to 0.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
    std::tm parts{};
    // gmtime_r returns null when the year does not fit its int.
    if (!gmtime_r(&seconds, &parts)) return "?";
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 give 2026-01.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::string oneDecimal(double value) {
    // A double has at most 309 digits before the point; with sign, point and one decimal that is
    // 312 characters, so 400 hold any finite value.
    char text[400];
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    if (error != std::errc()) return "?";
    // to_chars writes no terminating zero, so the string is cut at the end it returns.
    return std::string(text, end);
}

}  // namespace tavrin::cli::TextForms
