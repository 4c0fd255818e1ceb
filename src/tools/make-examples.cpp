// Writes the example library (examples/library) in the tablet's document-store layout: folders,
// notebooks and pages whose ink is text set in a handwriting-like font, plus a sketch and an
// empty page. The output depends only on this file and the installed font: ids and times are fixed.
//   tavrin-make-examples <folder>     the folder is emptied of earlier store files first
#include "core/ink/LinesWriter.h"
#include "core/ink/StrokeText.h"
#include "core/util/AtomicFile.h"
#include "core/util/Json.h"

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tavrin;

// A page's id names its .rm file and also lists it in the document's content. Ink without strokes
// is a valid page, as the second page of "Tagebuch" shows.
struct Page {
    std::string id;
    PageInk ink;
};

// A notebook to write. It needs at least one page, because content() takes the first page's id as
// the page last opened. The parent is the id of a Folder, not its name.
struct Document {
    std::string id;
    std::string name;
    std::string parent;
    std::string lastModified;  // milliseconds since 1970, as the tablet writes it
    std::vector<Page> pages;
};

struct Folder {
    std::string id;
    std::string name;
};

// Text starts at (120, 220) on each page, in ballpoint, so pages of the same font size differ in
// their text alone.
PageInk written(const std::string& text, double fontSize = 64) {
    return PageInk{
        StrokeText::strokes(text, 120, 220, {.fontSize = fontSize, .lineHeight = 1.6, .tool = Tool::ballpoint})};
}

// Turns corners into one stroke by sampling the lines between them. Each segment contributes its
// start but not its end, which the next segment supplies, so no corner is recorded twice. The list
// must not be empty, because the last corner is read without a check.
Stroke polyline(std::vector<std::pair<float, float>> corners, float width = 5, Tool tool = Tool::fineliner,
                uint32_t colour = 0) {
    Stroke stroke{tool, colour, {}};
    for (size_t i = 0; i + 1 < corners.size(); ++i) {  // points every few pixels, as a pen records them
        const auto [x0, y0] = corners[i];
        const auto [x1, y1] = corners[i + 1];
        // From (200, 300) to (700, 300) the length is 500, and 500 / 6 cut to a whole number gives
        // 83 steps. The minimum of 1 keeps the start of a segment shorter than 6 and avoids
        // dividing by zero below.
        const int steps = std::max(1, static_cast<int>(std::hypot(x1 - x0, y1 - y0) / 6));
        for (int k = 0; k < steps; ++k) {
            const float t = static_cast<float>(k) / steps;
            stroke.points.push_back({x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width});
        }
    }
    // The loop stops short of each segment's end, so the final corner is added here.
    stroke.points.push_back({corners.back().first, corners.back().second, width});
    return stroke;
}

// Approximates the circle by 72 chords of 5 degrees. The loop includes k = 72, which comes back to
// the start and closes the outline. At radius 110 a chord is about 9.6 long, which polyline()
// gives a single step, so the stroke has 73 points.
Stroke circle(float cx, float cy, float radius, float width = 5) {
    std::vector<std::pair<float, float>> corners;
    for (int k = 0; k <= 72; ++k) {
        const double angle = 2 * M_PI * k / 72;
        corners.emplace_back(cx + radius * static_cast<float>(std::cos(angle)),
                             cy + radius * static_cast<float>(std::sin(angle)));
    }
    return polyline(corners, width);
}

// A page without text that uses fineliner, pencil, marker and highlighter, so the library holds
// more than ballpoint writing.
PageInk sketch() {
    PageInk ink;
    ink.strokes.push_back(polyline({{200, 300}, {700, 300}, {700, 650}, {200, 650}, {200, 300}}));  // house body
    ink.strokes.push_back(polyline({{170, 320}, {450, 120}, {730, 320}}));                          // roof
    ink.strokes.push_back(polyline({{400, 650}, {400, 500}, {500, 500}, {500, 650}}));              // door
    ink.strokes.push_back(circle(1050, 260, 110));                                                  // sun
    // Eight rays, 45 degrees apart, run from 140 to 200 around the sun's centre. The circle's
    // radius is 110, so a gap of 30 stays between it and the rays.
    for (int ray = 0; ray < 8; ++ray) {
        const double angle = M_PI / 4 * ray;
        const auto x = [&](double r) { return static_cast<float>(1050 + r * std::cos(angle)); };
        const auto y = [&](double r) { return static_cast<float>(260 + r * std::sin(angle)); };
        ink.strokes.push_back(polyline({{x(140), y(140)}, {x(200), y(200)}}, 4));
    }
    ink.strokes.push_back(polyline({{150, 900}, {1250, 900}}, 3, Tool::pencil));  // ground
    // The arrow takes two strokes: the shaft with its upper barb, then the lower barb. Both pass
    // through the tip at (800, 1100).
    ink.strokes.push_back(polyline({{250, 1100}, {800, 1100}, {740, 1060}}, 5));  // arrow
    ink.strokes.push_back(polyline({{800, 1100}, {740, 1140}}, 5));
    ink.strokes.push_back(
        polyline({{900, 1200}, {1200, 1200}, {1050, 980}, {900, 1200}}, 5, Tool::marker, 6));  // triangle
    ink.strokes.push_back(polyline({{180, 1400}, {1200, 1400}}, 30, Tool::highlighter));
    return ink;
}

// Serves folders and notebooks alike; the type tells them apart. An empty parent puts the entry at
// the top level, as main() does for both folders. The opening time repeats the modification time,
// so no clock enters the output.
nlohmann::json metadata(const std::string& name, const std::string& parent, const std::string& type,
                        const std::string& lastModified) {
    return {{"deleted", false},
            {"lastModified", lastModified},
            {"lastOpened", lastModified},
            {"lastOpenedPage", 0},
            {"metadatamodified", false},
            {"modified", false},
            {"parent", parent},
            {"pinned", false},
            {"synced", true},
            {"type", type},
            {"version", 1},
            {"visibleName", name}};
}

