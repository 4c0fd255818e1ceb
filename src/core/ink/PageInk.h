#pragma once
// The ink of one page: strokes of points in tablet pixels on a page of 1404 x 1872.
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavrin {

// The kind of pen that drew a stroke.
enum class Tool { fineliner, ballpoint, pencil, marker, brush, calligraphy, highlighter, eraser, eraseArea, other };

// The tool for the pen number an ink file stores; every number above 21 gives `other`.
Tool toolFromId(uint32_t id);

// The case name ("fineliner", ..., "eraseArea", "other").
std::string_view toolName(Tool tool);

// x grows to the right from the page's left edge, y downwards from its top edge; width is the
// stroke's width at this point. All in tablet pixels.
struct StrokePoint {
    float x = 0;
    float y = 0;
    float width = 0;
    bool operator==(const StrokePoint&) const = default;
};

struct Stroke {
    Tool tool = Tool::fineliner;
    uint32_t color = 0;               // the tablet's colour code, as stored
    std::vector<StrokePoint> points;  // drawing order; may be empty
    bool operator==(const Stroke&) const = default;
};

// Points may lie outside the page rectangle; nothing clips them.
struct PageInk {
    static constexpr float width = 1404;
    static constexpr float height = 1872;
    std::vector<Stroke> strokes;  // file order
    bool operator==(const PageInk&) const = default;
};

}  // namespace tavrin
