/*
 * Turns stored corrections into a recognition engine in two steps that each run once.
 * LearnedWordsRecognizer builds its engine under a mutex, and that build calls words(), where
 * call_once runs the learning. Recognisers that share one vocabulary therefore share one learning
 * run.
 */
#include "core/config/LearnedVocabulary.h"

#include "core/learning/Learning.h"

namespace tavrin {

LearnedVocabulary::LearnedVocabulary(const CorrectionStore& store)
    : corrections_(store.all()), edits_(store.vocabulary()) {}

const std::vector<std::string>& LearnedVocabulary::words() const {
    std::call_once(once_, [this] { words_ = Learning(corrections_, edits_).vocabulary(); });
    return words_;
}

LearnedWordsRecognizer::LearnedWordsRecognizer(std::vector<std::string> languages,
                                               std::shared_ptr<const LearnedVocabulary> vocabulary)
    : languages_(std::move(languages)), vocabulary_(std::move(vocabulary)) {}

bool LearnedWordsRecognizer::started() const {
    std::lock_guard lock(mutex_);
    return engine_ != nullptr;
}

Recognition LearnedWordsRecognizer::recognize(const Bitmap& page) {
    TesseractRecognizer* engine = nullptr;
    {
        // The lock covers only the making of the engine. engine_ is not replaced afterwards, so
        // the raw pointer stays valid once the lock is released.
        std::lock_guard lock(mutex_);
        if (!engine_) engine_ = std::make_unique<TesseractRecognizer>(languages_, vocabulary_->words());
        engine = engine_.get();
    }
    return engine->recognize(page);  // the engine serialises its own pages
}

}  // namespace tavrin
