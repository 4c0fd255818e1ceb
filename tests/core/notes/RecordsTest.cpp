/*
 * Checks how the note records turn into JSON and back. Records are built in memory and converted
 * by nlohmann's json; the tests then compare the written keys and values, or pass the record
 * through text with roundTrip and compare it with the original. A second group feeds hand-written
 * JSON to the readers to show what they refuse and what they tolerate. The last tests leave JSON
 * aside and cover equality of page texts and the making of a summary from a notebook.
 */
#include "core/library/Notebook.h"
#include "core/notes/NotebookSummary.h"
#include "core/notes/PageText.h"
#include "core/notes/Reports.h"
#include "core/notes/ReviewItem.h"
#include "core/notes/SearchResult.h"
#include "core/util/Json.h"
#include "core/util/RecordJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrin {
namespace {
using nlohmann::json;

// 1 March 2026, 09:30:00.250 UTC.
const Date march1 = Date(std::chrono::milliseconds(1772357400250));

// nlohmann's default object is a sorted map, so names come out alphabetically whatever order the
// writer used. Expected lists must therefore be alphabetical too.
std::vector<std::string> keys(const json& object) {
    std::vector<std::string> names;
    for (const auto& [key, value] : object.items()) names.push_back(key);
    return names;
}

// Goes through dumped text rather than just the json value, so a loss in escaping or number
// formatting shows up as well.
template <typename Record>
Record roundTrip(const Record& record) {
    return json::parse(json(record).dump()).get<Record>();
}

TEST(NoteRecords, AbsentFieldsAreLeftOutNeverNull) {
    PageText page{3, "p3", "Hello", "Helo", true, false, std::nullopt, std::nullopt, false};
    EXPECT_EQ(keys(json(page)),
              (std::vector<std::string>{"hasInk", "id", "number", "raw", "sketch", "text", "uncertain"}));

    // The empty second member leaves no key behind: the rule for absent fields holds inside nested
    // records too.
    page.correction = PageText::CorrectionInfo{"user", std::nullopt, true};
    EXPECT_EQ(json(page)["correction"], (json{{"by", "user"}, {"confirmed", true}}));

    SyncReport sync{4, IndexReport{2, {}}, std::nullopt, std::nullopt};
    EXPECT_EQ(keys(json(sync)), (std::vector<std::string>{"index", "notebooks"}));
    // The member exportReport is written under the key "export". Its empty lists stay as [], since
    // leaving out applies to absent optionals and not to empty containers.
    sync.exportReport = ExportReport{"/tmp/out", {"a.md"}, {}, {}, 1};
    EXPECT_EQ(json(sync)["export"]["keptEdited"], json::array());

    // Six members but five keys: the missing date drops "lastSync", while the zero count stays.
    LibraryStatus status{"/lib", 1, 2, 0, std::nullopt, "none"};
    EXPECT_EQ(keys(json(status)),
              (std::vector<std::string>{"library", "notebooks", "pagesWithInk", "pendingPages", "source"}));
}

TEST(NoteRecords, DatesAreIsoUtcToTheSecond) {
    // march1 carries 250 ms, and the written text ends at the whole second.
    LibraryStatus status{"/lib", 0, 0, 0, march1, "cloud"};
    EXPECT_EQ(json(status)["lastSync"], "2026-03-01T09:30:00Z");
    // Slashes stay plain in the system's human-readable output.
    EXPECT_NE(Json::pretty(json(status)).find("\"/lib\""), std::string::npos);
}

TEST(NoteRecords, EveryRecordReadsBackEqual) {
    // The 250 ms are taken off because JSON keeps whole seconds. With them the date would read
    // back a quarter of a second early and the comparison would fail.
    const NotebookSummary summary{
        "id/1", "Plan", "/Work/Plan", "/Work", "notebook", march1 - std::chrono::milliseconds(250), 3};
    PageText page{2,
                  "p2",
                  "Text",
                  "Raw",
                  true,
                  true,
                  march1 - std::chrono::milliseconds(250),
                  PageText::CorrectionInfo{"ai", "ollama/llava", false},
                  true};
    EXPECT_EQ(roundTrip(page), page);
    SearchResult result{{SearchHit{summary, 2, "…a snippet…", 4}}, 7};
    EXPECT_EQ(roundTrip(result), result);
    ReviewItem item{summary, 1, "ai-unreviewed", "new", "old", "anthropic/x", std::nullopt};
    EXPECT_EQ(roundTrip(item), item);
    SyncReport sync{2, IndexReport{1, {"/Plan page 1: broken"}}, ExportReport{"/out", {"a"}, {"b"}, {"c"}, 2},
                    AutoCorrectReport{"ollama/llava", {"/Plan page 1"}, {}}};
    EXPECT_EQ(roundTrip(sync), sync);
    LibraryStatus status{"/lib", 1, 2, 1, march1 - std::chrono::milliseconds(250), "device 127.0.0.1"};
    EXPECT_EQ(roundTrip(status), status);
}

TEST(NoteRecords, ReadingIsStrictAboutRequiredMembers) {
    // One fault per document: a missing count, a fraction where an integer belongs, a number given
    // as a string, and a list element of the wrong type.
    EXPECT_THROW(json::parse(R"({"hits": []})").get<SearchResult>(), RecordJson::DecodeError);
    EXPECT_THROW(json::parse(R"({"hits": [], "pendingPages": 1.5})").get<SearchResult>(), RecordJson::DecodeError);
    EXPECT_THROW(json::parse(R"({"recognized": "3", "failed": []})").get<IndexReport>(), RecordJson::DecodeError);
    EXPECT_THROW(json::parse(R"({"recognized": 3, "failed": [1]})").get<IndexReport>(), RecordJson::DecodeError);

    // For an optional member null reads the same as absence, and the unknown key "extra" is
    // ignored.
    auto page = json::parse(R"({"number": 1, "id": "a", "text": "", "raw": "", "hasInk": false, "sketch": false,
                                "uncertain": false, "correction": null, "modified": null, "extra": 1})")
                    .get<PageText>();
    EXPECT_FALSE(page.correction);
    EXPECT_FALSE(page.modified);
    // Being optional does not excuse a bad value: a date that is present but unreadable throws
    // instead of becoming empty.
    EXPECT_THROW(json::parse(R"({"number": 1, "id": "a", "text": "", "raw": "", "hasInk": false, "sketch": false,
                                 "uncertain": false, "modified": "yesterday"})")
                     .get<PageText>(),
                 RecordJson::DecodeError);
}

