// Export naming, the day notes, and the note service's export over a small library.
#include "NotesFixture.h"
#include "core/export/Exporter.h"
#include "core/notes/NotebookExport.h"
#include "core/util/Calendar.h"
#include "core/util/Sha256.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::NotesHome;

// Fills in just the fields the naming functions are tested with and leaves the rest at their
// defaults, so these tests need no library on disk.
Notebook notebookNamed(std::string name, std::string folder = "/", std::string id = "X1") {
    Notebook notebook;
    notebook.id = std::move(id);
    notebook.name = std::move(name);
    notebook.folder = std::move(folder);
    return notebook;
}

TEST(NotebookExport, Names) {
    struct Case {
        std::string in, out;
    };
    const std::string longName(300, 'a');
    // Slashes, colons and control characters inside a name become '-', outer whitespace is
    // dropped, and a leading dot or an empty result gets a '_'. Trimming does not take a trailing
    // DEL: "Tab\there\x7f" ends in '-', while "\nIdeas\t" loses both ends. The NUL case passes its
    // length, 6, because a plain literal would stop at the NUL.
    const std::vector<Case> safe = {
        {"Plan: Q3/Q4", "Plan- Q3-Q4"},
        {"  Ideas  ", "Ideas"},
        {".hidden", "_.hidden"},
        {"   ", "_"},
        {"..", "_.."},
        {"Übersicht", "Übersicht"},
        {"\nIdeas\t", "Ideas"},
        {"Tab\there\x7f", "Tab-here-"},
        {std::string("nul\0in", 6), "nul-in"},
        {longName, std::string(NotebookExport::maxSafeNameBytes, 'a')},
    };
    for (const auto& c : safe) EXPECT_EQ(NotebookExport::safeName(c.in), c.out) << c.in;

    // Cut at a character boundary, and every file name fits in 255 bytes with its suffix.
    std::string wide;
    // "ä" takes two bytes in UTF-8, so the name is 400 bytes long. A cut through the middle of a
    // character would leave an odd size.
    for (int i = 0; i < 200; ++i) wide += "ä";
    const auto cut = NotebookExport::safeName(wide);
    EXPECT_LE(cut.size(), NotebookExport::maxSafeNameBytes);
    EXPECT_EQ(cut.size() % 2, 0u);
    EXPECT_EQ(cut.substr(0, 4), "ää");
    const auto notebook = notebookNamed(wide);
    // INT64_MAX has 19 digits, the most a page number can have: " p", the digits and ".png" add 25
    // bytes to the cut name.
    EXPECT_LE(NotebookExport::imageName(notebook, INT64_MAX).size(), 255u);
    EXPECT_LE(("2024-03-05 " + cut + ".md").size(), 255u);
    // The notebook lies in the top folder, so its directory is a single path component and the
    // whole string has to fit in 255 bytes, even with an 81-byte suffix asked for.
    EXPECT_LE(NotebookExport::directory(notebook, " " + std::string(80, 'i')).size(), 255u);

    // The folder is split at its slashes and its parts are made safe one by one, while a slash in
    // the notebook's own name becomes '-'. The leading slash goes, so the result is relative to
    // the export folder: "/a:b/.c" with "N" gives "a-b/_.c/N".
    const std::vector<std::pair<Notebook, std::string>> directories = {
        {notebookNamed("Plan: Q3/Q4", "/Work/Plans"), "Work/Plans/Plan- Q3-Q4"},
        {notebookNamed("Inbox", "/"), "Inbox"},
        {notebookNamed("N", "/a:b/.c"), "a-b/_.c/N"},
    };
    for (const auto& [book, dir] : directories) EXPECT_EQ(NotebookExport::directory(book), dir);

    // Characters outside ASCII are escaped byte by byte, so "ä" becomes %C3%A4. '&' and
    // parentheses stay as they are, and a name that is not valid UTF-8 comes back unchanged.
    const std::vector<Case> encoded = {
        {"Meeting notes p03.png", "Meeting%20notes%20p03.png"},
        {"Notizen März.pdf", "Notizen%20M%C3%A4rz.pdf"},
        {"a;b#c.pdf", "a%3Bb%23c.pdf"},
        {"R&D (final).pdf", "R&D%20(final).pdf"},
        {"?%[]", "%3F%25%5B%5D"},
        {"bad\xff.pdf", "bad\xff.pdf"},
    };
    for (const auto& c : encoded) EXPECT_EQ(NotebookExport::encode(c.in), c.out) << c.in;

    // The page number is padded to two digits and grows beyond that when needed, so 3 gives p03
    // and 112 gives p112.
    EXPECT_EQ(NotebookExport::imageName(notebookNamed("Meeting notes"), 3), "Meeting notes p03.png");
    EXPECT_EQ(NotebookExport::imageName(notebookNamed("Meeting notes"), 112), "Meeting notes p112.png");
    // 23:30 UTC is still 5 March in London but 00:30 on 6 March in Berlin, so the day depends on
    // the zone passed in.
    const Date late = *IsoDate::parse("2024-03-05T23:30:00Z");
    EXPECT_EQ(NotebookExport::dayString(late, "Europe/London"), "2024-03-05");
    EXPECT_EQ(NotebookExport::dayString(late, "Europe/Berlin"), "2024-03-06");
}

