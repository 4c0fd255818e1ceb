/*
 * Measures how much of the handwriting the engine's line boxes miss. Each counted point is moved
 * from canvas coordinates into the boxes' normalised frame and tested against slightly enlarged
 * boxes.
 */
#include "core/recognition/HandwritingRecognizer.h"

namespace tavrin {

double Recognition::inkOutside(const PageInk& ink, const CanvasRect& canvas, const std::vector<Box>& boxes) {
    std::vector<Box> grown;
    grown.reserve(boxes.size());
    for (const auto& box : boxes) grown.push_back({box.x - 0.01, box.y - 0.01, box.width + 0.02, box.height + 0.02});
    long long counted = 0, outside = 0;
    for (const auto& stroke : ink.strokes) {
        if (stroke.tool == Tool::eraser || stroke.tool == Tool::eraseArea) continue;
        for (const auto& point : stroke.points) {
            double u = (static_cast<double>(point.x) - canvas.x) / canvas.width;
            // The canvas y grows downwards and the box y upwards, hence the flip: with canvas.y 0
            // and height 100, a point at y 25 gets v 0.75.
            double v = 1 - (static_cast<double>(point.y) - canvas.y) / canvas.height;
            ++counted;
            bool inside = false;
            for (const auto& box : grown) {
                if (box.minX() <= u && u < box.maxX() && box.minY() <= v && v < box.maxY()) {
                    inside = true;
                    // One box is enough; a point in overlapping boxes counts once.
                    break;
                }
            }
            if (!inside) ++outside;
        }
    }
    return counted == 0 ? 0.0 : static_cast<double>(outside) / static_cast<double>(counted);
}

}  // namespace tavrin
