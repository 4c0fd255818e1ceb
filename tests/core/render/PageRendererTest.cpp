/*
 * Follows ink through PageRenderer to its canvas, bitmap, PNG and PDF. Small helpers build strokes
 * at known places, and the tests then probe pixels where a stroke must or must not have left
 * colour. Probe coordinates are ink coordinates less the canvas origin, times the scale. The
 * encoded forms are read back by other programs' code: Cairo decodes the PNG and pdfinfo lists the
 * PDF's pages. The last test renders the sample .rm files from the test data.
 */
#include "core/ink/LinesFile.h"
#include "core/render/PageRenderer.h"
#include "core/util/AtomicFile.h"
#include "core/util/ProcessRunner.h"
#include "support/TestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <regex>

namespace tavrin {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
// Without the top byte, since Bitmap::pixel gives 0x00RRGGBB.
constexpr uint32_t whitePixel = 0xFFFFFF, blackPixel = 0x000000;

PageInk inkOf(std::vector<Stroke> strokes) {
    return PageInk{std::move(strokes)};
}
// Both ends get the same width, so the line is equally wide whichever point's width the renderer
// takes.
Stroke line(Tool tool, uint32_t colour, float x0, float y0, float x1, float y1, float width) {
    return Stroke{tool, colour, {{x0, y0, width}, {x1, y1, width}}};
}

int red(uint32_t pixel) {
    return (pixel >> 16) & 0xFF;
}
int green(uint32_t pixel) {
    return (pixel >> 8) & 0xFF;
}
int blue(uint32_t pixel) {
    return pixel & 0xFF;
}

TEST(PageRendererCanvas, GrowsForFinitePointsWithinTheBounds) {
    struct Case {
        std::vector<StrokePoint> points;
        CanvasRect canvas;
    };
    // The canvas ends one pixel past the outermost point: x = 1500 gives a width of 1501. It stays
    // within -2000 to 3404 across and -500 to 11500 down, and never shrinks below 1404 by 1872. A
    // point with one coordinate that is not finite is left out whole, so the 3000 beside a NAN or
    // -inf stretches nothing. In the last case the width is 1405 + 10.5 = 1415.5.
    const Case cases[] = {
        {{}, {0, 0, 1404, 1872}},
        {{{1500, 10, 1}}, {0, 0, 1501, 1872}},
        {{{-3000, 10, 1}}, {-2000, 0, 3404, 1872}},
        {{{10, 20000, 1}}, {0, 0, 1404, 11500}},
        {{{10, -20000, 1}, {9000, 10, 1}}, {0, -500, 3404, 2372}},
        {{{inf, 10, 1}, {NAN, 3000, 1}, {3000, -inf, 1}}, {0, 0, 1404, 1872}},
        {{{-10.5f, -20.25f, 1}, {1404, 1872, 1}}, {-10.5, -20.25, 1415.5, 1893.25}},
    };
    for (const auto& c : cases) {
        // Drawn with the eraser, which shows that strokes leaving no ink of their own stretch the
        // canvas too.
        EXPECT_EQ(PageRenderer::canvas(inkOf({Stroke{Tool::eraser, 0, c.points}})), c.canvas) << c.points.size();
    }
}

TEST(PageRendererBitmap, SizesFollowCanvasAndScale) {
    struct Case {
        double scale;
        int width, height;
    };
    // A side is never less than one pixel: 1404 * 0.0001 rounds to 0 and becomes 1. Zero, negative
    // and NAN scales end there as well.
    const Case cases[] = {{1, 1404, 1872},     {0.5, 702, 936}, {0.0001, 1, 1}, {0.25, 351, 468},
                          {1.0 / 3, 468, 624}, {0, 1, 1},       {-2, 1, 1},     {NAN, 1, 1}};
    for (const auto& c : cases) {
        const Bitmap bitmap = PageRenderer::render(PageInk{}, c.scale, false);
        EXPECT_EQ(bitmap.width, c.width) << c.scale;
        EXPECT_EQ(bitmap.height, c.height) << c.scale;
        // These two must hold before the pixel reads below, which would otherwise run past the
        // data.
        ASSERT_GE(bitmap.stride, 4 * bitmap.width);
        ASSERT_EQ(bitmap.data.size(), static_cast<size_t>(bitmap.stride) * bitmap.height);
        EXPECT_EQ(bitmap.pixel(0, 0), whitePixel);
        EXPECT_EQ(bitmap.pixel(bitmap.width - 1, bitmap.height - 1), whitePixel);
    }
}

TEST(PageRendererBitmap, OversizedRendersAreScaledDownNotCrashed) {
    // The largest canvas at scales that would need gigabytes or exceed Cairo's side limit.
    const PageInk huge = inkOf({Stroke{Tool::fineliner, 0, {{-2500, -900, 2}, {4000, 13000, 2}}}});
    for (double scale : {100.0, std::numeric_limits<double>::infinity()}) {
        const Bitmap bitmap = PageRenderer::render(huge, scale, true);
        EXPECT_LE(bitmap.width, PageRenderer::maxImageSide) << scale;
        EXPECT_LE(bitmap.height, PageRenderer::maxImageSide) << scale;
        EXPECT_LE(static_cast<long long>(bitmap.width) * bitmap.height, PageRenderer::maxImagePixels) << scale;
        // The canvas is held to its bounds, 5404 by 12000, so both sides must shrink by the same
        // factor. The tolerance covers rounding to whole pixels.
        EXPECT_NEAR(static_cast<double>(bitmap.height) / bitmap.width, 12000.0 / 5404.0, 0.01) << scale;
    }
}

TEST(PageRendererBitmap, StrokeColoursAndModes) {
    // Strokes are painted in list order, so the eraser must follow the ballpoint line it covers.
    // The lines lie 100 apart, which keeps a probe in the middle of one clear of its neighbours.
    const PageInk ink = inkOf({
        line(Tool::fineliner, 7, 100, 100, 300, 100, 10),    // red in colour, black in monochrome
        line(Tool::highlighter, 0, 100, 200, 300, 200, 20),  // translucent yellow, absent in monochrome
        line(Tool::ballpoint, 0, 100, 300, 300, 300, 10),
        line(Tool::eraser, 0, 150, 300, 200, 300, 30),     // paints white over the line above
        line(Tool::eraseArea, 0, 100, 400, 300, 400, 30),  // never drawn
        line(Tool::marker, 6, 100, 500, 300, 500, 10),
        line(Tool::pencil, 1, 100, 600, 300, 600, 10),
        line(Tool::brush, 14, 100, 700, 300, 700, 10),
    });
    const Bitmap colour = PageRenderer::render(ink, 1, false);
    const Bitmap mono = PageRenderer::render(ink, 1, true);

    const uint32_t redPixel = colour.pixel(200, 100);
    EXPECT_NEAR(red(redPixel), 0.85 * 255, 2);
    EXPECT_NEAR(green(redPixel), 0.2 * 255, 2);
    EXPECT_EQ(mono.pixel(200, 100), blackPixel);

    // Blending gives green 0.965 * 255, about 246, and blue 0.72 * 255, about 184.
    const uint32_t yellow = colour.pixel(200, 200);  // 0.35 over white
    EXPECT_NEAR(red(yellow), 255, 2);
    EXPECT_NEAR(green(yellow), (0.35 * 0.9 + 0.65) * 255, 3);
    EXPECT_NEAR(blue(yellow), (0.35 * 0.2 + 0.65) * 255, 3);
    EXPECT_EQ(mono.pixel(200, 200), whitePixel);

    // The eraser runs from x = 150 to 200 and is 30 wide, so 120 is still ballpoint ink even if
    // its ends are rounded, and 175 is erased.
    EXPECT_EQ(colour.pixel(120, 300), blackPixel);
    EXPECT_EQ(colour.pixel(175, 300), whitePixel);
    EXPECT_EQ(mono.pixel(175, 300), whitePixel);
    EXPECT_EQ(colour.pixel(200, 400), whitePixel);
    EXPECT_EQ(mono.pixel(200, 400), whitePixel);

    EXPECT_NEAR(blue(colour.pixel(200, 500)), 0.85 * 255, 2);
    EXPECT_EQ(mono.pixel(200, 500), blackPixel);
    EXPECT_NEAR(red(colour.pixel(200, 600)), 128, 2);
    EXPECT_EQ(colour.pixel(200, 700), blackPixel);
}

TEST(PageRendererBitmap, HighlighterSegmentsOverlapAtSharedEnds) {
    // One layer of highlighter leaves blue near 184, two layers near 137, so a margin of 20 tells
    // them apart. A stroke painted as a single path would have the same blue at both places.
    const PageInk ink = inkOf({Stroke{Tool::highlighter, 0, {{100, 100, 20}, {200, 100, 20}, {300, 100, 20}}}});
    const Bitmap bitmap = PageRenderer::render(ink, 1, false);
    EXPECT_LT(blue(bitmap.pixel(200, 100)), blue(bitmap.pixel(150, 100)) - 20);  // two layers where they meet
}

// Width in pixels of the dark run through column x around row y, at scale 4.
int darkRun(const Bitmap& bitmap, int x, int y) {
    // Both loops walk outwards from row y and stop at the first pixel lighter than half grey or at
    // the bitmap's edge. Reading red alone is enough in a monochrome bitmap.
    int top = y, bottom = y;
    while (top > 0 && red(bitmap.pixel(x, top - 1)) < 128) --top;
    while (bottom + 1 < bitmap.height && red(bitmap.pixel(x, bottom + 1)) < 128) ++bottom;
    // A light starting pixel gives 0, even when dark ones adjoin it.
    return red(bitmap.pixel(x, y)) < 128 ? bottom - top + 1 : 0;
}

TEST(PageRendererBitmap, WidthsDotsAndMinimums) {
    // A segment takes the width of its end point, and widths under 1.5 are raised to 1.5. In the
    // second stroke the first segment therefore ends at width 1 and is drawn 1.5 wide, or 6 pixels
    // at scale 4; the second ends at 4 and gives 16.
    const PageInk ink = inkOf({
        Stroke{Tool::fineliner, 0, {{100, 100, 0.5f}}},                             // a dot, 1.5 across
        Stroke{Tool::fineliner, 0, {{100, 200, 3}, {200, 200, 1}, {300, 200, 4}}},  // segments 1.5 and 4 wide
        Stroke{Tool::fineliner, 0, {{100, 300, 40}, {200, 300, 10}}},               // the first width is not used
        Stroke{Tool::fineliner, 0, {{100, 400, 10}}},                               // a dot, 10 across
        Stroke{Tool::fineliner, 0, {}},
    });
    const Bitmap bitmap = PageRenderer::render(ink, 4, true);
    EXPECT_NEAR(darkRun(bitmap, 400, 400), 6, 1);  // 1.5 tablet pixels at scale 4
    EXPECT_NEAR(darkRun(bitmap, 600, 800), 6, 1);
    EXPECT_NEAR(darkRun(bitmap, 1000, 800), 16, 1);
    EXPECT_NEAR(darkRun(bitmap, 600, 1200), 40, 1);
    EXPECT_NEAR(darkRun(bitmap, 400, 1600), 40, 1);
    EXPECT_EQ(bitmap.pixel(400, 1500), whitePixel);
}

TEST(PageRendererBitmap, PointsOffTheCanvasAndNonFiniteValues) {
    const PageInk ink = inkOf({
        Stroke{Tool::fineliner, 0, {{-3000, 100, 4}, {100, 100, 4}}},    // starts off the canvas
        Stroke{Tool::fineliner, 0, {{100, 200, NAN}, {300, 200, inf}}},  // widths that are no number
        Stroke{Tool::fineliner, 0, {{NAN, 300, 4}, {300, 300, 4}, {inf, 300, 4}}},
        Stroke{Tool::fineliner, 0, {{1e30f, 1e30f, 1e30f}, {-1e30f, 400, 4}}},
        Stroke{Tool::fineliner, 0, {{NAN, NAN, NAN}}},
    });
    const Bitmap bitmap = PageRenderer::render(ink, 1, true);
    // The far points reach both side bounds: 2000 + 3404 = 5404. The canvas then starts at x =
    // -2000, which is why the probes below add 2000. No finite y is negative, so rows need no
    // offset.
    EXPECT_EQ(bitmap.width, 5404);  // far points stretch the canvas only to its bounds
    EXPECT_EQ(bitmap.pixel(2000 + 50, 100), blackPixel);
    EXPECT_LT(red(bitmap.pixel(2000 + 200, 200)), 128);    // drawn at the minimum width
    EXPECT_EQ(bitmap.pixel(2000 + 200, 300), whitePixel);  // its segments touch a point that is no number
}

TEST(PageRendererPNG, EncodesTheBitmap) {
    const PageInk ink = inkOf({line(Tool::fineliner, 0, 10, 10, 100, 100, 3)});
    const std::string png = PageRenderer::png(ink, 0.5, true);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
    // PNG integers are big-endian. The cast to uint8_t comes first because char may be signed, and
    // a byte from 0x80 up would then spread ones into the higher bits.
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    // Eight signature bytes, then the IHDR chunk's length and type at 8 and 12, put the width at
    // 16, the height at 20 and the colour type at 25.
    EXPECT_EQ(be32(16), 702u);
    EXPECT_EQ(be32(20), 936u);
    EXPECT_EQ(png[25], 2);  // colour type: RGB without alpha

    // Decoded again, the PNG holds the bitmap's pixels.
    const PageInk coloured =
        inkOf({line(Tool::fineliner, 6, 10, 10, 300, 200, 9), line(Tool::highlighter, 0, 0, 50, 400, 50, 30)});
    const Bitmap bitmap = PageRenderer::render(coloured, 0.75, false);
    const std::string encoded = PageRenderer::encodePNG(bitmap);
    // Cairo asks for the PNG in pieces, and this remembers how far it has read. It travels through
    // the closure pointer because a lambda with captures does not convert to the plain function
    // pointer Cairo takes.
    struct Source {
        const std::string* bytes;
        size_t at = 0;
    } source{&encoded};
    cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* from = static_cast<Source*>(closure);
            // A truncated PNG becomes a read error here instead of a copy past the end of the
            // string.
            if (from->bytes->size() - from->at < length) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, from->bytes->data() + from->at, length);
            from->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &source);
    // Cairo reports failure through the surface's status and does not return null, so the status
    // has to be checked before sizes and data are used.
    ASSERT_EQ(cairo_surface_status(decoded), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(decoded), bitmap.width);
    ASSERT_EQ(cairo_image_surface_get_height(decoded), bitmap.height);
    const unsigned char* pixels = cairo_image_surface_get_data(decoded);
    const int stride = cairo_image_surface_get_stride(decoded);
    int differing = 0;
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            uint32_t value;
            std::memcpy(&value, pixels + static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x), 4);
            // Cairo leaves the top byte of an RGB24 pixel unused, so it is masked off before
            // comparing. Counting the differences gives one failure message rather than one for
            // each pixel.
            differing += (value & 0xFFFFFF) != bitmap.pixel(x, y);
        }
    }
    cairo_surface_destroy(decoded);
    EXPECT_EQ(differing, 0);

    EXPECT_THROW(PageRenderer::encodePNG(Bitmap{}), PageRenderer::Failure);
    // One byte less than stride times height: the encoder has to refuse it before reading the last
    // row.
    Bitmap tooShort = PageRenderer::render(PageInk{}, 0.01, false);
    tooShort.data.resize(tooShort.data.size() - 1);
    // Caught by hand rather than with EXPECT_THROW, because the message is checked too;
    // ADD_FAILURE covers the case that nothing is thrown.
    try {
        PageRenderer::encodePNG(tooShort);
        ADD_FAILURE();
    } catch (const PageRenderer::Failure& failure) {
        EXPECT_STREQ(failure.what(), "The file couldn't be saved.");
    }
}

