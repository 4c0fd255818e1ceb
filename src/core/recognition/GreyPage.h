#pragma once
// The page as the engine is given it: one grey byte per pixel, and what its ink shows before any
// reading (the direction of the writing lines, the pen's stroke width). The page is drawn from
// the strokes in black on white, so dark pixels are exactly the pen's path.
#include "core/render/Bitmap.h"

#include <vector>

namespace tavrin {

struct GreyPage {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;  // rows packed, 0 black, 255 white

    static GreyPage of(const Bitmap& bitmap);

    // The page turned a quarter turn: clockwise, or counter-clockwise.
    GreyPage turned(bool clockwise) const;

    // Dark pixels grown by `radius` pixels in every direction (a square pen tip): thin pen lines
    // drawn as thick as the engine reads best. A radius of 0 gives the page unchanged.
    GreyPage thickened(int radius) const;

    // Which way the writing lines run, from the blank rows and columns between them.
    enum class Lines { none, across, upDown };
    Lines lines() const;

    // The mean width of the dark strokes in pixels, 0 without ink.
    double strokeWidth() const;

    bool operator==(const GreyPage&) const = default;
    bool dark(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] < 128; }
};

}  // namespace tavrin
