// The handwriting evaluation set and its scorer.
//   bench_handwriting generate DIR   writes the set's pages (ink, PNG, truth) into DIR
//   bench_handwriting score DIR      reads every page with the recogniser (raw and filtered text)
//                                    and with the plain `tesseract IMG - -l deu+eng` command, and
//                                    prints the character error rates per font and orientation
// The set: per font an upright German and English page, a page turned +90° (lines running up)
// and one turned −90°, a sketch page with a caption and a scribble page, written along the
// glyphs' centre lines with the variation of a hand (handwriting/PenWriting.h).
#include "handwriting/PenWriting.h"

#include "core/ink/LinesFile.h"
#include "core/ink/LinesWriter.h"
#include "core/recognition/TesseractRecognizer.h"
#include "core/recognition/TextQuality.h"
#include "core/render/PageRenderer.h"
#include "core/util/Unicode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace tavrin;
using namespace tavrin::bench;

namespace {

// key begins each page's file name and score() cuts it off at the first hyphen, so a key must not
// contain one. It also goes into the random seed, so renaming a key changes that font's pages.
struct Font {
    std::string key, family;
    double size;
    float penWidth;
    Tool tool;
    double slant;
    bool capitals = false;  // the font has capitals only: the page's truth is written in them
};

// The order matters: evaluationSet() picks the text number and the language of the turned pages
// from a font's position here.
const std::vector<Font> fonts{
    {"bwht", "Because We Learn", 76, 2.0f, Tool::fineliner, 0.05, true},
    {"humor", "Humor Sans", 62, 2.6f, Tool::ballpoint, -0.05, true},
    {"dancing", "Dancing Script", 80, 1.8f, Tool::fineliner, 0.12},
    {"ecolier", "Ecolier_court", 78, 2.2f, Tool::pencil, 0.0},
    {"kaushan", "Kaushan Script", 72, 3.0f, Tool::ballpoint, 0.08},
    {"comic", "Comic Neue", 66, 2.4f, Tool::fineliner, 0.15},
};

// A file that can't be opened gives an empty string, not an error.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void spit(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The trailing newlines go, so that an editor's final line break is neither written nor counted as
// truth.
std::string truthText(const std::string& name) {
    std::string text = slurp(fs::path(TAVRIN_HANDWRITING_DIR) / "truth" / (name + ".txt"));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Size varies in proportion and slant by a fixed amount: size 76 becomes 71.44 to 80.56, slant
// 0.05 becomes 0.01 to 0.09. The caller goes on drawing from the same generator for the strokes,
// so adding or reordering a draw here changes every page generated.
Hand handOf(const Font& font, std::mt19937& random) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Hand hand;
    hand.family = font.family;
    hand.fontSize = font.size * (1 + 0.06 * unit(random));
    hand.penWidth = font.penWidth;
    hand.tool = font.tool;
    hand.slant = font.slant + 0.04 * unit(random);
    return hand;
}

// With y growing downwards, plus90 makes lines run up the page and minus90 makes them run down.
enum class Turn { none, plus90, minus90 };

// Writing laid out on the page held as `turn` says, mapped onto the upright page.
std::vector<Stroke> turnedOnto(std::vector<Stroke> strokes, Turn turn) {
    for (auto& stroke : strokes)
        for (auto& point : stroke.points) {
            // The braces build the new point from the old values before assigning, so x and y swap
            // without a temporary. (110, 200) goes to (200, height - 110) and (210, 200) to (200,
            // height - 210): moving right in the writing moves up the page.
            if (turn == Turn::plus90) point = {point.y, PageInk::height - point.x, point.width};
            // Here (110, 200) goes to (width - 200, 110), and moving right in the writing moves
            // down the page.
            if (turn == Turn::minus90) point = {PageInk::width - point.y, point.x, point.width};
        }
    return strokes;
}

// Every corner is shifted by up to one unit in x and y on its own, so an outline whose first and
// last points are equal need not close exactly. The tool is the fineliner whatever the hand's tool
// is; only the width comes from the caller.
Stroke polyline(std::vector<std::pair<double, double>> points, float width, std::mt19937& random) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Stroke stroke{Tool::fineliner, 0, {}};
    for (auto [x, y] : points)
        stroke.points.push_back({static_cast<float>(x + unit(random)), static_cast<float>(y + unit(random)), width});
    return stroke;
}

