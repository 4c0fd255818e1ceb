/*
 * Turns a notebook and a choice of its pages into one Markdown string. notebook() writes the
 * heading and the line of facts, then joins for each given page a numbered heading, the remark
 * from note() and the content from body(). Both helpers look at a single page and keep no state,
 * and body() has a placeholder for pages without text, so no section is left without content.
 */
#include "mcp/NotebookMarkdown.h"

#include "core/util/Date.h"

namespace tavrin::mcp::Markdown {
namespace {

const std::string& modelOrDefault(const PageText::CorrectionInfo& correction) {
    static const std::string unnamed = "a model";
    return correction.model ? *correction.model : unnamed;
}

// How the page's text came about, or nothing for a plain reading.
std::string note(const PageText& page) {
    // A correction outranks the uncertain flag: a page with both gets only the remark about its
    // correction.
    if (page.correction) {
        const auto& correction = *page.correction;
        if (correction.by == "user") return "_(corrected by the user)_\n\n";
        if (correction.confirmed)
            return "_(read again by " + modelOrDefault(correction) + ", confirmed by the user)_\n\n";
        return "_(read again by " + modelOrDefault(correction) + ", not reviewed by the user yet)_\n\n";
    }
    if (page.uncertain)
        return "_(recognition left unreadable lines out; get_page_image shows the page, correct_page saves a "
               "better reading)_\n\n";
    return {};
}

std::string body(const PageText& page) {
    // Ink is tested before text, so a page without ink counts as blank even if it carries text.
    if (!page.hasInk) return "_(blank)_";
    if (!page.text.empty()) return page.text;
    return "_(no readable text \u2014 a drawing, or handwriting recognition could not read it; see "
           "get_page_image)_";
}

}  // namespace

std::string notebook(const Notebook& notebook, const std::vector<PageText>& pages) {
    std::string text = "# " + notebook.name + "\n\n";
    text += "`" + notebook.path() + "` \u00b7 id `" + notebook.id + "` \u00b7 " +
            std::to_string(notebook.pages.size()) + " pages";
    if (notebook.modified) text += " \u00b7 modified " + IsoDate::format(*notebook.modified);
    text += "\n";
    for (const auto& page : pages) {
        text += "\n## Page " + std::to_string(page.number) + "\n\n";
        text += note(page);
        text += body(page);
        text += "\n";
    }
    return text;
}

}  // namespace tavrin::mcp::Markdown
