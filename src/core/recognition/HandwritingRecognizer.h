#pragma once
// Turns the bitmap of one rendered page into text lines in reading order, with line boxes.
#include "core/ink/PageInk.h"
#include "core/render/Bitmap.h"
#include "core/render/PageRenderer.h"

#include <string>
#include <vector>

namespace tavrin {

struct Recognition {
    // A rectangle normalised to the page bitmap (0 to 1 on both axes), origin at the lower left,
    // y growing upwards.
    struct Box {
        double x = 0, y = 0, width = 0, height = 0;
        double minX() const { return x; }
        double minY() const { return y; }
        double maxX() const { return x + width; }
        double maxY() const { return y + height; }
        double midY() const { return y + height / 2; }
        bool operator==(const Box&) const = default;
    };

    std::string text;        // lines in reading order joined with "\n"; no newline at the end
    std::vector<Box> boxes;  // one per line, in the engine's order, in the upright page's frame
    bool operator==(const Recognition&) const = default;

    // The share (0 to 1) of the ink's points, eraser strokes left out, that lie outside every
    // box grown by 0.01 on each side; `canvas` is the rectangle the bitmap was drawn from.
    // 0 when no point counts; 1 with points and no boxes.
    static double inkOutside(const PageInk& ink, const CanvasRect& canvas, const std::vector<Box>& boxes);
};

class HandwritingRecognizer {
public:
    virtual ~HandwritingRecognizer() = default;
    // Throws the engine's error; never returns a partial result.
    virtual Recognition recognize(const Bitmap& page) = 0;
};

}  // namespace tavrin
