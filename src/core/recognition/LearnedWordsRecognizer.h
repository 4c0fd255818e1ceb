#pragma once
// A Tesseract recogniser that favours words the user taught, made on the first page it is given.
#include "core/recognition/HandwritingRecognizer.h"
#include "core/recognition/TesseractRecognizer.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrin {

// The words an engine is given as its custom words; worked out no earlier than the first page.
class CustomWords {
public:
    virtual ~CustomWords() = default;
    virtual const std::vector<std::string>& words() const = 0;
};

// A Tesseract recogniser with the configured languages and the learned words, made on the
// first page it is given.
class LearnedWordsRecognizer : public HandwritingRecognizer {
public:
    LearnedWordsRecognizer(std::vector<std::string> languages, std::shared_ptr<const CustomWords> vocabulary);

    const std::vector<std::string>& languages() const { return languages_; }
    const CustomWords& vocabulary() const { return *vocabulary_; }
    // Whether a page has been handed over (and so the words learned and the engine made).
    bool started() const;

    Recognition recognize(const Bitmap& page) override;

private:
    std::vector<std::string> languages_;
    std::shared_ptr<const CustomWords> vocabulary_;
    mutable std::mutex mutex_;
    std::unique_ptr<TesseractRecognizer> engine_;
};

}  // namespace tavrin
