/*
 * Exercises the tool catalogue and the server built over one `NoteService`, using a small library
 * written to a temporary folder. A test sets the source, client name or export folder it wants,
 * then `call` looks a tool up by name and runs it, building the service first if none exists yet.
 * Results come back as JSON, which `text`, `isError` and `structured` take apart. Source and
 * export folder are handed over when the service is built, so later changes need another `build`.
 * The last two tests send JSON-RPC messages to the server instead, one of them from several
 * threads.
 */
#include "mcp/Tools.h"

#include "core/notes/NoteService.h"
#include "core/sources/LibrarySync.h"
#include "mcp/NotebookResources.h"
#include "support/FakeRecognizer.h"
#include "support/FixtureLibrary.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

namespace tavrin::mcp {
namespace {

using test::FixtureLibrary;

// A notebook source that runs a given step in place of a copy.
class StandInSync : public LibrarySync {
public:
    // The step is passed in by the test, so the same class can add a notebook during a sync or
    // throw in the middle of one.
    explicit StandInSync(std::function<void()> step) : step_(std::move(step)) {}
    int runs = 0;
    void run() override {
        // Counted before the step, so a run whose step throws is still counted.
        ++runs;
        step_();
    }

private:
    std::function<void()> step_;
};

// Holds the library on disk, the collaborators a service needs and the tools made from it. Each
// test gets a fresh instance, so corrections, vocabulary and sync times do not carry over between
// tests.
class ToolsTest : public ::testing::Test {
protected:
    // Declared before `library`, whose initialiser builds its paths from it; members are
    // initialised in the order of declaration.
    test::TempDir temp;
    FixtureLibrary library{temp / "library", temp / "home" / "index"};
    // Every page of the fixture is recognised already; reading must never reach the recogniser.
    std::shared_ptr<test::FakeRecognizer> recognizer = std::make_shared<test::FakeRecognizer>();
    // Null until `build` runs. `call` takes null as the sign to build, so a test that assigns its
    // own service keeps it.
    std::shared_ptr<NoteService> service;
    // Null stands for a library without a sync source. Set it before the first `call`, because
    // `build` passes it to the service.
    std::shared_ptr<LibrarySync> source;
    // Read through a lambda in `build` whenever a tool asks for it, so unlike the source it can
    // change after the tools exist.
    std::optional<std::string> clientName = "test client";
    // Handed over in `build`; a test that changes it later has to call `build` again.
    std::optional<std::filesystem::path> exportTarget;
    std::vector<Tool> tools;

    void SetUp() override {
        // The first argument is the id that notebooks name as their parent, the second the name
        // shown in paths: Plan under "work" becomes "/Work/Plan".
        library.addFolder("work", "Work");
        // The page given as nullopt is blank. It counts as a page but has no ink, so Plan has
        // three pages and two of them with handwriting.
        library.addNotebook("plan", "Plan",
                            {{"Budget review with Anna"}, {"Call the printer about the poster"}, {std::nullopt}},
                            "work",
                            1767621780000);  // 2026-01-05T14:03:00Z
        // The second string adds a garbled line that the first leaves out. That makes the page
        // uncertain, which puts it in the review queue and adds a note when it is read. The time
        // is 2025-12-29T09:20:00Z, a week before Plan's, so Plan is the newer notebook.
        library.addNotebook("inbox", "Inbox",
                            {{"Shopping list: bread and milk", "Shopping list: bread and milk\nqxzvkt wprrlm zzkq"}},
                            "", 1767000000000);
    }

    // May be called more than once: service and tools are replaced, while the folders under `temp`
    // stay, so a second service continues with the files the first one left.
    void build() {
        NoteServiceOptions options;
        options.workers = 1;
        // A fixed time makes results that depend on the day repeatable, such as the last sync and
        // the "days" filter of the review queue.
        options.clock = [] { return *IsoDate::parse("2026-01-10T12:00:00Z"); };
        service = std::make_shared<NoteService>(Library(temp / "library", temp / "home" / "cache"),
                                                NoteIndex(temp / "home" / "index"), recognizer, source, exportTarget,
                                                false, std::nullopt, nullptr, std::nullopt, options);
        // The lambda captures `this` and returns the current `clientName` at each call, which lets
        // one set of tools be tested under several client names.
        tools = Tools::all(service, [this] { return clientName; });
    }

    // Runs a tool directly, without a server in between. Failures a tool reports arrive as an
    // ordinary result with "isError" set, so tests check `isError` rather than catch exceptions.
    JSONValue call(std::string_view name, const JSONValue& arguments = JSONValue::emptyObject()) {
        // Building this late lets a test add notebooks or set the source and export folder first.
        if (!service) build();
        for (const auto& tool : tools)
            if (tool.name == name) return tool.call(arguments);
        // ADD_FAILURE marks the test as failed but does not leave it, so a default value is
        // returned and the helpers below have to cope with it.
        ADD_FAILURE() << "no tool " << name;
        return {};
    }

