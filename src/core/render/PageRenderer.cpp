/*
 * Turns pen strokes into pixels, PNG bytes or PDF pages through one shared drawing routine. The
 * canvas is worked out first, then the context is scaled and shifted so that user space is tablet
 * pixels, which draw relies on. Draw picks a colour for each stroke and one of several ways to lay
 * the ink down, by opacity, by width and by the kind of surface. Cairo reports errors through a
 * status instead of throwing, so the status is checked around the drawing and turned into Failure.
 * Calls share no state.
 */
#include "core/render/PageRenderer.h"

#include "core/render/PngEncoder.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>

namespace tavrin {

namespace {

constexpr double canvasLeft = -2000, canvasTop = -500, canvasRight = 3404, canvasBottom = 11500;
// 226 tablet pixels become 72 points, which is one inch.
constexpr double pdfPointsPerPixel = 72.0 / 226.0;
constexpr double minimumWidth = 1.5;
// Coordinates and widths far beyond any canvas are pinned here so Cairo's fixed-point math stays sane.
constexpr double coordinateLimit = 1e6;

struct Colour {
    double red, green, blue, alpha;
};

constexpr Colour black{0, 0, 0, 1};
constexpr Colour white{1, 1, 1, 1};

Colour colourOfCode(uint32_t code) {
    switch (code) {
        case 1:
            return {0.5, 0.5, 0.5, 1};
        case 2:
            return white;
        case 3:
        case 13:
            return {0.95, 0.8, 0.1, 1};
        case 4:
        case 10:
            return {0.2, 0.6, 0.25, 1};
        case 5:
        case 12:
            return {0.9, 0.3, 0.6, 1};
        case 6:
        case 11:
            return {0.2, 0.4, 0.85, 1};
        case 7:
            return {0.85, 0.2, 0.2, 1};
        default:
            // An unlisted code still leaves visible ink.
            return black;
    }
}

// No value means the stroke is not drawn. The eraser is ordinary white ink, so it hides what was
// drawn before it and not what follows. In monochrome every other drawn tool turns black, white
// ink included.
std::optional<Colour> colourOf(const Stroke& stroke, bool monochrome) {
    switch (stroke.tool) {
        case Tool::highlighter:
            if (monochrome) return std::nullopt;
            return Colour{1.0, 0.9, 0.2, 0.35};
        case Tool::eraseArea:
            return std::nullopt;
        case Tool::eraser:
            return white;
        default:
            return monochrome ? black : colourOfCode(stroke.color);
    }
}

bool finite(const StrokePoint& point) {
    return std::isfinite(point.x) && std::isfinite(point.y);
}

double pinned(double value) {
    return std::clamp(value, -coordinateLimit, coordinateLimit);
}

double lineWidth(float width) {
    // Tested first because clamp would hand a NaN straight back. An infinite width also ends at
    // the minimum, not at the limit.
    if (!std::isfinite(width)) return minimumWidth;
    return std::clamp(static_cast<double>(width), minimumWidth, coordinateLimit);
}

long long roundedSide(double scale, double length) {
    const double side = std::round(scale * length);  // halves away from zero
    // A very flat or narrow canvas at a small scale still gets one pixel per side.
    return side < 1 ? 1 : static_cast<long long>(side);
}

// The largest scale not above `scale` whose image fits Cairo's and our memory limits.
double fittingScale(double scale, const CanvasRect& canvas) {
    // The half pixel uses up the rounding: a longer side of 32766.5 rounds to 32767, the most
    // allowed. For the largest canvas, 5404 by 12000, the area is the tighter limit and holds the
    // scale to about 1.017.
    const double bySide = (PageRenderer::maxImageSide - 0.5) / std::max(canvas.width, canvas.height);
    const double byArea = std::sqrt(static_cast<double>(PageRenderer::maxImagePixels) / (canvas.width * canvas.height));
    double fitted = std::min({scale, bySide, byArea});
    // byArea works with exact lengths, but rounding both sides up can push the pixel count just
    // over the limit. Steps of 0.1 percent bring it back under.
    while (fitted > 0 &&
           roundedSide(fitted, canvas.width) * roundedSide(fitted, canvas.height) > PageRenderer::maxImagePixels) {
        fitted *= 0.999;
    }
    return fitted;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

void checkContext(cairo_t* context) {
    // A Cairo context keeps its first error and ignores later drawing, so one check after a series
    // of calls covers them all.
    const auto status = cairo_status(context);
    if (status != CAIRO_STATUS_SUCCESS) {
        throw PageRenderer::Failure(std::string("The page could not be drawn: ") + cairo_status_to_string(status));
    }
}

void checkSurface(cairo_surface_t* surface) {
    const auto status = cairo_surface_status(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        throw PageRenderer::Failure(std::string("The page could not be drawn: ") + cairo_status_to_string(status));
    }
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        // An exception must not pass through Cairo's C code. The status returned here puts the
        // surface into an error state, which checkSurface reports.
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

Bitmap whiteBitmap(int width, int height) {
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    // Cairo accepts foreign pixel memory only with a stride that suits it, so the stride is asked
    // for and not computed here.
    bitmap.stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    bitmap.data.assign(static_cast<size_t>(bitmap.stride) * static_cast<size_t>(height),
                       0xFF);  // white; the unused byte too
    return bitmap;
}

// Translucent ink: every segment stroked on its own, so overlaps at shared ends show.
void strokeSegments(cairo_t* context, const std::vector<StrokePoint>& points) {
    for (size_t i = 1; i < points.size(); ++i) {
        const auto& a = points[i - 1];
        const auto& b = points[i];
        // A point that is not finite takes away the segments touching it, and the stroke goes on
        // after it.
        if (!finite(a) || !finite(b)) continue;
        // A segment takes the width of its end point, so the first point's width has no effect in
        // a stroke of two or more points.
        cairo_set_line_width(context, lineWidth(b.width));
        cairo_move_to(context, pinned(a.x), pinned(a.y));
        cairo_line_to(context, pinned(b.x), pinned(b.y));
        cairo_stroke(context);
    }
}

// Opaque ink: runs of segments of one width stroked as one polyline. With round caps and joins
// that is the same shape as the segments' own (the union of their capsules), rasterised once.
void strokeRuns(cairo_t* context, const std::vector<StrokePoint>& points) {
    size_t i = 1;
    while (i < points.size()) {
        if (!finite(points[i - 1]) || !finite(points[i])) {
            ++i;
            continue;
        }
        const double width = lineWidth(points[i].width);
        cairo_set_line_width(context, width);
        cairo_move_to(context, pinned(points[i - 1].x), pinned(points[i - 1].y));
        // The first pass always succeeds, since `width` was taken from this very point, so the
        // outer loop moves on. For A, B, a non-finite point, C, D, the run A-B ends at the bad
        // point and C-D starts a new one.
        while (i < points.size() && finite(points[i]) && lineWidth(points[i].width) == width) {
            cairo_line_to(context, pinned(points[i].x), pinned(points[i].y));
            ++i;
        }
        cairo_stroke(context);
    }
}

// Opaque ink of varying width: each segment with round caps is a capsule; all of them filled
// as one union, which Cairo rasterises in one pass instead of one per segment.
void fillCapsules(cairo_t* context, const std::vector<StrokePoint>& points) {
    cairo_new_path(context);
    for (size_t i = 1; i < points.size(); ++i) {
        const auto& a = points[i - 1];
        const auto& b = points[i];
        if (!finite(a) || !finite(b)) continue;
        const double ax = pinned(a.x), ay = pinned(a.y), bx = pinned(b.x), by = pinned(b.y);
        const double radius = lineWidth(b.width) / 2;
        // Without a new sub-path, Cairo would draw a line from the previous capsule to the start
        // of this arc.
        cairo_new_sub_path(context);
        // Two equal points give no direction, and the capsule shrinks to a disc.
        if (ax == bx && ay == by) {
            cairo_arc(context, ax, ay, radius, 0, 2 * M_PI);
        } else {
            const double angle = std::atan2(by - ay, bx - ax);
            // Cairo joins the two half circles with a straight side, and closing the path adds the
            // other. From (0,0) to (10,0) with radius 2 the outline runs (10,-2), (12,0), (10,2),
            // (0,2), (-2,0), (0,-2) and back.
            cairo_arc(context, bx, by, radius, angle - M_PI / 2, angle + M_PI / 2);
            cairo_arc(context, ax, ay, radius, angle + M_PI / 2, angle + 3 * M_PI / 2);
        }
        cairo_close_path(context);
    }
    // The capsules are all traced in the same direction, so overlaps add up and stay filled. The
    // even-odd rule would punch holes where two of them overlap.
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
    cairo_fill(context);
}

bool constantWidth(const std::vector<StrokePoint>& points) {
    for (size_t i = 2; i < points.size(); ++i) {
        // Widths are compared after clamping, so 0.5 and 1.2 count as equal, both drawn at 1.5.
        // The first point is left out because its width is not used.
        if (lineWidth(points[i].width) != lineWidth(points[1].width)) return false;
    }
    return true;
}

}  // namespace

CanvasRect PageRenderer::canvas(const PageInk& ink) {
    // Starting from the page itself means that empty ink gives the plain page and that points can
    // only enlarge it.
    double left = 0, top = 0, right = PageInk::width, bottom = PageInk::height;
    for (const auto& stroke : ink.strokes) {
        for (const auto& point : stroke.points) {
            if (!finite(point)) continue;
            left = std::min(left, static_cast<double>(point.x));
            top = std::min(top, static_cast<double>(point.y));
            // The extra 1 makes room for the pixel that starts at the point: x = 3000 needs a
            // right edge of 3001. Stroke width is not counted, so thick ink at the edge may be
            // cut.
            right = std::max(right, static_cast<double>(point.x) + 1);
            bottom = std::max(bottom, static_cast<double>(point.y) + 1);
        }
    }
    left = std::max(left, canvasLeft);
    top = std::max(top, canvasTop);
    right = std::min(right, canvasRight);
    bottom = std::min(bottom, canvasBottom);
    return {left, top, right - left, bottom - top};
}

void PageRenderer::draw(const PageInk& ink, cairo_t* context, bool monochrome) {
    cairo_set_line_cap(context, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(context, CAIRO_LINE_JOIN_ROUND);
    const bool vector = cairo_surface_get_type(cairo_get_target(context)) != CAIRO_SURFACE_TYPE_IMAGE;
    // Strokes are painted in their given order, which eraser strokes depend on.
    for (const auto& stroke : ink.strokes) {
        const auto colour = colourOf(stroke, monochrome);
        if (!colour || stroke.points.empty()) continue;
        cairo_set_source_rgba(context, colour->red, colour->green, colour->blue, colour->alpha);
        const auto& points = stroke.points;
        // One point has no segment, so the stroke routines would draw nothing; a dot is filled
        // instead.
        if (points.size() == 1) {
            if (!finite(points[0])) continue;
            const double diameter = lineWidth(points[0].width);
            cairo_new_path(context);
            cairo_arc(context, pinned(points[0].x), pinned(points[0].y), diameter / 2, 0, 2 * M_PI);
            cairo_fill(context);
            continue;
        }
        // Opaque ink of one width is one polyline; of varying width, vector output keeps one
        // stroked segment each (small files) and pixels take the faster union of capsules.
        if (colour->alpha < 1) {
            // Opacity is tested before width, because a single polyline would cover its overlaps
            // once and lose the darker joints.
            strokeSegments(context, points);
        } else if (constantWidth(points)) {
            strokeRuns(context, points);
        } else if (vector) {
            strokeSegments(context, points);
        } else {
            fillCapsules(context, points);
        }
    }
}

Bitmap PageRenderer::render(const PageInk& ink, double scale, bool monochrome) {
    const CanvasRect area = canvas(ink);
    if (!std::isfinite(scale) && scale > 0) scale = maxImageSide;  // clamped below like any large scale
    // Written as !(scale > 0) so that NaN is caught as well; scale <= 0 would be false for it.
    if (!(scale > 0) || !std::isfinite(scale)) return whiteBitmap(1, 1);
    scale = fittingScale(scale, area);
    const int width = static_cast<int>(roundedSide(scale, area.width));
    const int height = static_cast<int>(roundedSide(scale, area.height));
    Bitmap bitmap;
    try {
        bitmap = whiteBitmap(width, height);
    } catch (const std::bad_alloc&) {
        throw Failure("The page could not be drawn: out of memory");
    }
    // The surface draws straight into bitmap.data and does not own it, so the vector must not be
    // resized while the surface lives.
    Surface surface(
        cairo_image_surface_create_for_data(bitmap.data.data(), CAIRO_FORMAT_RGB24, width, height, bitmap.stride),
        cairo_surface_destroy);
    checkSurface(surface.get());
    Context context(cairo_create(surface.get()), cairo_destroy);
    checkContext(context.get());
    cairo_scale(context.get(), scale, scale);
    // Cairo applies the later call to a point first, so x becomes (x - area.x) * scale. With
    // area.x = -100 and scale 0.5, x = 0 lands at 50.
    cairo_translate(context.get(), -area.x, -area.y);
    draw(ink, context.get(), monochrome);
    checkContext(context.get());
    // Pending drawing must reach the memory before the bitmap is read.
    cairo_surface_flush(surface.get());
    checkSurface(surface.get());
    return bitmap;
}

std::string PageRenderer::encodePNG(const Bitmap& bitmap) {
    // Positive sides are established before the casts to size_t below. The size test makes sure
    // that the rows the encoder is told about exist.
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.width > maxImageSide || bitmap.height > maxImageSide ||
        bitmap.stride < 4 * bitmap.width ||
        bitmap.data.size() < static_cast<size_t>(bitmap.stride) * static_cast<size_t>(bitmap.height)) {
        throw Failure(writeFailure);
    }
    try {
        if (auto png = PngEncoder::encode(bitmap)) return std::move(*png);
    } catch (const std::bad_alloc&) {
    }
    // Reached both when the encoder returns nothing and when memory runs out, so callers see one
    // message.
    throw Failure(writeFailure);
}

std::string PageRenderer::png(const PageInk& ink, double scale, bool monochrome) {
    return encodePNG(render(ink, scale, monochrome));
}

namespace {

// Cairo always writes at least one page; a document of no pages is written directly.
std::string pdfWithoutPages() {
    std::string pdf = "%PDF-1.4\n";
    const size_t catalog = pdf.size();
    pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    const size_t pages = pdf.size();
    pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const size_t xref = pdf.size();
    char entries[64];
    // The table needs byte offsets of exactly ten digits and entries of 20 bytes, hence the space
    // before each line feed. The catalog follows the 9 bytes of the header and is written as
    // 0000000009.
    std::snprintf(entries, sizeof entries, "%010zu 00000 n \n%010zu 00000 n \n", catalog, pages);
    pdf += "xref\n0 3\n0000000000 65535 f \n";
    pdf += entries;
    pdf += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace

std::string PageRenderer::pdf(const std::vector<PageInk>& inks) {
    if (inks.empty()) return pdfWithoutPages();
    std::string bytes;
    // Cairo writes into `bytes` until the surface is finished, so the string is declared first and
    // outlives it. The 1 x 1 size is a placeholder that each page replaces.
    Surface surface(cairo_pdf_surface_create_for_stream(appendBytes, &bytes, 1, 1), cairo_surface_destroy);
    checkSurface(surface.get());
    Context context(cairo_create(surface.get()), cairo_destroy);
    checkContext(context.get());
    for (const auto& ink : inks) {
        const CanvasRect area = canvas(ink);
        const double width = area.width * pdfPointsPerPixel;
        const double height = area.height * pdfPointsPerPixel;
        // The size has to be set before anything is drawn on the page.
        cairo_pdf_surface_set_size(surface.get(), width, height);
        // Restored after the page; otherwise the scale and shift would pile up from one page to
        // the next.
        cairo_save(context.get());
        cairo_set_source_rgb(context.get(), 1, 1, 1);
        // Filled before scaling, so these lengths are in points.
        cairo_rectangle(context.get(), 0, 0, width, height);
        cairo_fill(context.get());
        cairo_scale(context.get(), pdfPointsPerPixel, pdfPointsPerPixel);
        cairo_translate(context.get(), -area.x, -area.y);
        draw(ink, context.get(), false);
        cairo_restore(context.get());
        cairo_show_page(context.get());
        checkContext(context.get());
    }
    // The context is released first, then finishing writes the rest of the document. Before that
    // `bytes` is incomplete, and write errors may still show up in the surface's status.
    context.reset();
    cairo_surface_finish(surface.get());
    checkSurface(surface.get());
    if (bytes.empty()) throw Failure("The PDF document could not be made.");
    return bytes;
}

}  // namespace tavrin