// Calls the Markdown writer directly with a hand-made day and page texts, without a service or
// files. Tests may change the members before they call note(), which builds the text afresh from
// their current values.
class DayNote : public ::testing::Test {
protected:
    Notebook notebook = notebookNamed("Meeting notes", "/Work", "X1");
    DayGrouping::Day day{*Calendar::noon(2024, 3, 5, "Europe/Berlin"), true, {{3, "", {}, true}, {4, "", {}, true}}};
    std::map<int64_t, PageText> texts;

    void SetUp() override {
        texts[3].number = 3;
        // The surrounding whitespace is there to be trimmed: the note shows just "Agenda". The
        // sketch flag below adds the image link after it.
        texts[3].text = "\n  Agenda \n";
        texts[3].sketch = true;
        // Page 4 has neither text nor sketch, so its section is a bare heading, plus the PDF link
        // when there is a PDF.
        texts[4].number = 4;
    }
    std::string note(bool pdf) const { return NotebookExport::markdown(notebook, day, texts, pdf, "Europe/Berlin"); }
};

TEST_F(DayNote, WithAndWithoutThePDF) {
    const std::string head =
        "---\n"
        "date: 2024-03-05\n"
        "notebook: \"Meeting notes\"\n"
        "path: \"/Work/Meeting notes\"\n"
        "pages: [3, 4]\n"
        "dated: written\n"
        "tavrin_id: X1\n"
        "---\n"
        "\n"
        "# Meeting notes \u2014 2024-03-05\n"
        "\n"
        "## Page 3\n"
        "\n"
        "Agenda\n"
        "\n"
        "![Page 3](attachments/Meeting%20notes%20p03.png)\n"
        "\n";
    EXPECT_EQ(note(true), head +
                              "[Page 3 in the PDF](Meeting%20notes.pdf#page=3)\n"
                              "\n"
                              "## Page 4\n"
                              "\n"
                              "[Page 4 in the PDF](Meeting%20notes.pdf#page=4)\n");
    // Without the PDF just the two link lines go. The blank line that followed page 3's link
    // stays, which leaves two blank lines before the heading of page 4.
    EXPECT_EQ(note(false), head +
                               "\n"
                               "## Page 4\n"
                               "\n");
}