TEST(NoteRecords, PageTextsDifferingInOneFlagAreNotEqual) {
    PageText a{1, "a", "t", "r", true, false, std::nullopt, std::nullopt, false};
    PageText b = a;
    EXPECT_EQ(a, b);
    b.uncertain = true;
    EXPECT_NE(a, b);
}

TEST(NotebookSummary, IsMadeFromANotebook) {
    // A notebook in the root folder gets "/Ideas", not "//Ideas": the separator is not doubled.
    Notebook top{"n1", "Ideas", "/", "notebook", std::nullopt, {}};
    NotebookSummary summary(top);
    EXPECT_EQ(summary.path, "/Ideas");
    EXPECT_EQ(summary.pages, 0);
    EXPECT_FALSE(summary.modified);

    // The path is folder plus name, and the page count comes from the list, here 2. The date keeps
    // its 250 ms because no JSON is involved.
    Notebook nested{
        "n2",
        "Plan",
        "/Work/Ideas",
        "DocumentType",
        march1,
        {NotebookPage{"p", 1, std::nullopt, std::nullopt}, NotebookPage{"q", 2, std::nullopt, std::nullopt}}};
    EXPECT_EQ(NotebookSummary(nested),
              (NotebookSummary{"n2", "Plan", "/Work/Ideas/Plan", "/Work/Ideas", "DocumentType", march1, 2}));
}

}  // namespace
}  // namespace tavrin