    // Yields a placeholder where the content, the item or its text is missing, so a failed
    // expectation prints something readable instead of dereferencing null. `item` picks the
    // content entry: a page image has its caption at index 1.
    static std::string text(const JSONValue& result, size_t item = 0) {
        const auto* content = result.member("content");
        if (!content || !content->asArray() || content->asArray()->size() <= item) return "<no content>";
        const auto* value = (*content->asArray())[item].member("text");
        return value && value->asString() ? *value->asString() : "<no text>";
    }
    // Successful results leave the flag out, so a missing or non-boolean one counts as false.
    static bool isError(const JSONValue& result) {
        const auto* flag = result.member("isError");
        return flag && flag->asBool().value_or(false);
    }
    // Returns a reference into `result`, or to a shared empty value. A temporary may be passed
    // only if the reference is used within the same expression; to keep it longer, the result
    // needs a name of its own.
    static const JSONValue& structured(const JSONValue& result) {
        static const JSONValue none;
        const auto* value = result.member("structuredContent");
        return value ? *value : none;
    }
};

// The order is part of the contract here, and the schema test relies on it when it picks tools by
// index.
TEST_F(ToolsTest, CatalogueListsTheToolsInTableOrder) {
    build();
    struct Entry {
        std::string name;
        std::string title;
        bool readOnly;
    };
    std::vector<Entry> expected = {
        {"list_notebooks", "List notebooks", true},
        {"search_notes", "Search handwriting", true},
        {"read_notebook", "Read a notebook", true},
        {"get_page_image", "Show a page", true},
        {"recent_notes", "Recent notes", true},
        {"sync_library", "Sync from the cloud", false},
        {"export_notes", "Export notes", false},
        {"library_status", "Library status", true},
        {"correct_page", "Correct a page", false},
        {"review_queue", "Pages to review", true},
        {"review_correction", "Approve or discard a correction", false},
        {"auto_correct", "Read pages again with the AI engine", false},
        {"learning_status", "What Tavrin has learned", true},
        {"vocabulary", "Personal vocabulary", false},
    };
    // ASSERT rather than EXPECT: the loop indexes both lists with the same `i` and must not start
    // when their lengths differ.
    ASSERT_EQ(tools.size(), expected.size());
    for (size_t i = 0; i < tools.size(); ++i) {
        EXPECT_EQ(tools[i].name, expected[i].name);
        EXPECT_EQ(tools[i].title, expected[i].title);
        EXPECT_EQ(tools[i].readOnly, expected[i].readOnly) << tools[i].name;
        // Both hints follow from `readOnly`: a reading tool is closed-world, and a tool that
        // changes something is marked open-world, even one like vocabulary that takes nothing but
        // words.
        EXPECT_EQ(*tools[i].definition().member("annotations"),
                  JSONValue::parse(expected[i].readOnly ? R"({"readOnlyHint":true,"openWorldHint":false})"
                                                        : R"({"readOnlyHint":false,"openWorldHint":true})"))
            << tools[i].name;
    }
}

// Pins the texts a client or model sees. A deliberate change to a description or schema has to be
// made here as well.
TEST_F(ToolsTest, SchemasAreWordForWord) {
    build();
    // One schema per line, however long.
    // clang-format off
    std::map<std::string, std::string> schemas = {
        {"list_notebooks",
         R"({"type":"object","properties":{"folder":{"type":"string","description":"Folder path such as \"/Work\"; includes subfolders."}}})"},
        {"search_notes",
         R"({"type":"object","required":["query"],"properties":{"query":{"type":"string","description":"Words to find."},"limit":{"type":"integer","minimum":1,"maximum":100,"default":20}}})"},
        {"read_notebook",
         R"({"type":"object","required":["notebook"],"properties":{"notebook":{"type":"string","description":"Notebook id, full path such as \"/Work/Meeting\", or name."},"pages":{"type":"array","items":{"type":"integer","minimum":1},"description":"1-based page numbers; all pages when left out."}}})"},
        {"get_page_image",
         R"({"type":"object","required":["notebook","page"],"properties":{"notebook":{"type":"string","description":"Notebook id, full path such as \"/Work/Meeting\", or name."},"page":{"type":"integer","minimum":1,"description":"1-based page number."},"scale":{"type":"number","minimum":0.1,"maximum":2,"default":0.8,"description":"1 = the tablet's 1404×1872 pixels."}}})"},
        {"recent_notes",
         R"({"type":"object","properties":{"limit":{"type":"integer","minimum":1,"maximum":20,"default":3}}})"},
        {"library_status", R"({"type":"object","properties":{}})"},
        {"review_queue",
         R"({"type":"object","properties":{"days":{"type":"integer","minimum":1,"description":"Only pages changed in the last this many days."}}})"},
        {"learning_status", R"({"type":"object","properties":{}})"},
        {"sync_library", R"({"type":"object","properties":{}})"},
        {"export_notes",
         R"({"type":"object","properties":{"folder":{"type":"string","description":"Target folder; the configured export folder when left out."},"pdf":{"type":"boolean","default":true}}})"},
        {"correct_page",
         R"({"type":"object","required":["notebook","page","text"],"properties":{"notebook":{"type":"string","description":"Notebook id, full path such as \"/Work/Meeting\", or name."},"page":{"type":"integer","minimum":1},"text":{"type":"string","description":"The page's full text."},"user_confirmed":{"type":"boolean","default":false,"description":"The user checked this text; it counts as their own correction."}}})"},
        {"review_correction",
         R"({"type":"object","required":["notebook","page","action"],"properties":{"notebook":{"type":"string","description":"Notebook id, full path such as \"/Work/Meeting\", or name."},"page":{"type":"integer","minimum":1},"action":{"type":"string","enum":["approve","discard"]}}})"},
        {"auto_correct",
         R"({"type":"object","properties":{"notebook":{"type":"string","description":"Notebook id, full path such as \"/Work/Meeting\", or name."},"pages":{"type":"array","items":{"type":"integer","minimum":1},"description":"With notebook: exactly these pages."},"days":{"type":"integer","minimum":1,"description":"Only pages changed in the last this many days."},"all":{"type":"boolean","default":false,"description":"Every page with handwriting, not only uncertain ones."}}})"},
        {"vocabulary",
         R"({"type":"object","properties":{"add":{"type":"array","items":{"type":"string"}},"remove":{"type":"array","items":{"type":"string"}}}})"},
    };
    // clang-format on
    std::map<std::string, std::string> descriptions = {
        {"list_notebooks",
         "List the notebooks and annotated documents on the reMarkable, with folder, id, page count and last change. "
         "Optionally only those under a folder."},
        {"search_notes",
         "Full-text search over the recognised handwriting. Every word of the query must occur on the page (case and "
         "accents ignored). Returns notebook, page number and a snippet; pendingPages counts pages not recognised "
         "yet."},
        {"read_notebook",
         "The recognised handwriting of a notebook as Markdown, one section per page. Recognises new or changed pages "
         "first, which takes a few seconds each."},
        {"get_page_image",
         "A page rendered as a PNG image, to read handwriting yourself where recognition is unsure, or to see drawings "
         "and diagrams."},
        {"recent_notes", "The most recently changed notebooks with their recognised handwriting, newest first."},
        {"library_status",
         "Where the library lives, how many notebooks and pages it holds, how many pages still await recognition, and "
         "when it was last synced."},
        {"review_queue",
         "Pages worth a look: corrections by a language model that the user has not reviewed (reason ai-unreviewed), "
         "then pages where recognition left unreadable lines out (reason uncertain). Each with the current text and "
         "what recognition read."},
        {"learning_status",
         "What the user's confirmed corrections taught: personal vocabulary (also given to recognition), substitutions "
         "for misreadings seen at least twice (applied to every page), and the character error rate per month, to see "
         "whether reading improves."},
        {"sync_library",
         "Fetch new and changed notebooks from the configured source (the tablet over USB, or the reMarkable cloud), "
         "recognise their handwriting, and update the export folder if one is set. Can take minutes on the first "
         "run."},
        {"export_notes",
         "Write the notes into a folder: per notebook a PDF of all pages and one Markdown note per day (dated by a "
         "date written on the page, else by when the page changed), with images of pages that hold sketches. Files "
         "changed by hand are left alone."},
        {"correct_page",
         "Save the correct text of a page whose handwriting recognition misread it, e.g. after reading the page with "
         "get_page_image. The text replaces the recognition in reading, search and the export, and the page waits for "
         "the user's review. Write the page's text in full, line by line, in the language it is written in; put "
         "[unleserlich] where you cannot read a word. Set user_confirmed only when the user has checked this exact "
         "text: then Tavrin learns from it."},
        {"review_correction",
         "On the user's word: approve a model's correction of a page (it then counts as the user's and Tavrin learns "
         "from it), or discard it to go back to what recognition read."},
        {"auto_correct",
         "Have the language model configured in Tavrin (Ollama, Claude, ChatGPT or a Brevot gateway) read pages again "
         "from their image. Without arguments: every page where recognition left lines out and nobody corrected it. "
         "The results wait for the user's review. Costs a model call per page."},
        {"vocabulary",
         "Add or remove words the user writes (names, terms, abbreviations) so recognition and the noise filter "
         "accept them. Returns the vocabulary."},
    };
    // Both maps are keyed by tool name, so their order does not matter. A tool without an entry
    // makes `at` throw, which fails the test.
    for (const auto& tool : tools) {
        EXPECT_EQ(tool.schema, JSONValue::parse(schemas.at(tool.name))) << tool.name << ": " << tool.schema.encoded();
        EXPECT_EQ(tool.description, descriptions.at(tool.name)) << tool.name;
    }
    // Exact "required" order matters to clients that show it.
    EXPECT_EQ(tools[3].schema.member("required")->encoded(), R"(["notebook","page"])");
    // Indices follow the catalogue order: 3 is get_page_image, 8 correct_page and 10
    // review_correction. Moving a tool in the table means changing them.
    EXPECT_EQ(tools[8].schema.member("required")->encoded(), R"(["notebook","page","text"])");
    EXPECT_EQ(tools[10].schema.member("required")->encoded(), R"(["notebook","page","action"])");
}