Stroke ellipse(double cx, double cy, double rx, double ry, float width, std::mt19937& random) {
    std::vector<std::pair<double, double>> points;
    // Steps of 7.5 degrees; 48 of them make the full circle, so the 49th point falls on the first
    // again, apart from the shift in polyline().
    for (int i = 0; i <= 48; ++i)
        points.emplace_back(cx + rx * std::cos(i * M_PI / 24), cy + ry * std::sin(i * M_PI / 24));
    return polyline(points, width, random);
}

// A garden plan: a house, two trees, a path, a sun, an arrow, and a caption on top.
std::vector<Stroke> sketch(const Hand& hand, std::mt19937& random) {
    // The caption is the only part with a truth text; the drawing after it is there to tempt the
    // recogniser into reading shapes as letters, and whatever it reads counts as errors.
    std::vector<Stroke> strokes = penStrokes(truthText("sketch"), 140, 220, hand, random);
    const float w = hand.penWidth;
    strokes.push_back(polyline({{200, 900}, {600, 900}, {600, 600}, {200, 600}, {200, 900}}, w, random));
    strokes.push_back(polyline({{180, 610}, {400, 420}, {620, 610}}, w, random));
    strokes.push_back(polyline({{360, 900}, {360, 760}, {440, 760}, {440, 900}}, w, random));
    for (double cx : {900.0, 1150.0}) {
        // The crown reaches down to 620 + 140 = 760, where the trunk's outline starts.
        strokes.push_back(ellipse(cx, 620, 110, 140, w, random));
        strokes.push_back(polyline({{cx - 20, 760}, {cx - 20, 950}, {cx + 20, 950}, {cx + 20, 760}}, w, random));
    }
    strokes.push_back(polyline({{400, 900}, {450, 1150}, {600, 1400}, {700, 1700}}, w, random));
    strokes.push_back(polyline({{460, 900}, {540, 1150}, {700, 1400}, {820, 1700}}, w, random));
    strokes.push_back(ellipse(1180, 260, 70, 70, w, random));
    for (int i = 0; i < 8; ++i) {
        // Eight rays, 45 degrees apart, from radius 95 to 150 round the sun of radius 70; the
        // first runs from (1275, 260) to (1330, 260).
        const double a = i * M_PI / 4;
        strokes.push_back(polyline(
            {{1180 + 95 * std::cos(a), 260 + 95 * std::sin(a)}, {1180 + 150 * std::cos(a), 260 + 150 * std::sin(a)}}, w,
            random));
    }
    strokes.push_back(polyline({{900, 1500}, {1200, 1300}}, w, random));
    strokes.push_back(polyline({{1120, 1300}, {1200, 1300}, {1170, 1380}}, w, random));
    return strokes;
}

// Scribbles: fast loops and zigzags of the kind a hand makes when it tries a pen or shades.
std::vector<Stroke> scribble(const Hand& hand, std::mt19937& random) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Stroke> strokes;
    for (int s = 0; s < 7; ++s) {
        // unit gives -1 to 1, so (unit + 1) / 2 is 0 to 1: centres lie between 300 and 1100 across
        // and 300 and 1600 down, and size between 60 and 180.
        const double cx = 300 + 800 * (unit(random) + 1) / 2, cy = 300 + 1300 * (unit(random) + 1) / 2;
        const double size = 60 + 60 * (unit(random) + 1);
        std::vector<std::pair<double, double>> points;
        // Even numbers make loops, odd ones zigzags: four and three of the seven.
        const bool loops = s % 2 == 0;
        for (int i = 0; i < 160; ++i) {
            // Both kinds drift from cx - size to nearly cx + size as t grows. The loops turn
            // through almost 50 radians on the way, about eight rounds; the zigzags jump between
            // 0.6 size above and below the centre at every point.
            const double t = i / 160.0;
            if (loops)
                points.emplace_back(cx - size + 2 * size * t + size * 0.4 * std::cos(t * 50),
                                    cy + size * 0.5 * std::sin(t * 50));
            else
                points.emplace_back(cx - size + 2 * size * t + 8 * unit(random), cy + (i % 2 ? size : -size) * 0.6);
        }
        strokes.push_back(polyline(points, hand.penWidth, random));
    }
    return strokes;
}

