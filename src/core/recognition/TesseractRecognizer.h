#pragma once
// The page recogniser over Tesseract's LSTM engine. A page that reads poorly upright, or whose
// writing lines run from top to bottom, is read again turned a quarter turn each way, and the
// best reading is kept.
#include "core/recognition/HandwritingRecognizer.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

class TesseractRecognizer : public HandwritingRecognizer {
public:
    struct Failure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // `languages`: language tags, most preferred first ("de-DE", "en-US"). `customWords`: words the
    // engine is to favour. Both are fixed for the recogniser's life. The engine starts on the
    // first page that must be read, not here.
    TesseractRecognizer(std::vector<std::string> languages, std::vector<std::string> customWords);
    ~TesseractRecognizer() override;
    TesseractRecognizer(const TesseractRecognizer&) = delete;
    TesseractRecognizer& operator=(const TesseractRecognizer&) = delete;

    const std::vector<std::string>& languages() const { return languages_; }
    const std::vector<std::string>& customWords() const { return customWords_; }

    // Throws Failure when the engine cannot start or read the page. Safe to call from several
    // threads; pages are read one at a time.
    Recognition recognize(const Bitmap& page) override;

    // Whether the engine has been started (a recogniser that read nothing never starts it).
    bool engineStarted() const;

    // The engine's model names for the tags ("de*" -> "deu", "en*" -> "eng"), joined with "+",
    // in order, without repeats; unknown tags are dropped; "eng" when none is left.
    static std::string engineLanguages(const std::vector<std::string>& languages);

    // The texts of the lines in reading order: rows from the top, left to right within a row;
    // lines of which neither comes first keep their given order.
    static std::vector<std::string> readingOrder(const std::vector<std::pair<Recognition::Box, std::string>>& lines);

    // The custom words the engine is given: those without whitespace or control characters.
    static std::vector<std::string> usableWords(const std::vector<std::string>& words);

    // The orientations under which a page is read, as EXIF values.
    enum class Orientation { up = 1, right = 6, left = 8 };
    // A box read from the page turned to `orientation`, mapped back to the upright page.
    static Recognition::Box upright(const Recognition::Box& box, Orientation orientation);

private:
    struct Engine;
    Engine& engine();

    std::vector<std::string> languages_;
    std::vector<std::string> customWords_;
    mutable std::mutex mutex_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace tavrin