TEST_F(ToolsTest, ListNotebooksAllOrUnderAFolder) {
    auto all = call("list_notebooks");
    ASSERT_FALSE(isError(all)) << text(all);
    // Dereferencing is fine after the ASSERT above, which ends the test with the tool's message if
    // the call failed.
    const auto& notebooks = *structured(all).member("notebooks")->asArray();
    ASSERT_EQ(notebooks.size(), 2u);
    // Inbox comes first although Plan was added earlier and changed later, so the list follows
    // neither insertion nor recency.
    EXPECT_EQ(*notebooks[0].member("path")->asString(), "/Inbox");
    EXPECT_EQ(*notebooks[1].member("path")->asString(), "/Work/Plan");
    EXPECT_EQ(*notebooks[1].member("pages")->asInt(), 3);
    // The fixture takes milliseconds since 1970 and the tool answers in ISO form: 1767621780000
    // becomes this time.
    EXPECT_EQ(*notebooks[1].member("modified")->asString(), "2026-01-05T14:03:00Z");
    // The text is the same value as pretty JSON with sorted keys and plain slashes.
    EXPECT_EQ(text(all), structured(all).encoded({.pretty = true, .escapeSlashes = false}));
    EXPECT_NE(text(all).find("\"/Work/Plan\""), std::string::npos);

    // Plan is the one notebook below /Work; Inbox sits at the top level and drops out.
    auto work = call("list_notebooks", JSONValue::parse(R"({"folder":"/Work"})"));
    EXPECT_EQ(structured(work).member("notebooks")->asArray()->size(), 1u);
    // An unknown folder is no error: the list is just empty, still under its "notebooks" key.
    auto none = call("list_notebooks", JSONValue::parse(R"({"folder":"/Nowhere"})"));
    EXPECT_EQ(structured(none), JSONValue::parse(R"({"notebooks":[]})"));
    EXPECT_EQ(text(none), "{\n  \"notebooks\": []\n}");
    // A folder of the wrong type counts as none; arguments that are no object leave all out.
    EXPECT_EQ(structured(call("list_notebooks", JSONValue::parse(R"({"folder":5})"))), structured(all));
    EXPECT_EQ(structured(call("list_notebooks", JSONValue::parse(R"(["/Work"])"))), structured(all));
    // Listing needs names, page counts and times, so it must not start recognition.
    EXPECT_EQ(recognizer->calls, 0);
}

// An absent, empty or mistyped query gives one and the same message, whereas a bad limit never
// fails the call.
TEST_F(ToolsTest, SearchNotesArgumentsAndLimit) {
    for (const char* arguments : {R"({})", R"({"query":""})", R"({"query":7})", R"([])"}) {
        auto result = call("search_notes", JSONValue::parse(arguments));
        EXPECT_EQ(result,
                  JSONValue::parse(R"({"content":[{"type":"text","text":"Missing argument: query"}],"isError":true})"))
            << arguments;
    }
    // Returns a count rather than the hits, so nothing refers to `result` once the lambda is done.
    auto hits = [&](const char* arguments) {
        auto result = call("search_notes", JSONValue::parse(arguments));
        EXPECT_FALSE(isError(result)) << text(result);
        return structured(result).member("hits")->asArray()->size();
    };
    // Hits are pages, not occurrences: "the" stands twice on page 2 of Plan and still counts once.
    EXPECT_EQ(hits(R"({"query":"the"})"), 1u);
    // The fixture writes "bread" in lower case, so this hit shows that case is ignored.
    EXPECT_EQ(hits(R"({"query":"BREAD"})"), 1u);
    // Compared with the same query without a limit, which shows that the text "1" falls back to
    // the default instead of being converted.
    EXPECT_EQ(hits(R"({"query":"a"})"), hits(R"({"query":"a","limit":"1"})"));  // a text limit is ignored
    // The schema gives 1 as the minimum, yet 0 and negative limits are accepted and simply yield
    // no hits.
    EXPECT_EQ(hits(R"({"query":"list","limit":0})"), 0u);
    EXPECT_EQ(hits(R"({"query":"list","limit":-4})"), 0u);
    EXPECT_EQ(hits(R"({"query":"list","limit":1e300})"), 1u);  // out of range: the default
    auto result = call("search_notes", JSONValue::parse(R"({"query":"printer"})"));
    const auto& hit = (*structured(result).member("hits")->asArray())[0];
    // Page numbers in results are 1-based: the printer is on the second page of Plan.
    EXPECT_EQ(*hit.member("page")->asInt(), 2);
    EXPECT_EQ(*hit.member("notebook")->member("path")->asString(), "/Work/Plan");
    // Nothing waits for recognition, because the fixture supplies the recognised text along with
    // the pages.
    EXPECT_EQ(*structured(result).member("pendingPages")->asInt(), 0);
}

