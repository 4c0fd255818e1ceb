/*
 * Tests the grey image that recognition works on: the direction of its writing lines, quarter
 * turns, stroke width and thickening. Larger cases are drawn from strokes by the page renderer,
 * while small ones spell out the pixels so that exact positions can be compared.
 */
#include "core/ink/StrokeText.h"
#include "core/recognition/GreyPage.h"
#include "core/render/PageRenderer.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Renders at scale 1.0, so widths measured on the image can be compared directly with those of the
// strokes.
GreyPage drawn(const std::vector<Stroke>& strokes) {
    PageInk ink;
    ink.strokes = strokes;
    return GreyPage::of(PageRenderer::render(ink, 1.0, true));
}

TEST(GreyPage, WritingLinesRunAcrossOrUpAndDown) {
    const GreyPage written =
        drawn(StrokeText::strokes("Meeting notes for Monday\nCall the bank\nBuy milk and bread", 120, 260));
    EXPECT_EQ(written.lines(), GreyPage::Lines::across);
    EXPECT_EQ(written.turned(true).lines(), GreyPage::Lines::upDown);
    EXPECT_EQ(written.turned(false).lines(), GreyPage::Lines::upDown);
    EXPECT_EQ(drawn({}).lines(), GreyPage::Lines::none);
    // A square frame is as blank across as up and down.
    Stroke frame{Tool::fineliner, 0, {{200, 200, 4}, {1000, 200, 4}, {1000, 1000, 4}, {200, 1000, 4}, {200, 200, 4}}};
    EXPECT_EQ(drawn({frame}).lines(), GreyPage::Lines::none);
}

TEST(GreyPage, TurnsAQuarterEachWay) {
    GreyPage page{3, 2, {1, 2, 3, 4, 5, 6}};
    // The rows 1 2 3 and 4 5 6 become 4 1, 5 2, 6 3: true turns clockwise and false the other way.
    // Width and height swap.
    EXPECT_EQ(page.turned(true).pixels, (std::vector<unsigned char>{4, 1, 5, 2, 6, 3}));
    EXPECT_EQ(page.turned(false).pixels, (std::vector<unsigned char>{3, 6, 2, 5, 1, 4}));
    EXPECT_EQ(page.turned(true).width, 2);
}

TEST(GreyPage, StrokeWidthAndThickening) {
    for (float width : {2.0f, 4.0f, 8.0f}) {
        const GreyPage line = drawn({Stroke{Tool::fineliner, 0, {{100, 300, width}, {1200, 300, width}}}});
        EXPECT_NEAR(line.strokeWidth(), width, 1.0) << width;
        // Thickening by 2 adds two pixels on either side, so a line of 4 measures about 8.
        EXPECT_NEAR(line.thickened(2).strokeWidth(), width + 4, 1.0) << width;
    }
    EXPECT_EQ(drawn({}).strokeWidth(), 0.0);
    GreyPage dot{5, 5, std::vector<unsigned char>(25, 255)};
    // Index 12 is 2 * 5 + 2, the centre. Thickening by 1 must darken the full 3 by 3 block around
    // it, corners included.
    dot.pixels[12] = 0;
    const GreyPage grown = dot.thickened(1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(grown.dark(x, y), x >= 1 && x <= 3 && y >= 1 && y <= 3) << x << "," << y;
    EXPECT_EQ(dot.thickened(0), dot);
}

}  // namespace
}  // namespace tavrin
