#pragma once
// The words the user's corrections teach, as the recogniser's custom words. The corrections
// and vocabulary edits are read when the object is made, so a service sees the vocabulary of
// the moment it was built; the learning itself (which asks the spell checker) is worked out
// only when a page is first recognised, so commands that recognise nothing never pay for it.
#include "core/learning/Correction.h"
#include "core/learning/CorrectionStore.h"
#include "core/recognition/HandwritingRecognizer.h"
#include "core/recognition/TesseractRecognizer.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrin {

class LearnedVocabulary {
public:
    // Reads every correction and the vocabulary edits now; unreadable files count as none.
    explicit LearnedVocabulary(const CorrectionStore& store);
    // The personal vocabulary of what was read (edits first), learned on the first call.
    const std::vector<std::string>& words() const;

private:
    std::vector<Correction> corrections_;
    CorrectionStore::Vocabulary edits_;
    mutable std::once_flag once_;
    mutable std::vector<std::string> words_;
};

// A Tesseract recogniser with the configured languages and the learned words, made on the
// first page it is given.
class LearnedWordsRecognizer : public HandwritingRecognizer {
public:
    LearnedWordsRecognizer(std::vector<std::string> languages, std::shared_ptr<const LearnedVocabulary> vocabulary);

    const std::vector<std::string>& languages() const { return languages_; }
    const LearnedVocabulary& vocabulary() const { return *vocabulary_; }
    // Whether a page has been handed over (and so the words learned and the engine made).
    bool started() const;

    Recognition recognize(const Bitmap& page) override;

private:
    std::vector<std::string> languages_;
    std::shared_ptr<const LearnedVocabulary> vocabulary_;
    mutable std::mutex mutex_;
    std::unique_ptr<TesseractRecognizer> engine_;
};

}  // namespace tavrin