// Four pages contain "milk", the three added here and the one in Inbox. A limit of 2.7 rounded to
// 3 would therefore give three hits; cut to 2 it gives two.
TEST_F(ToolsTest, SearchLimitIsTruncated) {
    library.addNotebook("more", "More", {{"milk"}, {"milk"}, {"milk"}}, "", 1766000000000);
    auto result = call("search_notes", JSONValue::parse(R"({"query":"milk","limit":2.7})"));
    EXPECT_EQ(structured(result).member("hits")->asArray()->size(), 2u);
}

// Notebooks can be named by path, id or visible name, and the cases below use all three.
TEST_F(ToolsTest, ReadNotebookPagesAndMarkdown) {
    auto whole = call("read_notebook", JSONValue::parse(R"({"notebook":"/Work/Plan"})"));
    ASSERT_FALSE(isError(whole)) << text(whole);
    // The Markdown is the whole answer, so there is no structured copy of it to compare with.
    EXPECT_EQ(whole.member("structuredContent"), nullptr);
    // A blank page keeps its section, which keeps the page numbers in the text in step with the
    // notebook.
    EXPECT_EQ(text(whole),
              "# Plan\n\n`/Work/Plan` \u00b7 id `plan` \u00b7 3 pages \u00b7 modified 2026-01-05T14:03:00Z\n"
              "\n## Page 1\n\nBudget review with Anna\n"
              "\n## Page 2\n\nCall the printer about the poster\n"
              "\n## Page 3\n\n_(blank)_\n");

    // The entry that is no number is dropped, while the repeated 2 is kept: pages come back as
    // asked for, without merging duplicates.
    auto repeated = text(call("read_notebook", JSONValue::parse(R"({"notebook":"plan","pages":[2,"x",2]})")));
    // Cutting at the first section heading leaves out the title and the line with id and date,
    // which the whole-notebook case has checked already.
    EXPECT_EQ(repeated.substr(repeated.find("\n## ")),
              "\n## Page 2\n\nCall the printer about the poster\n\n## Page 2\n\nCall the printer about the poster\n");
    // An empty list asks for no pages and leaves the heading alone. That differs from a missing
    // list or one of the wrong type, as with 3 below, which both give all pages.
    auto none = text(call("read_notebook", JSONValue::parse(R"({"notebook":"Plan","pages":[]})")));
    EXPECT_EQ(none.find("## Page"), std::string::npos);
    EXPECT_EQ(text(call("read_notebook", JSONValue::parse(R"({"notebook":"plan","pages":3})"))), text(whole));

    // The note comes before the text, and the garbled line from the fixture does not appear after
    // it.
    auto uncertain = text(call("read_notebook", JSONValue::parse(R"({"notebook":"Inbox"})")));
    EXPECT_NE(uncertain.find("_(recognition left unreadable lines out; get_page_image shows the page, correct_page "
                             "saves a better reading)_\n\nShopping list: bread and milk\n"),
              std::string::npos)
        << uncertain;
    EXPECT_EQ(recognizer->calls, 0);
}

// Expected texts are taken from `NoteService::Failure` itself, so the test checks that the right
// failure reaches the client and does not repeat its wording.
TEST_F(ToolsTest, ReadNotebookFailures) {
    auto missing = call("read_notebook", JSONValue::parse(R"({"pages":[1]})"));
    EXPECT_TRUE(isError(missing));
    EXPECT_EQ(text(missing), "Missing argument: notebook");

    auto unknown = call("read_notebook", JSONValue::parse(R"({"notebook":"Nope"})"));
    EXPECT_TRUE(isError(unknown));
    EXPECT_EQ(text(unknown), NoteService::Failure::notFound("Nope").what());

    // Asked for by id "plan", but the message carries the visible name "Plan".
    auto page = call("read_notebook", JSONValue::parse(R"({"notebook":"plan","pages":[4]})"));
    EXPECT_TRUE(isError(page));
    EXPECT_EQ(text(page), NoteService::Failure::noSuchPage("Plan", 4).what());
}

// Width and height from a PNG's IHDR chunk.
std::pair<uint32_t, uint32_t> pngSize(const std::string& png) {
    // PNG stores its numbers with the highest byte first. Each char goes through uint8_t before it
    // is widened; a signed char such as 0x89 would otherwise fill the upper bits with ones.
    auto word = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    // The 8-byte signature, the 4-byte chunk length and the 4-byte chunk type come first, so width
    // starts at 16 and height at 20. The data must be at least 24 bytes long.
    return {word(16), word(20)};
}

// A decoder of its own, so that the images are not checked with the code under test. Up to the
// first '=' the text may hold nothing but characters of the alphabet; `find` would return npos for
// others and spoil the bits.
std::string unbase64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        // Older bits leave at the top of the unsigned value and do no harm, as their bytes have
        // been written by then.
        bits = bits << 6 | uint32_t(alphabet.find(c));
        count += 6;
        // At most one byte is ready per character, so no loop is needed. For "Zg==", 25 and 32
        // give 12 bits with the value 1632; shifted right by 4 that is 102, the letter f. The four
        // bits left over are dropped at the '='.
        if (count >= 8) {
            count -= 8;
            out += char(bits >> count & 0xff);
        }
    }
    return out;
}

TEST_F(ToolsTest, PageImageWithCaptionAndScale) {
    // Page 2.9 is cut to 2, as the caption and the comparison with the service's own image
    // confirm.
    auto result = call("get_page_image", JSONValue::parse(R"({"notebook":"/Work/Plan","page":2.9})"));
    ASSERT_FALSE(isError(result)) << text(result);
    EXPECT_EQ(result.asObject()->size(), 1u);  // only "content", no structured content
    const auto& content = *result.member("content")->asArray();
    ASSERT_EQ(content.size(), 2u);
    EXPECT_EQ(*content[0].member("type")->asString(), "image");
    EXPECT_EQ(*content[0].member("mimeType")->asString(), "image/png");
    const auto& data = *content[0].member("data")->asString();
    EXPECT_EQ(data.find_first_of("\n\r"), std::string::npos);
    // Padding fills the last group, so the length is a multiple of four.
    EXPECT_EQ(data.size() % 4, 0u);
    auto png = unbase64(data);
    // The eight bytes every PNG starts with. The escape \x89 ends at the P, which is no hex digit.
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Comparing whole files depends on the renderer giving the same bytes each time for the same
    // page and scale.
    EXPECT_EQ(png, service->pageImage("plan", 2, 0.8));  // without a scale: 0.8
    EXPECT_EQ(text(result, 1), "/Work/Plan, page 2 of 3");

    // A scale above the maximum is clamped to 2 instead of refused. The sizes show it: both images
    // must measure the same.
    auto large = call("get_page_image", JSONValue::parse(R"({"notebook":"plan","page":1,"scale":5})"));
    auto [width, height] = pngSize(unbase64(*(*large.member("content")->asArray())[0].member("data")->asString()));
    auto [clampedWidth, clampedHeight] = pngSize(service->pageImage("plan", 1, 2.0));
    EXPECT_EQ(width, clampedWidth);
    EXPECT_EQ(height, clampedHeight);
    // A scale given as text does not fail the call either; the picture and its caption still
    // arrive.
    auto top = call("get_page_image", JSONValue::parse(R"({"notebook":"Inbox","page":1,"scale":"2"})"));
    EXPECT_EQ(text(top, 1), "/Inbox, page 1 of 1");
}

