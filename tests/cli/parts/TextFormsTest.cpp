/*
 * Fixes the exact text that the command-line program prints for people, and the JSON form of some
 * of the same values. Each test builds a report by hand and compares the whole string, so wording,
 * spacing and line breaks are all part of the contract. The forms are given without a final line
 * break. Two small helpers supply dates and notebooks, and the German locale is switched on in
 * places to show that numbers keep their decimal point.
 */
#include "cli/Output.h"
#include "cli/TextForms.h"
#include "support/GermanLocale.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrin::cli {
namespace {

using namespace std::chrono;

// Counts from the Unix epoch in UTC.
Date at(int64_t seconds) {
    return Date(std::chrono::seconds(seconds));
}
const int64_t march1st0930 = 1740821400;  // 2025-03-01 09:30:00 UTC

// Derives the id and name from the path: "/Work/Plan" becomes id "id-Work/Plan" and name "Plan".
// The path must begin with a slash, since its first character is dropped for the id.
NotebookSummary notebook(const std::string& path, int64_t pages = 3) {
    return NotebookSummary("id-" + path.substr(1), path.substr(path.rfind('/') + 1), path, "/", "notebook",
                           std::nullopt, pages);
}

TEST(TextForms, Sync) {
    SyncReport report;
    report.notebooks = 12;
    report.index.recognized = 3;
    EXPECT_EQ(TextForms::sync(report), "12 notebooks, 3 pages recognised");
    // The AI line appears only when this report is set: its two entries become "2 pages", and the
    // failures follow on the same line.
    report.ai = AutoCorrectReport{"ollama/llava", {"/Work p1", "/Work p2"}, {"/Work page 3: no model"}};
    report.index.failed = {"/A page 1: bad", "/B page 2: worse"};
    // Setting an export report adds nothing to the expected text.
    report.exportReport = ExportReport{"/x", {"a.md"}, {}, {}, 0};
    EXPECT_EQ(TextForms::sync(report),
              "12 notebooks, 3 pages recognised\n2 pages read again by ollama/llava; failed: /Work page 3: no model"
              "\nfailed:\n  /A page 1: bad\n  /B page 2: worse");
    // The connect form uses only the counts of the same report and leaves out the AI and failure
    // lines.
    EXPECT_EQ(TextForms::deviceConnect(report, "10.11.99.1"),
              "Connected to 10.11.99.1. 12 notebooks, 3 pages recognised.");
}

TEST(TextForms, Export) {
    EXPECT_EQ(TextForms::exportReport({"/home/u/Notes", {}, {}, {}, 4}),
              "0 written, 4 unchanged, 0 removed → /home/u/Notes");
    // The counts come from the list lengths, except "1 unchanged", which is the plain number at
    // the end. The file changed by hand is in none of the three counts and gets its own section.
    EXPECT_EQ(TextForms::exportReport({"/n", {"W/a.md", "W/W.pdf"}, {"W/old.md"}, {"W/mine.md"}, 1}),
              "2 written, 1 unchanged, 1 removed → /n\n  + W/a.md\n  + W/W.pdf\n  - W/old.md\n"
              "left alone (changed by hand):\n  ! W/mine.md");
}

TEST(TextForms, IndexListSearchRead) {
    EXPECT_EQ(TextForms::index({5, {}}), "5 pages recognised");
    EXPECT_EQ(TextForms::index({0, {"/W page 2: truncated(at: 43)"}}),
              "0 pages recognised\nfailed:\n  /W page 2: truncated(at: 43)");

    EXPECT_EQ(TextForms::list({}), "");
    // The word "pages" stays plural for a count of one.
    EXPECT_EQ(TextForms::list({notebook("/Work/Plan", 2), notebook("/Ideas", 1)}),
              "/Work/Plan  (2 pages, notebook)  id-Work/Plan\n/Ideas  (1 pages, notebook)  id-Ideas");

    EXPECT_EQ(TextForms::search({{}, 0}), "no matches");
    // Pages still waiting for recognition are mentioned even without a hit, because the missing
    // match may be on one of them.
    EXPECT_EQ(TextForms::search({{}, 3}), "no matches\n(3 pages not recognised yet — run `tavrin index`)");
    SearchResult result{{{notebook("/Work"), 2, "…the budget…", 1}, {notebook("/Ideas"), 1, "budget", 2}}, 0};
    EXPECT_EQ(TextForms::search(result), "/Work p.2: …the budget…\n/Ideas p.1: budget");

    EXPECT_EQ(TextForms::read({}), "");
    PageText one, two;
    one.number = 2;
    one.text = "first\nlines";
    two.number = 1;
    // Pages keep the order they are passed in, here 2 before 1, with a blank line between them.
    // The second page has no text, so its heading is followed by the two line breaks alone.
    EXPECT_EQ(TextForms::read({one, two}), "## Page 2\n\nfirst\nlines\n\n## Page 1\n\n");
    EXPECT_EQ(TextForms::page(one), "first\nlines");
}

// The device tests expect the same three sentences from the whole program, so a change of wording
// has to be made in both places.
TEST(TextForms, DeviceStatus) {
    EXPECT_EQ(TextForms::deviceStatus({"10.11.99.1", true, true}), "10.11.99.1: connected, Tavrin' key accepted");
    EXPECT_EQ(TextForms::deviceStatus({"10.11.99.1", true, false}),
              "10.11.99.1: answers, not paired — run `tavrin device connect`");
    EXPECT_EQ(TextForms::deviceStatus({"h", false, false}), "h: not reachable");
}

// The two forms differ on an empty report: correctWithAI gives an empty text, while aiRun says
// that no page needed reading. aiRun also lists its pages one to a line, where correctWithAI puts
// its page after the colon.
TEST(TextForms, AutoCorrectReports) {
    const AutoCorrectReport done{"anthropic/claude", {"/Work page 2"}, {}};
    const AutoCorrectReport failed{"openai/?", {}, {"/Work page 2: No model is chosen."}};
    EXPECT_EQ(TextForms::correctWithAI(done), "read again by anthropic/claude: /Work page 2");
    EXPECT_EQ(TextForms::correctWithAI(failed), "failed: /Work page 2: No model is chosen.");
    EXPECT_EQ(TextForms::correctWithAI({"x", {}, {}}), "");
    EXPECT_EQ(TextForms::aiRun({"x", {}, {}}), "no page needed reading again");
    EXPECT_EQ(TextForms::aiRun({"e", {"/A page 1", "/B page 4"}, {"/C page 2: down"}}),
              "read again by e:\n  /A page 1\n  /B page 4\nfailed: /C page 2: down");
}

TEST(TextForms, Status) {
    LibraryStatus status{"/home/u/.local/share/Tavrin/mirror", 4, 6, 2, std::nullopt, "none"};
    EXPECT_EQ(TextForms::status(status),
              "library      /home/u/.local/share/Tavrin/mirror\nnotebooks    4\npages        6 with ink, 2 not "
              "recognised yet\nlast sync    never\nsource       none");
    // The extra 750 milliseconds must be dropped, not rounded: 09:30:00.750 prints as 09:30:00,
    // where rounding would give 09:30:01.
    status.lastSync = at(march1st0930) + milliseconds(750);
    status.source = "device 10.11.99.1";
    EXPECT_NE(
        TextForms::status(status).find("\nlast sync    2025-03-01 09:30:00 +0000\nsource       device 10.11.99.1"),
        std::string::npos);
}

// The kind of item chooses the label: "ai-unreviewed" gives AI with the model, "uncertain" gives
// unsure. Without a model the place after the comma stays empty. Each line of the text is indented
// by four blanks, and the earlier reading "0ne" is not printed.
TEST(TextForms, Review) {
    EXPECT_EQ(TextForms::review({}), "nothing to review");
    ReviewItem ai{notebook("/Work"), 2, "ai-unreviewed", "one\ntwo\nthree", "0ne", std::nullopt, std::nullopt};
    ReviewItem unsure{notebook("/Ideas"), 1, "uncertain", "", "", std::nullopt, std::nullopt};
    ReviewItem model = ai;
    model.model = "ollama/llava";
    EXPECT_EQ(TextForms::review({ai, unsure, model}),
              "/Work p.2  [AI, ]\n    one\n    two\n    three\n/Ideas p.1  [unsure]\n    (no text)\n"
              "/Work p.2  [AI, ollama/llava]\n    one\n    two\n    three");
}

TEST(TextForms, LearningAndVocabulary) {
    LearningReport report;
    EXPECT_EQ(TextForms::learning(report), "0 confirmed corrections, 0 waiting for review\nvocabulary: (none yet)");
    // The monthly share is a fraction shown as a percentage with one decimal: 0.042 becomes 4.2 %.
    // It is not capped at one, so 5.0 becomes 500.0 %.
    report = {{"Tavrin", "Müller"}, {{"tlie", "the", 3}}, {{"2025-02", 12, 0.042}, {"2025-03", 1, 5.0}}, 7, 2};
    const std::string expected =
        "7 confirmed corrections, 2 waiting for review\nvocabulary: Tavrin, Müller\n  tlie → the  (3×)\n"
        "  2025-02  12 pages, 4.2 % characters corrected\n  2025-03  1 pages, 500.0 % characters corrected";
    EXPECT_EQ(TextForms::learning(report), expected);
    test::GermanLocale german;
    // A plain condition instead of a skip, so that the checks after it run even where the locale
    // cannot be built.
    if (german.active()) {
        EXPECT_EQ(TextForms::learning(report), expected) << "under de_DE.UTF-8";
    }

    // An empty vocabulary gets a sentence of its own, while an empty list of lines stays empty.
    EXPECT_EQ(TextForms::vocabulary({}), "(no personal words yet)");
    EXPECT_EQ(TextForms::vocabulary({"a", "b"}), "a\nb");
    EXPECT_EQ(TextForms::lines({}), "");
    EXPECT_EQ(TextForms::lines({"m1", "m2"}), "m1\nm2");
}

TEST(TextForms, OneDecimalIsPrintfInTheCLocale) {
    EXPECT_EQ(TextForms::oneDecimal(12.5), "12.5");
    EXPECT_EQ(TextForms::oneDecimal(4.2), "4.2");
    EXPECT_EQ(TextForms::oneDecimal(0), "0.0");
    EXPECT_EQ(TextForms::oneDecimal(0.05), "0.1");  // 0.05 lies just above, as printf sees it
    EXPECT_EQ(TextForms::oneDecimal(0.25), "0.2");  // an exact half rounds to even, as printf does
    test::GermanLocale german;
    // The skip comes after the rounding checks, so only the locale check is lost without
    // de_DE.UTF-8.
    if (!german.active()) GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
    EXPECT_EQ(TextForms::oneDecimal(12.5), "12.5");
}

// An engine that is off gives one line with the choices, whatever the other fields hold. For
// Ollama an absent key reads "not needed", while for Anthropic it reads "none found". The scope
// and days are shown only when correction on sync is on: "all" with 7 gives "all pages of the last
// 7 days".
TEST(TextForms, AIStatus) {
    AIStatus off{"off", std::nullopt, "", std::nullopt, false, "uncertain", 14};
    EXPECT_EQ(TextForms::aiStatus(off),
              "AI correction is off. Choose an engine: tavrin config set ai ollama|anthropic|openai|brevot");
    AIStatus ollama{"ollama", std::nullopt, "http://localhost:11434", std::nullopt, true, "all", 7};
    EXPECT_EQ(TextForms::aiStatus(ollama),
              "engine   Ollama (local)\nmodel    (none — tavrin config set ai-model <id>)\naddress  "
              "http://localhost:11434\nkey      not needed\non sync  all pages of the last 7 days");
    AIStatus anthropic{"anthropic", "claude-x", "https://api.anthropic.com", "ANTHROPIC_API_KEY", false,
                       "uncertain", 14};
    EXPECT_EQ(TextForms::aiStatus(anthropic),
              "engine   Claude (Anthropic API)\nmodel    claude-x\naddress  https://api.anthropic.com\n"
              "key      ANTHROPIC_API_KEY\non sync  off");
    anthropic.key.reset();
    EXPECT_NE(TextForms::aiStatus(anthropic).find("\nkey      none found\n"), std::string::npos);

    // The unset model and key must be left out of the object altogether; a null in their place
    // would fail the comparison.
    EXPECT_EQ(nlohmann::json(off),
              nlohmann::json::parse(R"({"engine":"off","url":"","onSync":false,"scope":"uncertain","days":14})"));
    EXPECT_EQ(nlohmann::json(anthropic)["model"], "claude-x");
    EXPECT_EQ(nlohmann::json(DeviceStatus{"h", true, false}),
              nlohmann::json::parse(R"({"host":"h","reachable":true,"paired":false})"));
}

// The file is shown as it stands, not parsed and printed anew, so the blank before the colon
// survives. The byte 0xff cannot occur in UTF-8 and is replaced by U+FFFD, which takes three
// bytes.
TEST(TextForms, ConfigFileBytesAreShownAsUtf8) {
    EXPECT_EQ(TextForms::configFile("{\n  \"a\" : 1\n}"), "{\n  \"a\" : 1\n}");
    EXPECT_EQ(TextForms::configFile("bad \xff byte"), "bad \xef\xbf\xbd byte");
    EXPECT_EQ(TextForms::configFile(""), "");
}

// By default nlohmann's dump throws on invalid UTF-8, so the bad byte has to be replaced
// explicitly for any output to appear. Keys come out sorted whatever their order here, and slashes
// are not escaped.
TEST(JsonOutput, PrettySortedPlainSlashesAndRepairedText) {
    const nlohmann::json value = {{"zeta", 1}, {"path", "/Work/Plan"}, {"alpha", "bad \xff"}};
    EXPECT_EQ(jsonText(value), "{\n  \"alpha\": \"bad \xef\xbf\xbd\",\n  \"path\": \"/Work/Plan\",\n  \"zeta\": 1\n}");
}

}  // namespace
}  // namespace tavrin::cli
