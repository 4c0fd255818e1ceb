// The export: every inked notebook described as the files the export writer is to hold.
#include "core/dating/DayGrouping.h"
#include "core/ink/LinesFile.h"
#include "core/notes/NoteService.h"
#include "core/notes/NotebookExport.h"
#include "core/render/PageRenderer.h"
#include "core/util/AtomicFile.h"

#include <set>

namespace tavrin {
namespace {

// The paths one run has handed out: the files, and every folder above them, so that a
// later notebook can neither reuse a file nor put a file where a folder is (or the reverse).
class ClaimedPaths {
public:
    // Tests a whole set of items against the earlier claims without recording anything, so a
    // rejected set leaves no trace. An item clashes when its path is already a file or a folder,
    // or when one of the folders above it is already a file.
    bool clashes(const std::vector<ExportItem>& items) const {
        for (const auto& item : items) {
            if (files_.count(item.path) || folders_.count(item.path)) return true;
            for (const auto& folder : parents(item.path))
                if (files_.count(folder)) return true;
        }
        return false;
    }
    void claim(const std::vector<ExportItem>& items) {
        for (const auto& item : items) {
            files_.insert(item.path);
            for (auto& folder : parents(item.path)) folders_.insert(std::move(folder));
        }
    }

private:
    // Gives each folder prefix of a path, outermost first: "a/b/c.md" yields "a" and "a/b", and a
    // path without a slash yields nothing.
    static std::vector<std::string> parents(const std::string& path) {
        std::vector<std::string> result;
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            result.push_back(path.substr(0, slash));
        return result;
    }
    std::set<std::string> files_;
    std::set<std::string> folders_;
};

// What the items of one notebook are made from.
struct NotebookFiles {
    Notebook notebook;
    std::map<int64_t, PageText> texts;
    std::map<int64_t, std::string> hashes;  // inked pages only
    std::vector<DayGrouping::Day> days;
};

PageInk inkOf(const NotebookPage& page) {
    return page.file ? LinesFile::parse(AtomicFile::readPlain(*page.file)) : PageInk{};
}

std::vector<ExportItem> itemsIn(const std::string& dir, const NotebookFiles& files, bool pdf,
                                std::string_view timeZone) {
    const auto& notebook = files.notebook;
    const std::string name = NotebookExport::safeName(notebook.name);
    std::vector<ExportItem> items;
    if (pdf) {
        // The PDF's fingerprint is built from the page hashes in page order, with a placeholder
        // for pages without ink. Three pages with the middle one blank give "h1,blank,h3", so
        // editing, adding or moving an inked page changes it without rendering anything.
        std::string fingerprint;
        for (const auto& page : notebook.pages) {
            if (!fingerprint.empty()) fingerprint += ",";
            auto hash = files.hashes.find(page.number);
            fingerprint += hash == files.hashes.end() ? "blank" : hash->second;
        }
        // The closure owns a copy of the page list, because it can run after the NotebookFiles it
        // was made from are gone. Ink is read and drawn only when it is called.
        items.push_back({dir + "/" + name + ".pdf", fingerprint, [pages = notebook.pages] {
                             std::vector<PageInk> inks;
                             inks.reserve(pages.size());
                             for (const auto& page : pages) inks.push_back(inkOf(page));
                             return PageRenderer::pdf(inks);
                         }});
    }
    for (const auto& page : notebook.pages) {
        auto hash = files.hashes.find(page.number);
        auto text = files.texts.find(page.number);
        // Only pages judged to be sketches get an image file; the rest are represented by their
        // text in the day notes.
        if (hash == files.hashes.end() || text == files.texts.end() || !text->second.sketch) continue;
        items.push_back({dir + "/attachments/" + NotebookExport::imageName(notebook, page.number), hash->second,
                         [page] { return PageRenderer::encodePNG(PageRenderer::render(inkOf(page), 0.6, false)); }});
    }
    for (const auto& day : files.days) {
        auto note = NotebookExport::markdown(notebook, day, files.texts, pdf, timeZone);
        auto path = dir + "/" + NotebookExport::dayString(day.date, timeZone) + " " + name + ".md";
        // The hash must be taken before the note is moved into the closure on the next line.
        auto fingerprint = Exporter::sha(note);
        items.push_back({std::move(path), std::move(fingerprint), [note = std::move(note)] { return note; }});
    }
    return items;
}

}  // namespace

std::vector<ExportItem> NoteService::exportItems(bool pdf) {
    const auto learned = corrections_.learning();
    const std::string_view zone = options_.timeZone;
    std::vector<ExportItem> items;
    ClaimedPaths claimed;
    for (const auto& notebook : library_.scan()) {
        NotebookFiles files{notebook, {}, {}, {}};
        std::map<std::string, std::string> inkHashes;
        const auto pages = readNotebook(notebook, std::nullopt, learned, &inkHashes);
        std::vector<DayGrouping::Page> grouping;
        // With no page numbers given, readNotebook returns one text per page in notebook order, so
        // the same index fits both lists.
        for (size_t i = 0; i < pages.size(); ++i) {
            const auto& text = pages[i];
            const auto& page = notebook.pages[i];
            // The pass behind readNotebook records a hash for each page that has a file, so the
            // lookup finds one.
            if (page.file) files.hashes[text.number] = inkHashes.at(page.id);
            // Grouping by day sees the corrected text or else the raw recognition, not the cleaned
            // text.
            grouping.push_back({text.number, text.correction ? text.text : text.raw,
                                text.modified ? text.modified : notebook.modified, text.hasInk});
            files.texts.emplace(text.number, text);
        }
        // A notebook without a single inked page produces no items and claims no paths.
        if (files.hashes.empty()) continue;
        files.days = DayGrouping::group(grouping, notebook.modified.value_or(now()), zone);

        // Two notebooks whose safe paths coincide ("Plan: A" and "Plan/ A" side by side): the
        // first in path order keeps the folder, the later one adds its id, which never changes.
        std::string dir = NotebookExport::directory(notebook);
        auto own = itemsIn(dir, files, pdf, zone);
        // Every path starts with the directory, so the full set is rebuilt for each attempt. The
        // first retry appends the id, the second the id and " 2", and so on until nothing clashes.
        for (int round = 1; claimed.clashes(own); ++round) {
            auto suffix = " " + NotebookExport::safeName(notebook.id) + (round > 1 ? " " + std::to_string(round) : "");
            own = itemsIn(NotebookExport::directory(notebook, suffix), files, pdf, zone);
        }
        // Claimed only once the final paths are known; names from abandoned attempts stay free for
        // later notebooks.
        claimed.claim(own);
        for (auto& item : own) items.push_back(std::move(item));
    }
    return items;
}

ExportReport NoteService::exportNotes(const std::filesystem::path& folder, bool pdf) {
    return Exporter(folder).apply(exportItems(pdf));
}

}  // namespace tavrin