// The page is looked at before the notebook, so an empty object complains about the page.
TEST_F(ToolsTest, PageImageFailures) {
    struct Case {
        const char* arguments;
        // A string, not a pointer: the `Failure` objects in the list below are temporaries, and
        // what `what()` points to goes with them before the loop body runs.
        std::string message;
    };
    // A number outside the 64-bit range, such as 1e30, counts as missing. Zero, negative numbers
    // and the smallest 64-bit value are valid integers and fail later, as pages that do not exist.
    // The smallest value is there because subtracting one from it would overflow.
    for (const auto& [arguments, message] : std::vector<Case>{
             {R"({})", "Missing argument: page"},
             {R"({"notebook":"plan","page":"2"})", "Missing argument: page"},
             {R"({"notebook":"plan","page":1e30})", "Missing argument: page"},
             {R"({"page":1})", "Missing argument: notebook"},
             {R"({"notebook":"plan","page":0})", NoteService::Failure::noSuchPage("Plan", 0).what()},
             {R"({"notebook":"plan","page":-3})", NoteService::Failure::noSuchPage("Plan", -3).what()},
             {R"({"notebook":"plan","page":-9223372036854775808})",
              NoteService::Failure::noSuchPage("Plan", INT64_MIN).what()},
             {R"({"notebook":"Nope","page":1})", NoteService::Failure::notFound("Nope").what()},
         }) {
        auto result = call("get_page_image", JSONValue::parse(arguments));
        EXPECT_TRUE(isError(result)) << arguments;
        EXPECT_EQ(text(result), message) << arguments;
    }
}

// The expected text is put together from read_notebook's output, so both tools have to format a
// notebook alike, with a rule between two of them.
TEST_F(ToolsTest, RecentNotesNewestFirst) {
    auto two = text(call("recent_notes", JSONValue::parse(R"({"limit":2})")));
    auto plan = text(call("read_notebook", JSONValue::parse(R"({"notebook":"plan"})")));
    auto inbox = text(call("read_notebook", JSONValue::parse(R"({"notebook":"inbox"})")));
    EXPECT_EQ(two, plan + "\n---\n\n" + inbox);
    EXPECT_EQ(text(call("recent_notes", JSONValue::parse(R"({"limit":1})"))), plan);
    // The default of 3 exceeds the two notebooks in the library, so both come back, just as with a
    // limit of 2.
    EXPECT_EQ(text(call("recent_notes", JSONValue::parse(R"({"limit":"1"})"))), two);  // default 3
    // A negative limit is taken as none and gives the same sentence as an empty library.
    EXPECT_EQ(text(call("recent_notes", JSONValue::parse(R"({"limit":-1})"))), "No notebooks in the library.");
}

// Sets up a service on an empty folder without `build`, which would use the fixture's library. As
// `service` is then no longer null, `call` leaves it in place.
TEST_F(ToolsTest, RecentNotesOnAnEmptyLibrary) {
    test::TempDir empty;
    service =
        std::make_shared<NoteService>(Library(empty / "library", empty / "cache"), NoteIndex(empty / "index"),
                                      recognizer, nullptr, std::nullopt, false, std::nullopt, nullptr, std::nullopt);
    tools = Tools::all(service, [] { return std::nullopt; });
    auto result = call("recent_notes");
    // Comparing the whole result also shows that no "isError" is set: an empty library is a normal
    // answer.
    EXPECT_EQ(result, JSONValue::parse(R"({"content":[{"type":"text","text":"No notebooks in the library."}]})"));
}

TEST_F(ToolsTest, StatusReviewQueueAndLearning) {
    auto status = call("library_status");
    ASSERT_FALSE(isError(status)) << text(status);
    EXPECT_EQ(*structured(status).member("notebooks")->asInt(), 2);
    // Two pages of Plan and one of Inbox; the blank third page of Plan is left out.
    EXPECT_EQ(*structured(status).member("pagesWithInk")->asInt(), 3);
    EXPECT_EQ(*structured(status).member("pendingPages")->asInt(), 0);
    EXPECT_EQ(*structured(status).member("source")->asString(), "none");
    EXPECT_EQ(text(status), structured(status).encoded({.pretty = true, .escapeSlashes = false}));

    auto queue = call("review_queue");
    ASSERT_FALSE(isError(queue)) << text(queue);
    const auto& items = *structured(queue).member("items")->asArray();
    // Of the three written pages, Inbox's alone had a line left out, so it alone is queued.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(*items[0].member("reason")->asString(), "uncertain");
    EXPECT_EQ(*items[0].member("notebook")->member("path")->asString(), "/Inbox");
    // Inbox changed 2025-12-29, twelve days before the fixed clock.
    EXPECT_EQ(structured(call("review_queue", JSONValue::parse(R"({"days":2})"))), JSONValue::parse(R"({"items":[]})"));
    // A "days" given as text is ignored, so the unfiltered queue comes back.
    EXPECT_EQ(structured(call("review_queue", JSONValue::parse(R"({"days":"2"})"))), structured(queue));

    auto learning = call("learning_status");
    ASSERT_FALSE(isError(learning)) << text(learning);
    EXPECT_NE(structured(learning).member("vocabulary"), nullptr);
    EXPECT_EQ(text(learning), structured(learning).encoded({.pretty = true, .escapeSlashes = false}));
}

// `source` stays null here, which makes the tool report a failure.
TEST_F(ToolsTest, SyncLibraryWithoutASourceFails) {
    auto result = call("sync_library");
    EXPECT_EQ(result, JSONValue::object({
                          {"content", JSONValue::array({JSONValue::object(
                                          {{"type", "text"}, {"text", NoteService::Failure::noSyncMessage}})})},
                          {"isError", true},
                      }));
    // A sync that never ran must not leave a time behind, or the status would report it as done.
    EXPECT_FALSE(std::filesystem::exists(temp / "home" / "index" / "last-sync"));
}

