// The library status and page images.
#include "core/ink/InkFile.h"
#include "core/ink/LinesFile.h"
#include "core/notes/NoteService.h"
#include "core/render/PageRenderer.h"
#include "core/util/ParallelWork.h"
#include "core/util/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tavrin {
namespace {

// "last-sync" holds seconds since 1970 as a decimal number; anything else means unknown.
std::optional<Date> readLastSync(const std::filesystem::path& file) {
    // The text counts only if strtod consumes it whole: "1700000000.5" is read, while "1700000000"
    // followed by a line feed is unknown.
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    std::stringstream buffer;
    buffer << stream.rdbuf();
    const std::string text = buffer.str();
    // strtod skips leading white space by itself, so text such as " 17" has to be turned away
    // here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return dateFromUnixSeconds(seconds);
}

}  // namespace

// Counts a page as pending unless its cache entry has `outside` set and the entry's hash equals
// the hash of the ink file as it is now. Pages without an ink file are not counted at all.
LibraryStatus NoteService::status() const {
    const auto notebooks = library_.scan();
    struct Inked {
        const NoteIndex::Pages* entries;
        const NotebookPage* page;
        bool current = false;
    };
    // Sized once up front, because `inked` keeps pointers to these elements and to the pages in
    // `notebooks`; growing either vector later would leave them dangling.
    std::vector<NoteIndex::Pages> entries(notebooks.size());
    std::vector<Inked> inked;
    for (size_t n = 0; n < notebooks.size(); ++n) {
        entries[n] = index_.entries(notebooks[n].id);
        for (const auto& page : notebooks[n].pages)
            if (page.file) inked.push_back({&entries[n], &page});
    }
    // Each job writes only its own element of `inked` and merely looks up in the shared entries,
    // so no lock is needed.
    ParallelWork::forEach(inked.size(), workerCount(), [&](size_t i, size_t) {
        auto& item = inked[i];
        auto entry = item.entries->find(item.page->id);
        if (entry == item.entries->end() || !entry->second.outside) return;
        // An exception that left a job on a worker thread would end the program, so failures stay
        // inside the job.
        try {
            item.current = Sha256::hexOfFile(*item.page->file) == entry->second.hash;
        } catch (...) {
            item.current = false;  // an unreadable ink file counts as pending
        }
    });

    LibraryStatus status;
    status.library = library_.root.string();
    status.notebooks = static_cast<int64_t>(notebooks.size());
    status.pagesWithInk = static_cast<int64_t>(inked.size());
    status.pendingPages = std::count_if(inked.begin(), inked.end(), [](const Inked& item) { return !item.current; });
    status.lastSync = readLastSync(index_.directory() / "last-sync");
    status.source = describe(librarySync_.get());
    return status;
}

std::string NoteService::pageImage(const std::string& address, int64_t number, double scale) const {
    return pageImage(notebook(address), number, scale);
}

// The number is 1-based and checked before the subtraction: page 3 reads element 2, and 0 is
// refused instead of wrapping to a huge index. A page without an ink file is rendered from an
// empty PageInk.
std::string NoteService::pageImage(const Notebook& found, int64_t number, double scale) const {
    if (number < 1 || number > static_cast<int64_t>(found.pages.size())) throw Failure::noSuchPage(found.name, number);
    const auto& page = found.pages[static_cast<size_t>(number - 1)];
    PageInk ink;
    if (page.file) ink = LinesFile::parse(InkFile::read(*page.file));
    // NaN compares false everywhere: it is taken as the smallest scale.
    if (!(scale > 0.1)) scale = 0.1;
    if (scale > 2.0) scale = 2.0;
    return PageRenderer::encodePNG(PageRenderer::render(ink, scale, false));
}

}  // namespace tavrin
