#pragma once
// Draws page ink with Cairo: bitmaps (RGB, no alpha), PNG bytes, and PDF documents.
// Stateless; every operation may run on any thread, several at once.
#include "core/ink/PageInk.h"
#include "core/render/Bitmap.h"

#include <stdexcept>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace tavrin {

// A rectangle in tablet pixels (x to the right, y downwards).
struct CanvasRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const CanvasRect&) const = default;
};

class PageRenderer {
public:
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The page rectangle grown to take in every finite point, clamped to x -2000...3404, y -500...11500.
    static CanvasRect canvas(const PageInk& ink);

    // The canvas at `scale` image pixels per tablet pixel, on white. A scale that is no number
    // or not positive gives a white 1 x 1 image; a scale whose image would exceed maxImageSide
    // per side or maxImagePixels in all (an infinite one included) is lowered until it fits.
    // Throws Failure only when the memory or Cairo's drawing fails.
    static Bitmap render(const PageInk& ink, double scale, bool monochrome);
    static constexpr int maxImageSide = 32767;
    static constexpr long long maxImagePixels = 1LL << 26;

    // PNG bytes of `render`. Throws Failure("The file couldn't be saved.") when encoding fails.
    static std::string png(const PageInk& ink, double scale, bool monochrome);
    static std::string encodePNG(const Bitmap& bitmap);

    // One PDF page per ink, in order, drawn in colour; media box = canvas x 72/226 points.
    // Throws Failure when no document can be made; never returns empty bytes.
    static std::string pdf(const std::vector<PageInk>& inks);

    // Draws the strokes into a context whose user space is already tablet pixels.
    static void draw(const PageInk& ink, cairo_t* context, bool monochrome);

    static constexpr const char* writeFailure = "The file couldn't be saved.";
};

}  // namespace tavrin
