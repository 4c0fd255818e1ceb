/*
 * Carries a page's identity through rendering as the column of one dark dot, then answers from a
 * script looked up by that number. markedInk() and markOf() are inverses, so the offset 40 and the
 * spacing 8 must agree in both.
 */
#include "support/FakeRecognizer.h"

#include <algorithm>
#include <stdexcept>

namespace tavrin::test {

PageInk markedInk(int mark) {
    PageInk ink;
    Stroke stroke;
    stroke.tool = Tool::fineliner;
    const float x = 40.0f + 8.0f * static_cast<float>(mark);
    stroke.points = {{x, 900, 4}, {x, 904, 4}};
    ink.strokes.push_back(stroke);
    return ink;
}

int markOf(const Bitmap& bitmap) {
    for (int x = 0; x < bitmap.width; ++x) {
        for (int y = 880; y < std::min(bitmap.height, 930); ++y) {
            uint32_t pixel = bitmap.pixel(x, y);
            // The added 2 allows for the pen's width left of its centre. Mark 3 is drawn at x =
            // 64, and any leftmost dark column from 62 to 69 gives 3, as in (62 + 2 - 40) / 8.
            if ((pixel & 0xFF) < 128) return static_cast<int>((x + 2 - 40) / 8);
        }
    }
    return -1;
}

Recognition FakeRecognizer::recognize(const Bitmap& page) {
    ++calls;
    const int mark = markOf(page);
    if (onCall) onCall(mark);
    auto found = script_.find(mark);
    if (found == script_.end()) return Recognition{"page " + std::to_string(mark), {{0, 0, 1, 1}}};
    if (found->second.fails) throw std::runtime_error("the engine refused page " + std::to_string(mark));
    return Recognition{found->second.text, found->second.boxes};
}

}  // namespace tavrin::test
