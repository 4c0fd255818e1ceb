#pragma once
// An AI engine that reads a page again.
#include "core/ai/CorrectionRequest.h"

#include <string>

namespace tavrin {

class PageCorrector {
public:
    virtual ~PageCorrector() = default;

    // The engine's configuration value, "/" and the model, such as "ollama/llava"; never fails.
    virtual std::string name() const = 0;

    // The page text as the engine read it, already tidied. Blocks until the answer arrives or
    // the request times out; throws the engine's failure.
    virtual std::string correct(const CorrectionRequest& request) = 0;
};

}  // namespace tavrin
