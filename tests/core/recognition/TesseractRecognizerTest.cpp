/*
 * Writes a known text as pen strokes, renders it to a bitmap and has a TesseractRecognizer read it
 * back, then compares words and boxes with the ink that went in. The same text is used upright and
 * turned either way, so box mapping is tested along with reading. The fixture points TMPDIR at its
 * own directory before a recognizer exists, which lets a test look for leftover word files there.
 * Output is captured at descriptor level, so text printed by the engine's own C or C++ code would
 * show too.
 */
#include "core/ink/StrokeText.h"
#include "core/recognition/TesseractRecognizer.h"
#include "core/render/PageRenderer.h"
#include "core/util/Unicode.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sstream>

namespace tavrin {
namespace {
namespace fs = std::filesystem;

const std::string pageText =
    "Meeting notes for Monday\n"
    "Call the bank about the loan\n"
    "Buy milk and bread today\n"
    "Send the report to Anna";

enum class Held { upright, turnedLeft, turnedRight };

// A page written with the tablet upright, or held sideways: laid out across the long side and
// turned a quarter turn onto the page, so the lines run up (turnedLeft) or down (turnedRight).
PageInk writtenPage(Held held) {
    // The braces build a new point before the assignment, so x and y can swap without a temporary.
    // On a 1404 by 1872 page (120, 260) becomes (260, 1752) for turnedLeft and (1144, 120) for
    // turnedRight.
    PageInk ink;
    ink.strokes = StrokeText::strokes(pageText, 120, 260);
    for (auto& stroke : ink.strokes) {
        for (auto& point : stroke.points) {
            if (held == Held::turnedLeft) point = {point.y, PageInk::height - point.x, point.width};
            if (held == Held::turnedRight) point = {PageInk::width - point.y, point.x, point.width};
        }
    }
    return ink;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(Unicode::lowercased(text));
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The share of the expected words found among the recognised ones.
double wordRecall(const std::string& recognised, const std::string& expected) {
    // A multiset lets a recognised word count once: "the" stands three times in pageText and must
    // be read three times for three hits. Extra recognised words cost nothing. The expected text
    // needs at least one word, as its count is the divisor.
    auto found = wordsOf(recognised);
    std::multiset<std::string> pool(found.begin(), found.end());
    auto wanted = wordsOf(expected);
    size_t hits = 0;
    for (const auto& word : wanted) {
        auto at = pool.find(word);
        if (at != pool.end()) {
            ++hits;
            pool.erase(at);
        }
    }
    return static_cast<double>(hits) / static_cast<double>(wanted.size());
}

// Captures what is written to descriptor 1 while `work` runs.
template <typename Work>
std::string standardOutputOf(Work work) {
    test::TempDir dir;
    // Flushed before the switch so that earlier buffered text does not land in the file, and again
    // after the work so that its own text does.
    fflush(stdout);
    int saved = ::dup(1);
    int file = ::open((dir / "out").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ::dup2(file, 1);
    ::close(file);
    work();
    fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    return test::readFile(dir / "out");
}

class TesseractPages : public ::testing::Test {
protected:
    bool wordFilesLeft() const {
        for (const auto& entry : fs::directory_iterator(temp.path()))
            if (entry.path().filename().string().rfind("tavrin-words-", 0) == 0) return true;
        return false;
    }

    // Declared before environment, whose initialiser reads temp.path(): members are initialised in
    // declaration order.
    test::TempDir temp;
    test::ScopedEnvironment environment{{{"TMPDIR", temp.path().string()}}};
};

TEST_F(TesseractPages, ReadsARenderedUprightPageWithBoxesOverTheInk) {
    TesseractRecognizer recognizer({"en-US", "de-DE"}, {"Anna", "Zettelkasten"});
    EXPECT_FALSE(recognizer.engineStarted());
    PageInk ink = writtenPage(Held::upright);
    Bitmap page = PageRenderer::render(ink, 1.0, true);
    Recognition result;
    std::string printed = standardOutputOf([&] { result = recognizer.recognize(page); });
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(recognizer.engineStarted());
    // pageText has 20 words, so 0.8 lets four be misread. Its four lines give the three line
    // breaks and four boxes expected below.
    EXPECT_GE(wordRecall(result.text, pageText), 0.8) << result.text;
    EXPECT_EQ(std::count(result.text.begin(), result.text.end(), '\n'), 3) << result.text;
    EXPECT_EQ(result.boxes.size(), 4u);
    EXPECT_LT(Recognition::inkOutside(ink, PageRenderer::canvas(ink), result.boxes), 0.02);
    // The custom words went through a private file that is gone once the engine runs.
    EXPECT_FALSE(wordFilesLeft());
}

TEST_F(TesseractPages, ReadsSidewaysPagesAndMapsTheBoxesBack) {
    // One recognizer reads both pages, so the orientation found for the first must not stick to
    // the second.
    TesseractRecognizer recognizer({"en-US"}, {});
    for (Held held : {Held::turnedLeft, Held::turnedRight}) {
        PageInk ink = writtenPage(held);
        Recognition result = recognizer.recognize(PageRenderer::render(ink, 1.0, true));
        EXPECT_GE(wordRecall(result.text, pageText), 0.8) << result.text;
        ASSERT_FALSE(result.boxes.empty());
        for (const auto& box : result.boxes) EXPECT_GT(box.height, box.width) << "lines run along the long side";
        EXPECT_LT(Recognition::inkOutside(ink, PageRenderer::canvas(ink), result.boxes), 0.02);
    }
}

TEST_F(TesseractPages, BlankPageGivesNoText) {
    TesseractRecognizer recognizer({"de-DE"}, {});
    Recognition result = recognizer.recognize(PageRenderer::render(PageInk{}, 1.0, true));
    EXPECT_EQ(result, Recognition{});
}

TEST_F(TesseractPages, UnknownLanguagesFallBackAndMissingModelsFail) {
    TesseractRecognizer fallback({"xx-YY"}, {});
    EXPECT_EQ(fallback.recognize(PageRenderer::render(PageInk{}, 1.0, true)), Recognition{});

    test::TempDir noModels;
    // Tesseract looks for its models under TESSDATA_PREFIX, here an empty directory, so starting
    // the engine has to fail.
    test::ScopedEnvironment models{{{"TESSDATA_PREFIX", noModels.path().string()}}};
    TesseractRecognizer recognizer({"de-DE"}, {"Zettel"});
    // The exception has to end inside the lambda, because descriptor 1 is restored after the work
    // returns.
    std::string printed = standardOutputOf([&] {
        EXPECT_THROW(recognizer.recognize(PageRenderer::render(PageInk{}, 1.0, true)), TesseractRecognizer::Failure);
    });
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(recognizer.engineStarted());
    EXPECT_FALSE(wordFilesLeft());
}

}  // namespace
}  // namespace tavrin