// orientation is also the kind that score() compares with "scribble", "+90" and "-90", so these
// spellings must match there. truth is empty for a scribble.
struct PageSpec {
    std::string name, truth, orientation;
    PageInk ink;
};

std::vector<PageSpec> evaluationSet() {
    std::vector<PageSpec> pages;
    for (size_t f = 0; f < fonts.size(); ++f) {
        const Font& font = fonts[f];
        // Three texts per language are shared by the six fonts: positions 0 and 3 take number 1, 1
        // and 4 number 2, 2 and 5 number 3.
        const std::string number = std::to_string(f % 3 + 1);
        auto page = [&](const std::string& kind, const std::string& orientation, const std::string& truth, auto make) {
            // Each page has a generator of its own, seeded from its font and kind, so adding a
            // font or kind leaves the other pages as they were. std::hash is left to the standard
            // library, so another library may give a different set.
            std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(font.key + kind) & 0xFFFFFFFF));
            Hand hand = handOf(font, random);
            PageInk ink;
            ink.strokes = make(hand, random);
            // Only the truth is put in capitals; the ink was made from the text as it stands in
            // the file.
            pages.push_back({font.key + "-" + kind, font.capitals ? Unicode::uppercased(truth) : truth, orientation,
                             std::move(ink)});
        };
        // Returns a maker with the same parameters as sketch() and scribble(), so page() can take
        // any of the three. It captures by value, as the maker outlives this call.
        auto text = [](const std::string& name, Turn turn) {
            return [name, turn](const Hand& hand, std::mt19937& random) {
                return turnedOnto(penStrokes(truthText(name), 110, turn == Turn::none ? 260 : 200, hand, random), turn);
            };
        };
        const std::string de = "de-" + number, en = "en-" + number;
        page("de", "upright", truthText(de), text(de, Turn::none));
        page("en", "upright", truthText(en), text(en, Turn::none));
        // The turned pages swap languages from font to font: position 0 has German running up and
        // English down, position 1 the reverse.
        const std::string& up = f % 2 ? en : de;
        const std::string& down = f % 2 ? de : en;
        page("plus90", "+90", truthText(up), text(up, Turn::plus90));
        page("minus90", "-90", truthText(down), text(down, Turn::minus90));
        page("sketch", "sketch", truthText("sketch"), sketch);
        page("scribble", "scribble", "", scribble);
    }
    return pages;
}

int generate(const fs::path& folder) {
    fs::create_directories(folder);
    for (const auto& page : evaluationSet()) {
        spit(folder / (page.name + ".rm"), LinesWriter::page(page.ink));
        // Scale 1.0 in black and white, the same arguments score() uses to render for the
        // recogniser, so that the plain command is given the page in the same form.
        spit(folder / (page.name + ".png"), PageRenderer::png(page.ink, 1.0, true));
        spit(folder / (page.name + ".txt"), page.truth);
        spit(folder / (page.name + ".orientation"), page.orientation);
    }
    std::cout << "wrote the evaluation set to " << folder.string() << "\n";
    return 0;
}

