/*
 * Checks that text becomes pen strokes along the outlines of its letters, closed lines whose
 * positions follow the baseline, font size and line height. Positions are tested within margins,
 * since they depend on the shapes in the font. The last case sends the strokes through the ink
 * writer, the parser and the page renderer.
 */
#include "core/ink/LinesFile.h"
#include "core/ink/LinesWriter.h"
#include "core/ink/StrokeText.h"
#include "core/render/PageRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrin {
namespace {

TEST(StrokeText, UsesTheHandwritingFontWhenInstalled) {
    EXPECT_EQ(StrokeText::fontFamily(), "Comic Neue");  // fonts-comic-neue is part of the setup
}

TEST(StrokeText, GlyphOutlinesBecomeClosedPolylinesOnTheBaseline) {
    const auto strokes = StrokeText::strokes("Oh", 100, 200, {.fontSize = 50});
    ASSERT_GE(strokes.size(), 3u);  // O: outer and inner outline; h: at least one
    float left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (const auto& stroke : strokes) {
        EXPECT_EQ(stroke.tool, Tool::fineliner);
        ASSERT_GE(stroke.points.size(), 3u);
        EXPECT_EQ(stroke.points.front(), stroke.points.back());
        for (const auto& point : stroke.points) {
            EXPECT_FLOAT_EQ(point.width, 50.0f / 12);
            left = std::min(left, point.x), right = std::max(right, point.x);
            top = std::min(top, point.y), bottom = std::max(bottom, point.y);
        }
    }
    EXPECT_NEAR(left, 100, 8);
    EXPECT_GT(right, 140);
    EXPECT_LT(right, 200);
    EXPECT_NEAR(bottom, 200, 3);  // neither letter descends below the baseline
    EXPECT_LT(top, 170);
}

TEST(StrokeText, LinesStackAndEmptyLinesKeepTheirPlace) {
    const StrokeTextStyle style{.fontSize = 40, .lineHeight = 2, .tool = Tool::ballpoint, .color = 6};
    const auto strokes = StrokeText::strokes("ä\n\nü", 0, 100, style);
    ASSERT_FALSE(strokes.empty());
    float lowest = 0;
    for (const auto& stroke : strokes) {
        EXPECT_EQ(stroke.color, 6u);
        for (const auto& point : stroke.points) lowest = std::max(lowest, point.y);
    }
    // y grows downward. lineHeight multiplies the font size, so a line step is 2 * 40 = 80 and the
    // third baseline lies at 260; the empty line takes its step too.
    EXPECT_NEAR(lowest, 100 + 2 * 2 * 40, 3);  // third line's baseline
    EXPECT_TRUE(StrokeText::strokes("", 0, 0).empty());
    EXPECT_TRUE(StrokeText::strokes("   \n ", 0, 0).empty());
}

TEST(StrokeText, WrittenPagesRenderAsSolidLetters) {
    PageInk ink{StrokeText::strokes("Heute", 100, 300, {.fontSize = 80})};
    const PageInk back = LinesFile::parse(LinesWriter::page(ink));
    // Only the count is compared: the pen width 80 / 12 is no multiple of a quarter, so the file
    // cannot bring it back exactly.
    ASSERT_EQ(back.strokes.size(), ink.strokes.size());
    const Bitmap bitmap = PageRenderer::render(back, 1, true);
    int dark = 0;
    // One 8-bit channel is tested against half brightness, in an area around the text, whose
    // baseline is at 300.
    for (int y = 200; y < 320; ++y)
        for (int x = 90; x < 500; ++x) dark += ((bitmap.pixel(x, y) >> 16) & 0xFF) < 128;
    EXPECT_GT(dark, 3000);  // strokes as wide as the pen fill the letters' outlines
}

}  // namespace
}  // namespace tavrin
