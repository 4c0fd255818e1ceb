/*
 * Builds ink files for generated libraries by drawing a text as strokes, reusing the strokes of
 * texts already drawn, and writes files together with their folders.
 */
#include "support/WrittenPages.h"

#include "core/ink/LinesWriter.h"
#include "core/ink/StrokeText.h"

#include <fstream>
#include <map>
#include <mutex>

namespace tavrin::bench {

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string writtenPage(const std::vector<std::string>& texts, int variant, int salt) {
    // Turning text into strokes is the slow part; each text is written once per process.
    static std::mutex lock;
    static std::map<std::string, PageInk> written;
    const std::string& text = texts[static_cast<size_t>(variant) % texts.size()];
    PageInk ink;
    {
        std::lock_guard guard(lock);
        auto found = written.find(text);
        if (found == written.end())
            found = written.emplace(text, PageInk{StrokeText::strokes(text, 120, 200, {.fontSize = 64})}).first;
        // Copies the ink, so the dot added below stays out of the shared entry.
        ink = found->second;
    }
    Stroke dot;
    // The salt sets the dot's place: 1307 gives x = 100 + 307 = 407 and y = 1700 + 1 = 1701.
    dot.points = {{float(100 + salt % 1000), float(1700 + salt / 1000), 2}};
    ink.strokes.push_back(dot);
    return LinesWriter::page(ink);
}

}  // namespace tavrin::bench
