#include "cli/ServiceForRun.h"

#include "core/learning/CorrectionStore.h"
#include "core/learning/Learning.h"
#include "core/recognition/TesseractRecognizer.h"

#include <mutex>

namespace tavrin::cli {
namespace {

// The learned vocabulary, worked out once per run and only when a recogniser needs it:
// learning reads every corrections file and the word lists, which listing and status never need.
class CustomWords {
public:
    explicit CustomWords(CorrectionStore store) : store_(std::move(store)) {}
    const std::vector<std::string>& words() {
        std::call_once(once_, [this] { words_ = store_.learning().vocabulary(); });
        return words_;
    }

private:
    CorrectionStore store_;
    std::once_flag once_;
    std::vector<std::string> words_;
};

// A Tesseract recogniser made on the first page it is given.
class DeferredRecognizer : public HandwritingRecognizer {
public:
    DeferredRecognizer(std::vector<std::string> languages, std::shared_ptr<CustomWords> words)
        : languages_(std::move(languages)), words_(std::move(words)) {}

    Recognition recognize(const Bitmap& page) override {
        std::call_once(once_, [this] { engine_ = std::make_unique<TesseractRecognizer>(languages_, words_->words()); });
        return engine_->recognize(page);
    }

private:
    std::vector<std::string> languages_;
    std::shared_ptr<CustomWords> words_;
    std::once_flag once_;
    std::unique_ptr<TesseractRecognizer> engine_;
};

}  // namespace

std::shared_ptr<NoteService> makeServiceForRun(const Configuration& config) {
    const auto home = Configuration::home();
    CorrectionStore corrections(home / "corrections");
    auto words = std::make_shared<CustomWords>(corrections);
    auto recognizer = [languages = config.languages, words]() -> std::shared_ptr<HandwritingRecognizer> {
        return std::make_shared<DeferredRecognizer>(languages, words);
    };
    NoteService::Options options;
    options.moreRecognizers = recognizer;
    return std::make_shared<NoteService>(Library(config.libraryURL(), home / "cache"), NoteIndex(home / "index"),
                                         recognizer(), nullptr, config.exportURL(), config.exportPDF,
                                         std::move(corrections), nullptr, std::nullopt, options);
}

}  // namespace tavrin::cli
