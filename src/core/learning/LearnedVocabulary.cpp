/*
 * Copies the store's corrections and edits at construction, then runs Learning over them once;
 * concurrent first callers of words() wait for that result.
 */
#include "core/learning/LearnedVocabulary.h"

#include "core/learning/Learning.h"

namespace tavrin {

LearnedVocabulary::LearnedVocabulary(const CorrectionStore& store)
    : corrections_(store.all()), edits_(store.vocabulary()) {}

const std::vector<std::string>& LearnedVocabulary::words() const {
    std::call_once(once_, [this] { words_ = Learning(corrections_, edits_).vocabulary(); });
    return words_;
}

}  // namespace tavrin
