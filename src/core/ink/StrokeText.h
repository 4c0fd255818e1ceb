#pragma once
// Text set in a handwriting-like font (Comic Neue through fontconfig, else the default sans) and
// turned into pen strokes: the glyph outlines from Cairo's text path, flattened into polylines.
#include "core/ink/PageInk.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct StrokeTextStyle {
    double fontSize = 56;     // tablet pixels, the font's em size
    double lineHeight = 1.5;  // line distance as a multiple of fontSize
    float penWidth = 0;       // 0: a width that fills the glyphs' outlines (fontSize / 12)
    Tool tool = Tool::fineliner;
    uint32_t color = 0;
    double tolerance = 0.5;  // flattening tolerance in tablet pixels
};

class StrokeText {
public:
    // The strokes of `text` (UTF-8; lines split at "\n"), the first baseline starting at (x, y).
    static std::vector<Stroke> strokes(std::string_view text, double x, double y, const StrokeTextStyle& style = {});
    // The font family that fontconfig resolves for the handwriting face.
    static std::string fontFamily();
};

}  // namespace tavrin
