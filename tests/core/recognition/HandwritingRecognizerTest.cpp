#include "core/recognition/HandwritingRecognizer.h"
#include "core/recognition/TesseractRecognizer.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using Box = Recognition::Box;
using Orientation = TesseractRecognizer::Orientation;

void expectBox(const Box& actual, const Box& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.width, expected.width, 1e-12);
    EXPECT_NEAR(actual.height, expected.height, 1e-12);
}

TEST(Recognition, BoxesReadTurnedMapBackToTheUprightPage) {
    Box read{0.1, 0.2, 0.5, 0.05};
    expectBox(TesseractRecognizer::upright(read, Orientation::left), {0.2, 0.4, 0.05, 0.5});
    expectBox(TesseractRecognizer::upright(read, Orientation::right), {0.75, 0.1, 0.05, 0.5});
    expectBox(TesseractRecognizer::upright(read, Orientation::up), read);
}

TEST(Recognition, ReadingOrder) {
    using Lines = std::vector<std::pair<Box, std::string>>;
    using Texts = std::vector<std::string>;
    // Rows from the top, left to right within a row, whatever order the engine gave.
    EXPECT_EQ(
        TesseractRecognizer::readingOrder(Lines{
            {{0.5, 0.80, 0.2, 0.04}, "right"}, {{0.1, 0.50, 0.2, 0.04}, "lower"}, {{0.1, 0.81, 0.2, 0.04}, "left"}}),
        (Texts{"left", "right", "lower"}));
    // Centres exactly half the smaller height apart are different rows: the higher comes first.
    EXPECT_EQ(TesseractRecognizer::readingOrder(Lines{{{0.1, 0.50, 0.2, 0.25}, "a"}, {{0.5, 0.625, 0.2, 0.25}, "b"}}),
              (Texts{"b", "a"}));
    // One row, equal minX: the engine's order stays.
    EXPECT_EQ(
        TesseractRecognizer::readingOrder(Lines{{{0.1, 0.5, 0.2, 0.1}, "first"}, {{0.1, 0.51, 0.3, 0.1}, "second"}}),
        (Texts{"first", "second"}));
    // Lines that chain across rows (a with b, b with c, but not a with c) still come out whole.
    Lines chain{{{0.6, 0.50, 0.1, 0.10}, "c"}, {{0.3, 0.56, 0.1, 0.10}, "b"}, {{0.1, 0.62, 0.1, 0.10}, "a"}};
    auto ordered = TesseractRecognizer::readingOrder(chain);
    EXPECT_EQ(ordered.size(), 3u);
    EXPECT_EQ((std::multiset<std::string>(ordered.begin(), ordered.end())),
              (std::multiset<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(TesseractRecognizer::readingOrder({}).empty());
}

TEST(Recognition, InkOutsideTheLines) {
    CanvasRect canvas{0, 0, 1000, 1000};
    std::vector<Box> boxes{{0.26, 0.26, 0.48, 0.48}};  // grown to 0.25 ... 0.75
    auto inkOf = [](std::vector<StrokePoint> points, Tool tool = Tool::fineliner) {
        PageInk ink;
        ink.strokes.push_back(Stroke{tool, 0, std::move(points)});
        return ink;
    };
    EXPECT_EQ(Recognition::inkOutside(inkOf({{250, 500, 2}}), canvas, boxes), 0.0);  // left edge: inside
    EXPECT_EQ(Recognition::inkOutside(inkOf({{750, 500, 2}}), canvas, boxes), 1.0);  // right edge: outside
    // y grows downwards in the ink and upwards in the boxes.
    EXPECT_EQ(
        Recognition::inkOutside(inkOf({{500, 740, 2}, {500, 260, 2}, {500, 200, 2}, {100, 100, 2}}), canvas, boxes),
        0.5);
    EXPECT_EQ(Recognition::inkOutside(inkOf({{100, 100, 2}}, Tool::eraser), canvas, boxes), 0.0);
    EXPECT_EQ(Recognition::inkOutside(inkOf({{100, 100, 2}}, Tool::highlighter), canvas, boxes), 1.0);
    EXPECT_EQ(Recognition::inkOutside(inkOf({{500, 500, 2}}), canvas, {}), 1.0);
    EXPECT_EQ(Recognition::inkOutside(PageInk{}, canvas, boxes), 0.0);
    EXPECT_EQ(Recognition::inkOutside(inkOf({}), canvas, boxes), 0.0);
    // The canvas offset counts: a canvas grown to the left moves the page's points right.
    EXPECT_EQ(Recognition::inkOutside(inkOf({{0, 500, 2}}), CanvasRect{-500, 0, 2000, 1000}, boxes), 0.0);
}

TEST(Recognition, LanguageTableAndCustomWords) {
    using V = std::vector<std::string>;
    EXPECT_EQ(TesseractRecognizer::engineLanguages({"de-DE", "en-US"}), "deu+eng");
    EXPECT_EQ(TesseractRecognizer::engineLanguages({"en-GB", "de", "EN", "fr-FR", "../../etc/passwd"}), "eng+deu");
    EXPECT_EQ(TesseractRecognizer::engineLanguages({"fr-FR"}), "eng");
    EXPECT_EQ(TesseractRecognizer::engineLanguages({}), "eng");
    EXPECT_EQ(TesseractRecognizer::usableWords(
                  {"Zettel", "two words", "tab\there", "line\nbreak", "nb\u00a0sp", "bell\a", "", "Straße"}),
              (V{"Zettel", "Straße"}));
}

}  // namespace
}  // namespace tavrin
