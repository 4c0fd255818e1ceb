#pragma once
// A scriptable stand-in for the handwriting recogniser, shared by every test folder: it tells
// pages apart by a mark drawn in their ink, counts its calls and answers from a script.
#include "core/ink/PageInk.h"
#include "core/recognition/HandwritingRecognizer.h"

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tavrin::test {

// Ink whose single dot sits at a column of its own, so the fake recogniser can tell which
// page it was handed: mark k puts the dot at x = 40 + 8k.
PageInk markedInk(int mark);
// The mark of a page bitmap rendered at scale 1 (the leftmost dark column), or -1.
int markOf(const Bitmap& bitmap);

// Counts its calls and answers with a script keyed by the page's mark.
class FakeRecognizer : public HandwritingRecognizer {
public:
    struct Answer {
        std::string text;
        // Boxes for the line; the default covers the whole page, so no ink lies outside.
        std::vector<Recognition::Box> boxes{{0, 0, 1, 1}};
        bool fails = false;
    };
    explicit FakeRecognizer(std::map<int, Answer> script = {}) : script_(std::move(script)) {}
    Recognition recognize(const Bitmap& page) override;

    std::atomic<int> calls{0};
    std::map<int, Answer> script_;         // unscripted pages read as "page <mark>"
    std::function<void(int mark)> onCall;  // runs before each answer
};

}  // namespace tavrin::test