// Double quotes become single quotes in the front matter, where the values themselves stand in
// double quotes. The heading keeps the name as written.
TEST_F(DayNote, QuotesChangedDatesAndMissingPages) {
    notebook.name = "Say \"hi\"";
    day.written = false;
    day.pages.push_back({9, "", {}, true});  // no text for it: empty, no sketch
    const auto text = note(false);
    EXPECT_NE(text.find("notebook: \"Say 'hi'\"\n"), std::string::npos);
    EXPECT_NE(text.find("path: \"/Work/Say 'hi'\"\n"), std::string::npos);
    EXPECT_NE(text.find("# Say \"hi\" \u2014 2024-03-05\n"), std::string::npos);
    EXPECT_NE(text.find("dated: changed\n"), std::string::npos);
    EXPECT_NE(text.find("pages: [3, 4, 9]\n"), std::string::npos);
    // The expected ending is 12 characters long: a newline, the 9 of "## Page 9" and two more
    // newlines. Comparing the very end shows that no text or image follows the heading of a page
    // missing from the map.
    EXPECT_EQ(text.substr(text.size() - 12), "\n## Page 9\n\n");
}

// The note service's export over a library on disk, with days in Berlin time.
class ServiceExport : public ::testing::Test {
protected:
    NotesHome home;
    std::shared_ptr<test::FakeRecognizer> recognizer = std::make_shared<test::FakeRecognizer>();
    // Has to be declared after home: members are initialised in the order of declaration, and this
    // one asks home for its path.
    fs::path folder = home.home() / "export";

    // Builds a new service over the same home. The zone and the clock, fixed at 2024-03-09 16:00
    // UTC, keep the results independent of the machine the test runs on.
    std::unique_ptr<NoteService> service() {
        NoteService::Options options;
        options.workers = 1;
        options.timeZone = "Europe/Berlin";
        options.clock = [] { return test::dateFromMs(1710000000000); };
        return std::make_unique<NoteService>(Library(home.library(), home.home() / "cache"),
                                             NoteIndex(home.indexFolder()), recognizer, nullptr, folder, true,
                                             std::nullopt, nullptr, std::nullopt, options);
    }
    // Keeps the order of the items, because the tests compare the order as well as the paths.
    static std::vector<std::string> paths(const std::vector<ExportItem>& items) {
        std::vector<std::string> result;
        for (const auto& item : items) result.push_back(item.path);
        return result;
    }
};

TEST_F(ServiceExport, ItemsOfANotebook) {
    // 2024-03-10 and 2024-03-12, 09:00 UTC.
    const int64_t tenth = 1710061200000, twelfth = 1710234000000;
    // The script is keyed by the mark in the ink, not by the page's position. The first line,
    // "5.3.", is a date written on the page, and it puts the note on 2024-03-05 instead of the
    // 10th, when the page was changed.
    recognizer->script_[1] = {"5.3.\nAgenda"};
    recognizer->script_[3] = {"", {}};  // nothing read: a sketch
    home.folder("w", "Work");
    // Page 2 has no ink. It is left out of the note but still counts, so the sketch is page 3 in
    // its file name and in the links. Page 3 carries no date of its own and joins the day of page
    // 1, although it was changed on the 12th.
    home.notebook(
        {"nb",
         "Plan",
         "w",
         {{"p1", test::markedPage(1), tenth}, {"p2", std::nullopt, tenth}, {"p3", test::markedPage(3), twelfth}},
         twelfth});
    // A notebook without any ink gives no items at all, so "Blank" is missing from the paths
    // below.
    home.notebook({"empty", "Blank", "", {{"q1", std::nullopt, tenth}}, tenth});
    auto notes = service();
    const auto items = notes->exportItems(true);
    EXPECT_EQ(paths(items), (std::vector<std::string>{"Work/Plan/Plan.pdf", "Work/Plan/attachments/Plan p03.png",
                                                      "Work/Plan/2024-03-05 Plan.md"}));
    const auto hash1 = Sha256::hexOfFile(home.inkFile("nb", "p1"));
    const auto hash3 = Sha256::hexOfFile(home.inkFile("nb", "p3"));
    // The PDF's fingerprint joins the ink hashes of the pages in order, with "blank" for a page
    // without ink. A change to any page's ink therefore changes it.
    EXPECT_EQ(items[0].fingerprint, hash1 + ",blank," + hash3);
    EXPECT_EQ(items[1].fingerprint, hash3);
    const auto note = items[2].make();
    // A note is fingerprinted by its finished text, unlike the PDF and the image, whose
    // fingerprints come from the ink.
    EXPECT_EQ(items[2].fingerprint, Exporter::sha(note));
    EXPECT_NE(note.find("pages: [1, 3]\ndated: written\n"), std::string::npos);
    // The blank line straight before "Agenda" shows that the date line read from the page does not
    // stand directly above it in the note.
    EXPECT_NE(note.find("\n\nAgenda\n\n[Page 1 in the PDF](Plan.pdf#page=1)"), std::string::npos);
    EXPECT_NE(note.find("![Page 3](attachments/Plan%20p03.png)"), std::string::npos);
    EXPECT_EQ(items[0].make().substr(0, 5), "%PDF-");
    // A PNG file starts with one byte that is not text, so the letters are looked for from the
    // second byte on.
    EXPECT_EQ(items[1].make().substr(1, 3), "PNG");
    EXPECT_EQ(paths(notes->exportItems(false)).size(), 2u);  // no PDF item
}