// Sizes in PDF points, 72 to the inch.
struct PdfPage {
    double width, height;
};

std::vector<PdfPage> pdfPages(const std::string& pdf) {
    test::TempDir dir;
    const auto path = dir / "ink.pdf";
    test::writeFile(path, pdf);
    // With a page range pdfinfo prints a numbered size line per page, the form the first pattern
    // matches. The range ends at 1000, so a longer document would fail the count check below.
    const auto result = ProcessRunner::run("/usr/bin/pdfinfo", {"-f", "1", "-l", "1000", path.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<PdfPage> pages;
    const std::regex size(R"(Page +\d+ size: +([0-9.]+) x ([0-9.]+) pts)");
    for (std::sregex_iterator it(result.output.begin(), result.output.end(), size), end; it != end; ++it) {
        pages.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    }
    const std::regex count(R"(Pages: +(\d+))");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(result.output, match, count)) << result.output;
    // Compared with the document's own page count, so a size line the pattern missed can't pass
    // unnoticed.
    EXPECT_EQ(std::stoul(match[1]), pages.size());
    return pages;
}

TEST(PageRendererPDF, OnePagePerInkWithTheCanvasAsMediaBox) {
    const std::string one = PageRenderer::pdf({PageInk{}});
    EXPECT_TRUE(one.starts_with("%PDF-"));
    const auto pages = pdfPages(one);
    ASSERT_EQ(pages.size(), 1u);
    // Tablet pixels become points at 72 / 226: 1404 * 72 / 226 is 447.29 and 1872 gives 596.39.
    EXPECT_NEAR(pages[0].width, 447.2920353982301, 0.01);
    EXPECT_NEAR(pages[0].height, 596.3893805309734, 0.01);

    const PageInk wide = inkOf({line(Tool::highlighter, 0, 10, 10, 2259, 10, 5)});
    const auto two = pdfPages(PageRenderer::pdf({wide, PageInk{}}));
    ASSERT_EQ(two.size(), 2u);
    // The line ends at x = 2259, so the canvas is 2260 wide and the page 720 points. The empty
    // page after it keeps its own size.
    EXPECT_NEAR(two[0].width, 2260 * 72.0 / 226, 0.01);
    EXPECT_NEAR(two[1].width, 447.292, 0.01);

    // A document without pages (poppler declines to open one, so its structure is checked here).
    const std::string none = PageRenderer::pdf({});
    EXPECT_TRUE(none.starts_with("%PDF-1.4\n"));
    EXPECT_NE(none.find("/Type /Pages /Kids [] /Count 0"), std::string::npos);
    // The space after Page keeps this from matching the /Pages node, which is there.
    EXPECT_EQ(none.find("/Type /Page "), std::string::npos);
    // The number after startxref is the byte offset of the cross-reference table.
    const size_t xref = std::stoul(none.substr(none.find("startxref\n") + 10));
    EXPECT_EQ(none.substr(xref, 5), "xref\n");
    // Table entries are 20 bytes long. Skipping the free entry for object 0 leads to object 1's
    // entry, whose first ten digits must be the offset where "1 0 obj" starts.
    EXPECT_EQ(none.substr(std::stoul(none.substr(none.find("0000000000 65535 f \n") + 20, 10)), 7), "1 0 obj");
}

TEST(PageRendererSamples, EverySampleRendersAtTheCallersScales) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test::testdataDir() / "ink")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".rm") continue;
        const PageInk ink = LinesFile::parse(AtomicFile::readPlain(entry.path()));
        const CanvasRect area = PageRenderer::canvas(ink);
        const Bitmap bitmap = PageRenderer::render(ink, 0.5, true);
        EXPECT_EQ(bitmap.width, static_cast<int>(std::lround(area.width * 0.5))) << entry.path();
        // Pages without strokes, or with 400 and more, have just their width checked. For the
        // others one pixel that is not white is enough, and the loops stop there.
        if (!ink.strokes.empty() && ink.strokes.size() < 400) {
            bool inked = false;
            for (int y = 0; y < bitmap.height && !inked; ++y)
                for (int x = 0; x < bitmap.width && !inked; ++x) inked = bitmap.pixel(x, y) != whitePixel;
            // Highlighter is absent in monochrome, so a page that begins with it may rightly come
            // out blank.
            EXPECT_TRUE(inked || ink.strokes.front().tool == Tool::highlighter) << entry.path();
        }
    }
}

}  // namespace
}  // namespace tavrin
