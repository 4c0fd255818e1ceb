#pragma once
// Text written as a pen writes it: each glyph of a handwriting-like font is rasterised, thinned
// to its centre line and traced into strokes, with the variation of a hand (slant, baseline
// wobble, letter size and spacing).
#include "core/ink/PageInk.h"

#include <random>
#include <string>
#include <vector>

namespace tavrin::bench {

struct Hand {
    std::string family;       // fontconfig family
    double fontSize = 68;     // em size in tablet pixels
    double lineHeight = 1.7;  // line distance as a multiple of fontSize
    float penWidth = 2.2;     // tablet pixels
    Tool tool = Tool::fineliner;
    double slant = 0;             // shear, x shift per pixel of height above the baseline
    double wobble = 3;            // baseline wobble amplitude in tablet pixels
    double sizeJitter = 0.06;     // relative size change per word
    double spacingJitter = 0.25;  // relative change of the blank between words
};

// The strokes of `text` (lines split at "\n"), the first baseline starting at (x, y).
std::vector<Stroke> penStrokes(const std::string& text, double x, double y, const Hand& hand, std::mt19937& random);

}  // namespace tavrin::bench