// NFC, every run of whitespace one blank, none at the ends.
std::u32string normalised(const std::string& text) {
    // Code points, not bytes, so an umlaut counts as one character in the error rates. " a \n b "
    // becomes "a b": leading blanks are skipped while out is empty, and the one blank left at the
    // end is popped below.
    std::u32string out;
    for (char32_t c : Unicode::toUtf32(Unicode::nfc(text))) {
        if (Unicode::isWhiteSpace(c)) {
            if (!out.empty() && out.back() != U' ') out.push_back(U' ');
        } else {
            out.push_back(c);
        }
    }
    if (!out.empty() && out.back() == U' ') out.pop_back();
    return out;
}

size_t editDistance(const std::u32string& a, const std::u32string& b) {
    // Levenshtein distance with a single row: after round i, row[j] is the number of insertions,
    // deletions and substitutions between the first i characters of a and the first j of b. If a
    // is empty, the result is the length of b.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] must be saved before it is overwritten, as it is the diagonal for the
            // next j. In the min, row[j] is still from the round before while row[j - 1] is
            // already from this one.
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::string plainTesseract(const fs::path& image) {
    // One OpenMP thread: the command reads the same with any count, and its spinning threads
    // would otherwise crowd a busy machine.
    const std::string command = "OMP_THREAD_LIMIT=1 tesseract '" + image.string() + "' - -l deu+eng 2>/dev/null";
    // unique_ptr calls pclose on return, which also waits for the command, and skips it for a null
    // pipe. If the command can't run, the text is empty and every character of the truth counts as
    // an error.
    std::unique_ptr<FILE, decltype(&::pclose)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[4096];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return out;
}

// Errors and lengths are summed before dividing, so long pages weigh more: 10 errors in 100
// characters and none in 300 give 10 / 400 = 0.025, not the mean 0.050.
struct Tally {
    size_t truth = 0, raw = 0, shown = 0, plain = 0, pages = 0;
    void add(size_t length, size_t r, size_t s, size_t p) {
        truth += length;
        raw += r;
        shown += s;
        plain += p;
        ++pages;
    }
    // An empty truth gives 0.000 however much was read, as on the scribble rows. The rate can pass
    // 1 when more wrong text is read than the truth is long.
    static std::string rate(size_t errors, size_t length) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f",
                      length ? static_cast<double>(errors) / static_cast<double>(length) : 0.0);
        return text;
    }
};

// Takes a page as read sideways when more than half of its boxes are taller than wide: 3 of 5 is
// enough, 2 of 4 is not, and no boxes at all is a no.
bool readSideways(const Recognition& recognition) {
    size_t tall = 0;
    for (const auto& box : recognition.boxes) tall += box.height > box.width;
    return !recognition.boxes.empty() && 2 * tall > recognition.boxes.size();
}

