#pragma once
// The words the user's corrections teach, as the recogniser's custom words. The corrections
// and vocabulary edits are read when the object is made, so a service sees the vocabulary of
// the moment it was built; the learning itself (which asks the spell checker) is worked out
// only when a page is first recognised, so commands that recognise nothing never pay for it.
#include "core/learning/Correction.h"
#include "core/learning/CorrectionStore.h"
#include "core/recognition/LearnedWordsRecognizer.h"

#include <mutex>
#include <string>
#include <vector>

namespace tavrin {

class LearnedVocabulary : public CustomWords {
public:
    // Reads every correction and the vocabulary edits now; unreadable files count as none.
    explicit LearnedVocabulary(const CorrectionStore& store);
    // The personal vocabulary of what was read (edits first), learned on the first call.
    const std::vector<std::string>& words() const override;

private:
    std::vector<Correction> corrections_;
    CorrectionStore::Vocabulary edits_;
    mutable std::once_flag once_;
    mutable std::vector<std::string> words_;
};

}  // namespace tavrin
