/*
 * Lays out text line by line as Cairo text paths and turns each subpath of the outlines into one
 * stroke. strokes() sets up a context with the chosen font, size and tolerance, then hands the
 * path of every non-empty line to appendFlattenedPath, which adds to the shared result. The font
 * choice is made once per process and shared by all calls.
 */
#include "core/ink/StrokeText.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace tavrin {

namespace {

constexpr const char* handwritingFamily = "Comic Neue";
constexpr const char* fallbackFamily = "sans-serif";

// Whether fontconfig knows a font of exactly this family (it substitutes silently otherwise).
bool familyInstalled(const char* family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    // FcFontList returns just the fonts that match the pattern, where FcFontMatch would offer the
    // nearest one. The null argument stands for the current configuration.
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool found = fonts != nullptr && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

std::string chosenFamily() {
    static std::once_flag once;
    static std::string family;
    // The family is written once and only read afterwards, so threads may call this together. A
    // font installed later is not noticed until the next start of the process.
    std::call_once(once, [] { family = familyInstalled(handwritingFamily) ? handwritingFamily : fallbackFamily; });
    return family;
}

void appendFlattenedPath(cairo_t* context, const StrokeTextStyle& style, float width, std::vector<Stroke>& strokes) {
    std::unique_ptr<cairo_path_t, decltype(&cairo_path_destroy)> path(cairo_copy_path_flat(context),
                                                                      cairo_path_destroy);
    // A failed copy carries an error status and no elements; the result then stays as it was.
    if (path->status != CAIRO_STATUS_SUCCESS) return;
    const size_t first = strokes.size();
    Stroke* current = nullptr;
    StrokePoint start;
    // header.length counts the header and its points, so the step lands on the next header: 2 for
    // a move or a line, 1 for a close.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* element = &path->data[i];
        switch (element->header.type) {
            case CAIRO_PATH_MOVE_TO:
                strokes.push_back(Stroke{style.tool, style.color, {}});
                // Taken anew after each push_back, which may move the strokes and leave an older
                // pointer dangling.
                current = &strokes.back();
                start = {static_cast<float>(element[1].point.x), static_cast<float>(element[1].point.y), width};
                current->points.push_back(start);
                break;
            case CAIRO_PATH_LINE_TO:
                if (current) {
                    current->points.push_back(
                        {static_cast<float>(element[1].point.x), static_cast<float>(element[1].point.y), width});
                }
                break;
            case CAIRO_PATH_CLOSE_PATH:
                // Repeating the first point closes the polyline: a move, two lines and a close
                // give four points.
                if (current) current->points.push_back(start);
                break;
            case CAIRO_PATH_CURVE_TO:  // not produced by a flattened path
                break;
        }
    }
    // A move without a line after it (the pen position after each text run) is no stroke.
    const auto added = strokes.begin() + static_cast<std::ptrdiff_t>(first);
    // Cairo also puts a move after each close, which leaves one-point strokes here. The search
    // begins at the first stroke added by this call, so earlier ones stay untouched.
    strokes.erase(std::remove_if(added, strokes.end(), [](const Stroke& stroke) { return stroke.points.size() < 2; }),
                  strokes.end());
}

}  // namespace

std::string StrokeText::fontFamily() {
    return chosenFamily();
}

std::vector<Stroke> StrokeText::strokes(std::string_view text, double x, double y, const StrokeTextStyle& style) {
    std::vector<Stroke> result;
    // Zero or a negative width selects the default: 56 / 12 gives about 4.67 pixels.
    const float width = style.penWidth > 0 ? style.penWidth : static_cast<float>(style.fontSize / 12);
    // A recording surface gives a context for paths without allocating pixels.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_recording_surface_create(CAIRO_CONTENT_COLOR, nullptr), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()), cairo_destroy);
    cairo_t* cr = context.get();
    cairo_select_font_face(cr, chosenFamily().c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, style.fontSize);
    // cairo_copy_path_flat uses this tolerance, so it must be set before any line is flattened; a
    // smaller value gives more points.
    cairo_set_tolerance(cr, style.tolerance);
    double baseline = y;
    size_t start = 0;
    // For "a\nb" start goes 0, 2, 4 and the loop ends past size 3. Without a further newline, stop
    // is clamped to the size.
    while (start <= text.size()) {
        const size_t stop = std::min(text.find('\n', start), text.size());
        const std::string line(text.substr(start, stop - start));
        if (!line.empty()) {
            // Drops the previous line's path, which would otherwise be flattened a second time.
            cairo_new_path(cr);
            cairo_move_to(cr, x, baseline);
            cairo_text_path(cr, line.c_str());
            appendFlattenedPath(cr, style, width, result);
        }
        // Empty lines move the baseline too, by 56 * 1.5 = 84 pixels with the default style.
        baseline += style.fontSize * style.lineHeight;
        start = stop + 1;
    }
    return result;
}

}  // namespace tavrin