TEST_F(ServiceExport, NotebooksWithTheSameSafePathKeepApart) {
    // "Plan: A" and "Plan/ A" both come out as "Plan- A"; the later in path order adds its id.
    home.notebook({"id-1", "Plan: A", "", {{"a", test::markedPage(1), 1710061200000}}, 1710061200000});
    // The id is made safe too: "id:2" appears as "id-2" in the directory. Just the directory gets
    // the addition; the files inside keep the plain "Plan- A".
    home.notebook({"id:2", "Plan/ A", "", {{"b", test::markedPage(2), 1710061200000}}, 1710061200000});
    auto notes = service();
    const auto first = paths(notes->exportItems(true));
    EXPECT_EQ(first, (std::vector<std::string>{"Plan- A/Plan- A.pdf", "Plan- A/2024-03-10 Plan- A.md",
                                               "Plan- A id-2/Plan- A.pdf", "Plan- A id-2/2024-03-10 Plan- A.md"}));
    EXPECT_EQ(paths(notes->exportItems(true)), first);  // the same from run to run

    const auto report = notes->exportNotes(folder, true);
    EXPECT_EQ(report.written.size(), 4u);
    // The front matter keeps the id as it is, with its colon, so the notebook can still be told
    // from the files.
    EXPECT_NE(test::readFile(folder / "Plan- A id-2/2024-03-10 Plan- A.md").find("tavrin_id: id:2"), std::string::npos);
}

TEST_F(ServiceExport, SecondRunRendersNothingAndHandEditsStay) {
    home.notebook({"nb", "Diary", "", {{"p1", test::markedPage(1), 1710061200000}}, 1710061200000});
    auto notes = service();
    const auto first = notes->exportNotes(folder, true);
    // The report names the note before the PDF, whereas exportItems() lists the PDF first.
    EXPECT_EQ(first.written, (std::vector<std::string>{"Diary/2024-03-10 Diary.md", "Diary/Diary.pdf"}));
    EXPECT_EQ(recognizer->calls, 1);

    const auto second = notes->exportNotes(folder, true);
    EXPECT_TRUE(second.written.empty());
    // Both files count as unchanged, and the recogniser's count stays at 1 because the page's text
    // is cached.
    EXPECT_EQ(second.unchanged, 2);
    EXPECT_EQ(recognizer->calls, 1);

    // A changed page: the PDF follows its ink, the edited note is left alone.
    test::writeFile(folder / "Diary/2024-03-10 Diary.md", "my own words");
    // The new mark changes both the ink hash and the recognised text, so the note is due for a
    // rewrite as well. The edit on disk is what holds it back, and it is reported as kept.
    test::writeFile(home.inkFile("nb", "p1"), test::markedPage(5));
    const auto third = notes->exportNotes(folder, true);
    EXPECT_EQ(third.written, (std::vector<std::string>{"Diary/Diary.pdf"}));
    EXPECT_EQ(third.keptEdited, (std::vector<std::string>{"Diary/2024-03-10 Diary.md"}));
    EXPECT_EQ(test::readFile(folder / "Diary/2024-03-10 Diary.md"), "my own words");
}

}  // namespace
}  // namespace tavrin