// Describes the pages twice: as objects with order keys under "cPages", and as a plain list of
// ids. Both are filled in the same loop and so keep the same order.
nlohmann::json content(const Document& document) {
    nlohmann::json pages = nlohmann::json::array(), ids = nlohmann::json::array();
    // The keys ascend in the order of the pages. They are distinct for up to five pages; a sixth
    // would get "ba" again.
    const char* keys[] = {"ba", "bb", "bc", "bd", "be"};
    for (size_t i = 0; i < document.pages.size(); ++i) {
        pages.push_back({{"id", document.pages[i].id},
                         {"idx", {{"timestamp", "1:2"}, {"value", keys[i % 5]}}},
                         {"modifed", document.lastModified},
                         {"template", {{"timestamp", "1:1"}, {"value", "Blank"}}}});
        ids.push_back(document.pages[i].id);
    }
    // The JSON library reads a braced list of pairs that each begin with a string as an object, so
    // the nesting of the braces decides the shape of the result.
    return {{"cPages",
             {{"lastOpened", {{"timestamp", "1:1"}, {"value", document.pages.front().id}}},
              {"original", {{"timestamp", "0:0"}, {"value", -1}}},
              {"pages", pages}}},
            {"coverPageNumber", 0},
            {"fileType", "notebook"},
            {"formatVersion", 2},
            {"orientation", "portrait"},
            {"pageCount", document.pages.size()},
            {"pages", ids}};
}

void write(const fs::path& path, const std::string& bytes) {
    AtomicFile::write(path, bytes);
}

}  // namespace

// Fontconfig (under Cairo's text path) keeps process-wide caches it never frees.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its exact name, hence the C linkage. In a build
    // without the sanitizer nothing calls it.
    return "leak:libfontconfig.so\n";
}

// Exits with 2 for wrong arguments, 1 for a failure while writing and 0 on success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tavrin-make-examples <folder>\n";
        return 2;
    }
    const fs::path root = argv[1];
    try {
        fs::create_directories(root);
        for (const auto& entry : fs::directory_iterator(root)) {
            const auto extension = entry.path().extension();
            // The ids used here are 36 characters long, so a folder with a name of that length
            // counts as a notebook's page folder. Other entries, such as a readme, stay.
            if (extension == ".metadata" || extension == ".content" ||
                (entry.is_directory() && entry.path().filename().string().size() == 36)) {
                fs::remove_all(entry.path());
            }
        }

        const Folder work{"1b6c3f0a-0000-4000-8000-000000000001", "Work"};
        const Folder personal{"1b6c3f0a-0000-4000-8000-000000000002", "Personal"};
        // Two notebooks go into each folder. Between them they cover several pages, a drawing,
        // umlauts and a page without ink.
        const std::vector<Document> documents = {
            {"5d2e7a10-0000-4000-8000-000000000011",
             "Team meeting",
             work.id,
             "1710237600000",
             {{"9a1f0c00-0000-4000-8000-000000000111",
               written("Team meeting 12.3.2024\nBudget approved for Q2\nAnna: hiring plan by Friday\n"
                       "Ben: new website draft\nNext meeting Tuesday 10:00")},
              {"9a1f0c00-0000-4000-8000-000000000112", sketch()}}},
            {"5d2e7a10-0000-4000-8000-000000000012",
             "Ideas",
             work.id,
             "1710324000000",
             {{"9a1f0c00-0000-4000-8000-000000000121",
               written("Ideas for the website\nbigger photos\nshorter texts\nask customers")}}},
            {"5d2e7a10-0000-4000-8000-000000000013",
             "Einkaufsliste",
             personal.id,
             "1709802000000",
             {{"9a1f0c00-0000-4000-8000-000000000131",
               written("Einkaufsliste\nMilch und Brot\nÄpfel\nKäse\nKaffee\nButter")}}},
            {"5d2e7a10-0000-4000-8000-000000000014",
             "Tagebuch",
             personal.id,
             "1709636400000",
             {{"9a1f0c00-0000-4000-8000-000000000141",
               written("Montag 5.3.2024\nHeute war ein guter Tag.\nIm Park spazieren gegangen\nund Kuchen gebacken.")},
              {"9a1f0c00-0000-4000-8000-000000000142", PageInk{}}}},
        };

        for (const auto& folder : {work, personal}) {
            write(root / (folder.id + ".metadata"),
                  Json::pretty(metadata(folder.name, "", "CollectionType", "1709550000000")) + "\n");
            // A folder has no pages to describe, so its content is an empty object.
            write(root / (folder.id + ".content"), "{\n}\n");
        }
        for (const auto& document : documents) {
            write(root / (document.id + ".metadata"),
                  Json::pretty(metadata(document.name, document.parent, "DocumentType", document.lastModified)) + "\n");
            write(root / (document.id + ".content"), Json::pretty(content(document)) + "\n");
            fs::create_directories(root / document.id);
            for (const auto& page : document.pages)
                write(root / document.id / (page.id + ".rm"), LinesWriter::page(page.ink));
        }
        // The font is reported because the strokes, and so the files, depend on it.
        std::cout << "Wrote " << documents.size() << " notebooks to " << root.string() << " in the font "
                  << StrokeText::fontFamily() << "\n";
    } catch (const std::exception& error) {
        // Files written before the failure stay behind; the next run removes them as earlier store
        // files.
        std::cerr << "tavrin-make-examples: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
