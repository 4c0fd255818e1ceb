/*
 * Puts off making the Tesseract recogniser, and asking for the learned words, until the first page
 * arrives. Later pages reuse that one recogniser.
 */
#include "core/recognition/LearnedWordsRecognizer.h"

namespace tavrin {

LearnedWordsRecognizer::LearnedWordsRecognizer(std::vector<std::string> languages,
                                               std::shared_ptr<const CustomWords> vocabulary)
    : languages_(std::move(languages)), vocabulary_(std::move(vocabulary)) {}

bool LearnedWordsRecognizer::started() const {
    std::lock_guard lock(mutex_);
    return engine_ != nullptr;
}

Recognition LearnedWordsRecognizer::recognize(const Bitmap& page) {
    TesseractRecognizer* engine = nullptr;
    {
        // Held only while the recogniser is looked up or made, so simultaneous first pages share
        // one, and started() need not wait for a reading.
        std::lock_guard lock(mutex_);
        if (!engine_) engine_ = std::make_unique<TesseractRecognizer>(languages_, vocabulary_->words());
        engine = engine_.get();
    }
    return engine->recognize(page);  // the engine serialises its own pages
}

}  // namespace tavrin