TEST_F(ToolsTest, SyncLibraryRunsTheSourceAndReports) {
    // The notebook is written to disk while the sync runs, so it can be found afterwards only if
    // the service looks at the library again after the source has finished. `stand` keeps the
    // concrete type so that `runs` can be read.
    auto stand = std::make_shared<StandInSync>(
        [&] { library.addNotebook("fresh", "Fresh", {{"Arrived with the sync"}}, "", 1767800000000); });
    // Has to be set before the first `call`, which builds the service with it.
    source = stand;
    auto result = call("sync_library", JSONValue::parse(R"({"ignored":true})"));
    ASSERT_FALSE(isError(result)) << text(result);
    EXPECT_EQ(stand->runs, 1);
    // Three notebooks counts the new one. Nothing was recognised, since the fixture delivers the
    // new page with its text.
    EXPECT_EQ(structured(result), JSONValue::parse(R"({"notebooks":3,"index":{"recognized":0,"failed":[]}})"));
    EXPECT_EQ(text(result), structured(result).encoded({.pretty = true, .escapeSlashes = false}));
    // The time comes from the fixed clock, not from the notebook that arrived.
    EXPECT_EQ(*structured(call("library_status")).member("lastSync")->asString(), "2026-01-10T12:00:00Z");
    auto found = call("search_notes", JSONValue::parse(R"({"query":"arrived"})"));
    EXPECT_EQ(structured(found).member("hits")->asArray()->size(), 1u);
    EXPECT_EQ(recognizer->calls, 0);
}

// An exception from the source ends up as an error result with its message unchanged and does not
// escape from the tool.
TEST_F(ToolsTest, SyncLibraryPassesTheSourcesErrorOn) {
    source = std::make_shared<StandInSync>([] { throw std::runtime_error("rsync: connection refused"); });
    auto result = call("sync_library");
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(text(result), "rsync: connection refused");
}

// The folder 7 is no text and counts as left out, and `exportTarget` is empty, so no folder
// remains to write to.
TEST_F(ToolsTest, ExportNotesNeedsAFolder) {
    auto result = call("export_notes", JSONValue::parse(R"({"folder":7})"));
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(text(result), "No export folder configured; pass folder.");
}