int score(const fs::path& folder) {
    TesseractRecognizer recognizer({"de-DE", "en-US"}, {});
    std::map<std::string, Tally> byFont, byOrientation;
    Tally all, lowerCase;  // lowerCase: the fonts with small letters (the filter drops words all in capitals)
    size_t sideways = 0, sidewaysFound = 0, scribbles = 0, scribblesEmpty = 0;
    double seconds = 0;
    std::vector<fs::path> inks;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".rm") inks.push_back(entry.path());
    // Directory order is unspecified; sorting keeps each font's pages together and the output
    // comparable between runs.
    std::sort(inks.begin(), inks.end());
    std::printf("%-18s %-9s %6s %6s %6s  %s\n", "page", "kind", "raw", "shown", "plain", "shown text");
    for (const auto& path : inks) {
        const std::string name = path.stem().string();
        auto ink = LinesFile::parse(slurp(path));
        const std::string orientation = slurp(fs::path(path).replace_extension(".orientation"));
        const auto truth = normalised(slurp(fs::path(path).replace_extension(".txt")));
        Bitmap bitmap = PageRenderer::render(ink, 1.0, true);
        // Only the recogniser is timed; rendering, filtering and the plain command stay outside.
        const auto start = std::chrono::steady_clock::now();
        Recognition recognition = recognizer.recognize(bitmap);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string shownText = TextQuality::clean(recognition.text, {});
        const std::string plainText = plainTesseract(fs::path(path).replace_extension(".png"));
        const size_t raw = editDistance(normalised(recognition.text), truth);
        const size_t shown = editDistance(normalised(shownText), truth);
        const size_t plain = editDistance(normalised(plainText), truth);
        const std::string font = name.substr(0, name.find('-'));
        // With no truth to divide by, a scribble stays out of every tally; what counts is whether
        // the filter left nothing to show.
        if (orientation == "scribble") {
            ++scribbles;
            scribblesEmpty += shownText.empty();
        } else {
            byFont[font].add(truth.size(), raw, shown, plain);
            byOrientation[orientation].add(truth.size(), raw, shown, plain);
            all.add(truth.size(), raw, shown, plain);
            const bool capitals =
                std::any_of(fonts.begin(), fonts.end(), [&](const Font& f) { return f.key == font && f.capitals; });
            if (!capitals) lowerCase.add(truth.size(), raw, shown, plain);
        }
        if (orientation == "+90" || orientation == "-90") {
            ++sideways;
            // Finding the direction isn't enough, the text must be mostly right too: with a truth
            // of 200 characters, at most 99 errors pass.
            sidewaysFound += readSideways(recognition) && raw * 2 < truth.size();
        }
        std::string flat = Unicode::fromUtf32(normalised(shownText));
        if (flat.size() > 60) flat = flat.substr(0, 57) + "...";
        std::printf("%-18s %-9s %6s %6s %6s  %s\n", name.c_str(), orientation.c_str(),
                    Tally::rate(raw, truth.size()).c_str(), Tally::rate(shown, truth.size()).c_str(),
                    Tally::rate(plain, truth.size()).c_str(), flat.c_str());
    }
    auto table = [](const char* title, const std::map<std::string, Tally>& tallies) {
        std::printf("\n| %s | pages | recogniser raw | recogniser shown | plain CLI |\n|---|---|---|---|---|\n", title);
        for (const auto& [key, t] : tallies)
            std::printf("| %s | %zu | %s | %s | %s |\n", key.c_str(), t.pages, Tally::rate(t.raw, t.truth).c_str(),
                        Tally::rate(t.shown, t.truth).c_str(), Tally::rate(t.plain, t.truth).c_str());
    };
    table("font", byFont);
    table("orientation", byOrientation);
    // These rows have no heading of their own and continue the orientation table printed just
    // before. The pairs hold references, so the tallies aren't copied.
    for (const auto& [title, t] :
         {std::pair<const char*, const Tally&>{"all", all}, {"fonts with small letters", lowerCase}})
        std::printf("| %s | %zu | %s | %s | %s |\n", title, t.pages, Tally::rate(t.raw, t.truth).c_str(),
                    Tally::rate(t.shown, t.truth).c_str(), Tally::rate(t.plain, t.truth).c_str());
    // A ratio below 1 means fewer errors than the plain command made on the same pages; it is
    // printed as 0.00 when the plain command made none.
    std::printf(
        "\nraw / plain %.2f, shown / plain %.2f; sideways pages found %zu of %zu; scribble pages empty %zu of %zu;"
        " recogniser %.0f ms a page\n",
        all.plain ? static_cast<double>(all.raw) / static_cast<double>(all.plain) : 0.0,
        all.plain ? static_cast<double>(all.shown) / static_cast<double>(all.plain) : 0.0, sidewaysFound, sideways,
        scribblesEmpty, scribbles, 1000 * seconds / static_cast<double>(inks.size()));
    return 0;
}

}  // namespace

// score reads the files that generate wrote, so generate must have run on the folder first. A
// wrong argument count or unknown mode prints the usage to stderr and exits with 2.
int main(int argc, char** argv) {
    const std::string usage = "usage: bench_handwriting generate|score FOLDER\n";
    if (argc != 3) {
        std::cerr << usage;
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "generate") return generate(argv[2]);
    if (mode == "score") return score(argv[2]);
    std::cerr << usage;
    return 2;
}
