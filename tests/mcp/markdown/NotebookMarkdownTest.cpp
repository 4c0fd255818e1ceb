/*
 * Pins down the Markdown that Markdown::notebook builds from a notebook and a list of page texts.
 * The notebook supplies title, path, id, page count and date, while the list decides which page
 * sections follow and in what order. Two helpers build these inputs, and the tests compare the
 * returned string, mostly as a whole, so a changed blank line already fails.
 */
#include "mcp/NotebookMarkdown.h"

#include "core/util/Date.h"

#include <gtest/gtest.h>

namespace tavrin::mcp {
namespace {

// Numbers and ids count from 1, so a count of 3 gives p1 to p3. The date stays unset unless a test
// fills it in.
Notebook notebookWithPages(size_t count, std::string folder = "/Work") {
    Notebook notebook;
    notebook.id = "nb-1";
    notebook.name = "Plan";
    notebook.folder = std::move(folder);
    for (size_t i = 1; i <= count; ++i) {
        NotebookPage page;
        page.id = "p" + std::to_string(i);
        page.number = int64_t(i);
        notebook.pages.push_back(page);
    }
    return notebook;
}

// Sets ink because a page without it renders as blank even when text is present.
PageText inked(int64_t number, std::string text) {
    PageText page;
    page.number = number;
    page.id = "p" + std::to_string(number);
    page.text = std::move(text);
    page.hasInk = true;
    return page;
}

TEST(NotebookMarkdown, WholeDocumentWithFactsAndSections) {
    auto notebook = notebookWithPages(12);
    notebook.modified = IsoDate::parse("2026-01-05T14:03:00.250Z");
    // The facts line says 12 pages although two are given, so the count comes from the notebook.
    auto markdown = Markdown::notebook(notebook, {inked(3, "Budget review\nCall Anna"), inked(7, "")});
    EXPECT_EQ(markdown,
              "# Plan\n\n"
              "`/Work/Plan` \u00b7 id `nb-1` \u00b7 12 pages \u00b7 modified 2026-01-05T14:03:00Z\n"
              "\n## Page 3\n\nBudget review\nCall Anna\n"
              "\n## Page 7\n\n_(no readable text \u2014 a drawing, or handwriting recognition could not read it; see "
              "get_page_image)_\n");
}

TEST(NotebookMarkdown, TopLevelNotebookWithoutDateOrPages) {
    // Root folder and name must join to /Plan with a single slash.
    EXPECT_EQ(Markdown::notebook(notebookWithPages(0, "/"), {}), "# Plan\n\n`/Plan` \u00b7 id `nb-1` \u00b7 0 pages\n");
}

TEST(NotebookMarkdown, NoteOnHowTheTextCameAbout) {
    using Info = PageText::CorrectionInfo;
    struct Case {
        std::string label;
        std::optional<Info> correction;
        bool uncertain;
        bool hasInk;
        std::string section;
    };
    // The last Info value words a model reading: true says confirmed, false says not reviewed. A
    // correction replaces the uncertain note, which is why the second case sets both. Ink decides
    // the body separately, so the first case has a note above a blank body.
    const std::vector<Case> cases = {
        {"user correction of a page without ink", Info{"user", std::nullopt, true}, false, false,
         "_(corrected by the user)_\n\n_(blank)_\n"},
        {"user correction wins over uncertain", Info{"user", "gpt", false}, true, true,
         "_(corrected by the user)_\n\nText\n"},
        {"confirmed model reading", Info{"ai", "anthropic/claude", true}, false, true,
         "_(read again by anthropic/claude, confirmed by the user)_\n\nText\n"},
        {"unreviewed reading of an unnamed model", Info{"ai", std::nullopt, false}, true, true,
         "_(read again by a model, not reviewed by the user yet)_\n\nText\n"},
        {"uncertain recognition", std::nullopt, true, true,
         "_(recognition left unreadable lines out; get_page_image shows the page, correct_page saves a better "
         "reading)_\n\nText\n"},
        {"blank page hides stray text", std::nullopt, false, false, "_(blank)_\n"},
        {"plain reading", std::nullopt, false, true, "Text\n"},
    };
    for (const auto& c : cases) {
        auto page = inked(2, "Text");
        page.correction = c.correction;
        page.uncertain = c.uncertain;
        page.hasInk = c.hasInk;
        page.sketch = true;  // plays no part
        auto markdown = Markdown::notebook(notebookWithPages(2), {page});
        EXPECT_EQ(markdown, "# Plan\n\n`/Work/Plan` \u00b7 id `nb-1` \u00b7 2 pages\n\n## Page 2\n\n" + c.section)
            << c.label;
    }
}

TEST(NotebookMarkdown, PagesInGivenOrderWithRepeats) {
    auto markdown = Markdown::notebook(notebookWithPages(3), {inked(2, "B"), inked(1, "A"), inked(2, "B")});
    // Starting the match at the page count proves that page 2 comes first, with no sorting and no
    // merging of repeats.
    EXPECT_NE(markdown.find("3 pages\n\n## Page 2\n\nB\n\n## Page 1\n\nA\n\n## Page 2\n\nB\n"), std::string::npos)
        << markdown;
}

}  // namespace
}  // namespace tavrin::mcp