TEST_F(ToolsTest, ExportNotesWritesBelowTheHomeFolderWithPDFs) {
    // "~" is expanded from HOME, so HOME points into the temporary folder and the test does not
    // write to the real home. The object must live until the last export is done.
    test::ScopedEnvironment home({{"HOME", (temp / "user").string()}});
    // "pdf" given as text is no boolean: PDFs stay on.
    auto result = call("export_notes", JSONValue::parse(R"({"folder":"~/Notes","pdf":"no"})"));
    ASSERT_FALSE(isError(result)) << text(result);
    const auto folder = temp / "user" / "Notes";
    EXPECT_EQ(*structured(result).member("target")->asString(), folder.string());
    // Each notebook gets a folder of its own below its library folder, which is why the name Plan
    // appears twice.
    EXPECT_TRUE(std::filesystem::exists(folder / "Work" / "Plan" / "Plan.pdf"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Inbox" / "Inbox.pdf"));
    EXPECT_EQ(text(result), structured(result).encoded({.pretty = true, .escapeSlashes = false}));

    // The configured folder when none is passed; without PDFs the notebooks' PDFs go away.
    exportTarget = folder;
    // The service exists by now, so `call` would go on using the old one without an export folder.
    // The new one works on the same files and finds the PDFs of the first export.
    build();
    auto again = call("export_notes", JSONValue::parse(R"({"pdf":false})"));
    ASSERT_FALSE(isError(again)) << text(again);
    // Paths are relative to the export folder, and the PDFs of both notebooks are reported.
    EXPECT_EQ(structured(again).member("removed")->encoded(), R"(["Inbox/Inbox.pdf","Work/Plan/Plan.pdf"])");
    EXPECT_EQ(*structured(again).member("unchanged")->asInt(), 0);
}

// Without "user_confirmed", a correction through a tool counts as the model's own. The text is
// trimmed at both ends before it is stored.
TEST_F(ToolsTest, CorrectPageStoresAModelsUnconfirmedReading) {
    auto result =
        call("correct_page",
             JSONValue::parse(R"({"notebook":"Inbox","page":1,"text":"  Shopping list: bread, milk, eggs\n"})"));
    ASSERT_FALSE(isError(result)) << text(result);
    const auto& page = structured(result);
    EXPECT_EQ(*page.member("number")->asInt(), 1);
    EXPECT_EQ(*page.member("text")->asString(), "Shopping list: bread, milk, eggs");
    EXPECT_EQ(*page.member("correction"),
              JSONValue::parse(R"({"by":"ai","model":"mcp:test client","confirmed":false})"));
    // The tool's answer must equal what the service returns when the page is read again, so it
    // shows the stored state and not an echo of the arguments.
    EXPECT_EQ(page, JSONValue::from(service->read("inbox", std::vector<int64_t>{1})[0]));
    EXPECT_EQ(text(result), page.encoded({.pretty = true, .escapeSlashes = false}));

    // It waits for review, and reading and search show it.
    auto queue = call("review_queue");
    const auto& items = *structured(queue).member("items")->asArray();
    // Inbox was queued as uncertain before. The correction replaces that entry instead of adding a
    // second one for the same page.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(*items[0].member("reason")->asString(), "ai-unreviewed");
    EXPECT_EQ(*items[0].member("model")->asString(), "mcp:test client");
    // "eggs" occurs in the correction and nowhere in the recognised text, so a hit proves that
    // search uses the corrected page.
    EXPECT_EQ(
        structured(call("search_notes", JSONValue::parse(R"({"query":"eggs"})"))).member("hits")->asArray()->size(),
        1u);
    EXPECT_EQ(recognizer->calls, 0);
}

// A missing client name becomes "client". A JSON true is the one value here that confirms: 1 and
// the text "true" leave the correction unconfirmed. Even a confirmed one keeps "ai" as its origin.
TEST_F(ToolsTest, CorrectPageConfirmationAndClientName) {
    struct Case {
        const char* confirmed;  // the "user_confirmed" member, or none
        std::optional<std::string> client;
        std::string correction;
    };
    for (const auto& [confirmed, client, correction] : std::vector<Case>{
             {nullptr, std::nullopt, R"({"by":"ai","model":"mcp:client","confirmed":false})"},
             {"true", "Claude Desktop", R"({"by":"ai","model":"mcp:Claude Desktop","confirmed":true})"},
             {"1", "x", R"({"by":"ai","model":"mcp:x","confirmed":false})"},
             {"\"true\"", "x", R"({"by":"ai","model":"mcp:x","confirmed":false})"},
         }) {
        // The tools are built in the first round and kept for the others, so each later name
        // reaches them through the lambda in `build`.
        clientName = client;
        std::string arguments = R"({"notebook":"plan","page":2,"text":"Call the printer")";
        // `confirmed` is pasted in as raw JSON, which is how the quoted case becomes a string and
        // the others a boolean and a number. Both branches close the object.
        arguments += confirmed ? std::string(R"(,"user_confirmed":)") + confirmed + "}" : std::string("}");
        auto result = call("correct_page", JSONValue::parse(arguments));
        ASSERT_FALSE(isError(result)) << arguments << ": " << text(result);
        EXPECT_EQ(*structured(result).member("correction"), JSONValue::parse(correction)) << arguments;
    }
    // Each call replaced the page's one correction.
    EXPECT_EQ(service->corrections().all().size(), 1u);
}

// Arguments are checked in the order notebook, page, text, and the library is searched after that.
// Page 3 of Plan exists but has no ink, so it gets a message of its own.
TEST_F(ToolsTest, CorrectPageFailures) {
    struct Case {
        const char* arguments;
        std::string message;
    };
    for (const auto& [arguments, message] : std::vector<Case>{
             {R"({})", "Missing argument: notebook"},
             {R"({"page":1,"text":"x"})", "Missing argument: notebook"},
             {R"({"notebook":"plan","text":"x"})", "Missing argument: page"},
             {R"({"notebook":"plan","page":"1","text":"x"})", "Missing argument: page"},
             {R"({"notebook":"plan","page":1})", "Missing argument: text"},
             {R"({"notebook":"plan","page":1,"text":""})", "Missing argument: text"},
             {R"({"notebook":"plan","page":1,"text":["x"]})", "Missing argument: text"},
             {R"({"notebook":"Nope","page":1,"text":"x"})", NoteService::Failure::notFound("Nope").what()},
             {R"({"notebook":"plan","page":4,"text":"x"})", NoteService::Failure::noSuchPage("Plan", 4).what()},
             {R"({"notebook":"plan","page":3,"text":"x"})", NoteService::Failure::blankPage("Plan", 3).what()},
         }) {
        auto result = call("correct_page", JSONValue::parse(arguments));
        EXPECT_TRUE(isError(result)) << arguments;
        EXPECT_EQ(text(result), message) << arguments;
    }
    // No case may leave a correction behind, not even those refused after the notebook was found.
    EXPECT_TRUE(service->corrections().all().empty());
}

// A correction belongs to the ink it was written for. If the ink has changed and cannot be read
// again, the page is refused rather than corrected on the basis of its old text.
TEST_F(ToolsTest, CorrectPageRefusesAPageWhoseNewInkCannotBeRead) {
    build();
    // Page 1 of Plan gets other ink, and recognising it fails.
    auto other = test::readFile(temp / "library" / "inbox" / (FixtureLibrary::pageId("inbox", 1) + ".rm"));
    // The index still holds the text of the former ink, so replacing the file makes that entry
    // stale and leads to a call of the recogniser.
    test::writeFile(temp / "library" / "plan" / (FixtureLibrary::pageId("plan", 1) + ".rm"), other);
    // Set after the file was changed and before the tool runs. The client sees the stale-page
    // message, not this one.
    recognizer->onCall = [](int) { throw std::runtime_error("recognition failed"); };
    auto result = call("correct_page", JSONValue::parse(R"({"notebook":"plan","page":1,"text":"Budget"})"));
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(text(result), NoteService::Failure::stalePage("Plan", 1).what());
    EXPECT_TRUE(service->corrections().all().empty());
}

// The same page goes through both actions in turn, so discarding is tested on a correction already
// approved.
TEST_F(ToolsTest, ReviewCorrectionApprovesOrDiscards) {
    auto corrected = call("correct_page", JSONValue::parse(R"({"notebook":"Inbox","page":1,"text":"Bread, milk"})"));
    ASSERT_FALSE(isError(corrected)) << text(corrected);

    auto approved = call("review_correction", JSONValue::parse(R"({"notebook":"inbox","page":1,"action":"approve"})"));
    ASSERT_FALSE(isError(approved)) << text(approved);
    EXPECT_EQ(*structured(approved).member("text")->asString(), "Bread, milk");
    EXPECT_EQ(*structured(approved).member("correction")->member("confirmed")->asBool(), true);
    EXPECT_EQ(text(approved), structured(approved).encoded({.pretty = true, .escapeSlashes = false}));
    // Approval empties the queue altogether: the page does not return as uncertain, although
    // recognition had left a line out.
    EXPECT_EQ(structured(call("review_queue")), JSONValue::parse(R"({"items":[]})"));

    // Page 1.5 is cut to 1, like the page number of get_page_image.
    auto discarded =
        call("review_correction", JSONValue::parse(R"({"notebook":"Inbox","page":1.5,"action":"discard"})"));
    ASSERT_FALSE(isError(discarded)) << text(discarded);
    // After a discard the member is gone rather than null, and the text is again what recognition
    // read, without the garbled line.
    EXPECT_EQ(structured(discarded).member("correction"), nullptr);
    EXPECT_EQ(*structured(discarded).member("text")->asString(), "Shopping list: bread and milk");
    EXPECT_TRUE(service->corrections().all().empty());
}

// The order is notebook, page, action, then the action's spelling, and the library last. So
// "bogus" without a page complains about the page, and "Approve" with a capital is refused before
// any notebook is looked up.
TEST_F(ToolsTest, ReviewCorrectionFailures) {
    struct Case {
        const char* arguments;
        std::string message;
    };
    for (const auto& [arguments, message] : std::vector<Case>{
             {R"({"page":1,"action":"approve"})", "Missing argument: notebook"},
             {R"({"notebook":"plan","action":"approve"})", "Missing argument: page"},
             {R"({"notebook":"plan","action":"bogus"})", "Missing argument: page"},
             {R"({"notebook":"plan","page":1})", "Missing argument: action"},
             {R"({"notebook":"plan","page":1,"action":""})", "Missing argument: action"},
             {R"({"notebook":"plan","page":1,"action":"Approve"})", "action is approve or discard"},
             {R"({"notebook":"plan","page":1,"action":"delete"})", "action is approve or discard"},
             {R"({"notebook":"Nope","page":1,"action":"approve"})", NoteService::Failure::notFound("Nope").what()},
             {R"({"notebook":"plan","page":9,"action":"discard"})", NoteService::Failure::noSuchPage("Plan", 9).what()},
             {R"({"notebook":"plan","page":1,"action":"approve"})",
              NoteService::Failure::noCorrection("Plan", 1).what()},
             {R"({"notebook":"plan","page":1,"action":"discard"})",
              NoteService::Failure::noCorrection("Plan", 1).what()},
         }) {
        auto result = call("review_correction", JSONValue::parse(arguments));
        EXPECT_TRUE(isError(result)) << arguments;
        EXPECT_EQ(text(result), message) << arguments;
    }
}

TEST_F(ToolsTest, VocabularyAddsThenRemoves) {
    // Each call works on the same service, so the vocabulary grows and shrinks from one step to
    // the next.
    auto vocabulary = [&](const char* arguments) {
        auto result = call("vocabulary", JSONValue::parse(arguments));
        EXPECT_FALSE(isError(result)) << text(result);
        EXPECT_EQ(text(result), structured(result).encoded({.pretty = true, .escapeSlashes = false}));
        // The return type is deduced as a plain value, so this copies; a reference into `result`
        // would dangle as soon as the lambda ends.
        return structured(result);
    };
    EXPECT_EQ(vocabulary(R"({})"), JSONValue::parse(R"({"vocabulary":[]})"));
    // Numbers and null are skipped without an error, which leaves three of the five entries.
    auto added = vocabulary(R"({"add":["Anna", 5, "  Tavrin\t", null, "Kettwig"]})");
    EXPECT_EQ(added, JSONValue::from(nlohmann::json{{"vocabulary", service->learning().vocabulary}}));
    EXPECT_EQ(added.member("vocabulary")->asArray()->size(), 3u) << added.encoded();
    // A word in both lists is added first and then removed; lists of the wrong type count as none.
    auto both = vocabulary(R"({"add":["Brevot"],"remove":["Brevot","Anna"]})");
    // The second call has a text and an object where lists belong. Its answer must equal the one
    // before, so neither Anna came back nor was Tavrin removed.
    EXPECT_EQ(both, vocabulary(R"({"add":"Anna","remove":{"0":"Tavrin"}})"));
    const auto& words = *both.member("vocabulary")->asArray();
    ASSERT_EQ(words.size(), 2u);
    // Three words plus Brevot, less Brevot and Anna, leaves two. The loop checks which ones are
    // gone and not the order of the rest.
    for (const auto& word : words) {
        EXPECT_NE(*word.asString(), "Anna");
        EXPECT_NE(*word.asString(), "Brevot");
    }
    // Arguments that are no object change nothing and just return the current list.
    EXPECT_EQ(vocabulary(R"([])"), both);
}

// The server and the fixture's own tools share one service here, so their answers can be compared
// directly.
TEST_F(ToolsTest, ServerServesNotebooksAsResources) {
    build();
    auto server = makeServer(service);
    // Each message carries an id and so is a request that gets a reply; dereferencing the result
    // relies on that.
    auto reply = [&](const std::string& message) { return JSONValue::parse(*server->handle(message)); };

    auto list = reply(R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})");
    EXPECT_EQ(*list.member("result"), JSONValue::parse(R"({"resources":[
        {"uri":"tavrin://notebooks/inbox","name":"/Inbox","title":"Inbox","description":"1 pages, notebook","mimeType":"text/markdown"},
        {"uri":"tavrin://notebooks/plan","name":"/Work/Plan","title":"Plan","description":"3 pages, notebook","mimeType":"text/markdown"}]})"));

    // The last part of the address may be the visible name as well as the id, as with
    // read_notebook, and the reply repeats the address as it was asked for.
    auto read =
        reply(R"({"jsonrpc":"2.0","id":2,"method":"resources/read","params":{"uri":"tavrin://notebooks/Plan"}})");
    const auto& contents = *read.member("result")->member("contents")->asArray();
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(*contents[0].member("uri")->asString(), "tavrin://notebooks/Plan");
    EXPECT_EQ(*contents[0].member("mimeType")->asString(), "text/markdown");
    EXPECT_EQ(*contents[0].member("text")->asString(),
              text(call("read_notebook", JSONValue::parse(R"({"notebook":"plan"})"))));

    // An unknown resource is a JSON-RPC error with a code of its own, unlike an unknown notebook
    // in a tool call, which gives a result marked as an error.
    auto unknown =
        reply(R"({"jsonrpc":"2.0","id":3,"method":"resources/read","params":{"uri":"tavrin://notebooks/x"}})");
    EXPECT_EQ(*unknown.member("error")->member("code")->asInt(), -32002);
    EXPECT_EQ(*unknown.member("error")->member("message")->asString(),
              std::string("Resource not found: ") + NoteService::Failure::notFound("x").what());

    auto listed = reply(R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})");
    EXPECT_EQ(listed.member("result")->member("tools")->asArray()->size(), 14u);
    // The request itself is valid, so the missing argument is reported inside "result" and there
    // is no "error" member.
    auto called =
        reply(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"search_notes","arguments":{}}})");
    EXPECT_EQ(*called.member("result"),
              JSONValue::parse(R"({"content":[{"type":"text","text":"Missing argument: query"}],"isError":true})"));
    EXPECT_EQ(recognizer->calls, 0);
}

