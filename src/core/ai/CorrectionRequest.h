#pragma once
// What a page corrector is sent for one page.
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

struct CorrectionRequest {
    std::string image;                    // PNG bytes of the rendered page
    std::string draft;                    // the machine reading with the learned substitutions applied
    std::vector<std::string> vocabulary;  // the personal vocabulary
    std::vector<std::pair<std::string, std::string>> examples;  // (machine reading, what the user wrote)
    bool operator==(const CorrectionRequest&) const = default;
};

}  // namespace tavrin