// Mixes reading, searching, resources and the review queue on one service. None of these requests
// changes the library, so each must get the same reply however the threads interleave.
TEST_F(ToolsTest, ConcurrentCallsShareOneService) {
    build();
    auto server = makeServer(service);
    const std::vector<std::string> messages = {
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"read_notebook","arguments":{"notebook":"plan"}}})",
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"search_notes","arguments":{"query":"milk"}}})",
        R"({"jsonrpc":"2.0","id":3,"method":"resources/read","params":{"uri":"tavrin://notebooks/inbox"}})",
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"review_queue"}})",
    };
    std::vector<std::string> expected;
    // Collected on one thread beforehand, as the standard for the replies given under load.
    for (const auto& message : messages) expected.push_back(*server->handle(message));
    // The threads count mismatches and leave the expectation to the main thread, so the counter
    // has to be atomic.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                // The starting point shifts with the thread: thread 3 sends messages 3, 0, 1, 2
                // and so on, while thread 0 starts at 0. So different requests tend to overlap, 80
                // in all.
                size_t which = size_t(t + i) % messages.size();
                if (server->handle(messages[which]) != expected[which]) ++mismatches;
            }
        });
    // The threads hold references to local variables, so they must end before the count is read
    // and the test returns.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(recognizer->calls, 0);
}

}  // namespace
}  // namespace tavrin::mcp
