#include "core/recognition/TesseractRecognizer.h"

#include "core/recognition/EngineThreads.h"
#include "core/recognition/GreyPage.h"
#include "core/recognition/TesseractLibrary.h"
#include "core/util/Unicode.h"

#include <tesseract/capi.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>

namespace tavrin {
namespace {

// Pages are drawn at the tablet's resolution: 1404 pixels across at 226 dots per inch.
constexpr double tabletWidth = PageInk::width;
constexpr double tabletDpi = 226.0;
// Below this score a page is read again turned each way.
constexpr double turnThreshold = 60.0;

struct Line {
    Recognition::Box box;  // in the frame of the bitmap as read
    std::string text;
    float confidence = 0;
};

struct Reading {
    TesseractRecognizer::Orientation orientation = TesseractRecognizer::Orientation::up;
    std::vector<Line> lines;
    double score() const {
        double sum = 0;
        for (const auto& line : lines)
            sum += static_cast<double>(line.confidence) * static_cast<double>(Unicode::graphemeCount(line.text));
        return sum;
    }
};

bool usableWord(const std::string& word) {
    if (word.empty()) return false;
    for (char32_t c : Unicode::toUtf32(word))
        if (Unicode::isWhiteSpace(c) || c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029) return false;
    return true;
}

// The user-words file is handed to the engine by name at start-up only; it lives in a private
// temporary file that is removed as soon as the engine has read it.
class WordsFile {
public:
    explicit WordsFile(const std::vector<std::string>& words) {
        if (words.empty()) return;
        std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-words-XXXXXX").string();
        int fd = ::mkstemp(pattern.data());  // mode 0600
        if (fd < 0) throw TesseractRecognizer::Failure("Could not write the custom words for Tesseract.");
        path_ = pattern;
        std::string content;
        for (const auto& word : words) content += word + "\n";
        size_t written = 0;
        while (written < content.size()) {
            ssize_t n = ::write(fd, content.data() + written, content.size() - written);
            if (n <= 0) {
                ::close(fd);
                throw TesseractRecognizer::Failure("Could not write the custom words for Tesseract.");
            }
            written += static_cast<size_t>(n);
        }
        ::close(fd);
    }
    ~WordsFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    WordsFile(const WordsFile&) = delete;
    WordsFile& operator=(const WordsFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

struct TesseractRecognizer::Engine {
    explicit Engine(const TesseractLibrary& library) : library(library), api(library.create()) {
        if (!api) throw std::bad_alloc();
    }
    ~Engine() {
        library.end(api);
        library.destroy(api);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const TesseractLibrary& library;
    TessBaseAPI* api;
};

TesseractRecognizer::TesseractRecognizer(std::vector<std::string> languages, std::vector<std::string> customWords)
    : languages_(std::move(languages)), customWords_(std::move(customWords)) {}

TesseractRecognizer::~TesseractRecognizer() = default;

bool TesseractRecognizer::engineStarted() const {
    std::lock_guard lock(mutex_);
    return engine_ != nullptr;
}

std::string TesseractRecognizer::engineLanguages(const std::vector<std::string>& languages) {
    std::vector<std::string> models;
    for (const auto& tag : languages) {
        std::string lower = Unicode::lowercased(tag);
        const char* model = lower.rfind("de", 0) == 0 ? "deu" : lower.rfind("en", 0) == 0 ? "eng" : nullptr;
        if (model && std::find(models.begin(), models.end(), model) == models.end()) models.push_back(model);
    }
    if (models.empty()) return "eng";
    std::string joined;
    for (const auto& model : models) joined += (joined.empty() ? "" : "+") + model;
    return joined;
}

std::vector<std::string> TesseractRecognizer::usableWords(const std::vector<std::string>& words) {
    std::vector<std::string> kept;
    for (const auto& word : words)
        if (usableWord(word)) kept.push_back(word);
    return kept;
}

TesseractRecognizer::Engine& TesseractRecognizer::engine() {
    if (engine_) return *engine_;
    std::string models = engineLanguages(languages_);
    const TesseractLibrary* library = TesseractLibrary::shared();
    if (!library) throw Failure("Tesseract could not start with the languages " + models + ".");
    auto made = std::make_unique<Engine>(*library);
    WordsFile words(usableWords(customWords_));
    // Everything the engine prints goes to its debug file; start-up messages included.
    std::vector<std::string> names{"debug_file"}, values{"/dev/null"};
    if (!words.path().empty()) {
        names.push_back("user_words_file");
        values.push_back(words.path());
    }
    std::vector<char*> nameArgs, valueArgs;
    for (auto& name : names) nameArgs.push_back(name.data());
    for (auto& value : values) valueArgs.push_back(value.data());
    if (library->init(made->api, nullptr, models.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, nameArgs.data(),
                      valueArgs.data(), nameArgs.size(), false) != 0)
        throw Failure("Tesseract could not start with the languages " + models + ".");
    library->setPageSegMode(made->api, tesseract::PSM_SINGLE_COLUMN);
    engine_ = std::move(made);
    return *engine_;
}

namespace {

// The upright pass reads the pen lines drawn about `uprightStrokeWidth` pixels wide: thinner
// pens lose letters to the engine's binarisation (measured on the handwriting evaluation set,
// bench/handwriting.cpp; the turned passes read the page as drawn, which measured better there).
constexpr double uprightStrokeWidth = 5.0;
// Only thin pen lines are thickened: real pages written with a medium pen (strokes of about
// 3.5 pixels and more) read worse when their letters grow into each other.
constexpr double thinPenWidth = 3.0;

GreyPage preparedUpright(const GreyPage& page) {
    const double width = page.strokeWidth();
    if (width >= thinPenWidth) return page;
    const int grow = static_cast<int>(std::lround((uprightStrokeWidth - width) / 2));
    return grow > 0 ? page.thickened(grow) : page;
}

// A page without any text gives an iterator that reads nothing and cannot advance.
Reading read(const TesseractLibrary& library, TessBaseAPI* api, const GreyPage& page,
             TesseractRecognizer::Orientation orientation, int dpi) {
    library.setImage(api, page.pixels.data(), page.width, page.height, 1, page.width);
    library.setSourceResolution(api, dpi);
    if (library.recognize(api, nullptr) != 0) throw TesseractRecognizer::Failure("Tesseract could not read the page.");
    Reading reading{orientation, {}};
    std::unique_ptr<TessResultIterator, decltype(library.deleteIterator)> it(library.iterator(api),
                                                                             library.deleteIterator);
    if (it) {
        do {
            std::unique_ptr<char, decltype(library.deleteText)> raw(library.text(it.get(), tesseract::RIL_TEXTLINE),
                                                                    library.deleteText);
            if (!raw) continue;
            std::string text = Unicode::trimmed(raw.get());
            if (text.empty()) continue;
            int left, top, right, bottom;
            if (!library.boundingBox(library.pageIterator(it.get()), tesseract::RIL_TEXTLINE, &left, &top, &right,
                                     &bottom))
                continue;
            double w = page.width, h = page.height;
            Recognition::Box box{left / w, 1.0 - bottom / h, (right - left) / w, (bottom - top) / h};
            float confidence = std::clamp(library.confidence(it.get(), tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
            reading.lines.push_back({box, std::move(text), confidence});
        } while (library.next(it.get(), tesseract::RIL_TEXTLINE));
    }
    library.clear(api);
    return reading;
}

}  // namespace

Recognition TesseractRecognizer::recognize(const Bitmap& page) {
    if (page.width <= 0 || page.height <= 0) return {};
    std::lock_guard lock(mutex_);
    Engine& started = engine();
    const TesseractLibrary& library = started.library;
    TessBaseAPI* api = started.api;
    EngineThreads::Page inFlight(EngineThreads::of(library));
    int dpi = std::clamp(static_cast<int>(std::lround(tabletDpi * page.width / tabletWidth)), 70, 2400);

    GreyPage grey = GreyPage::of(page);
    std::vector<Reading> readings;
    readings.push_back(read(library, api, preparedUpright(grey), Orientation::up, dpi));
    // A page whose writing lines run from top to bottom lies sideways however well its upright
    // reading scores: letter salad read from sideways writing can score high.
    if (readings.front().score() < turnThreshold || grey.lines() == GreyPage::Lines::upDown) {
        readings.push_back(read(library, api, grey.turned(true), Orientation::right, dpi));
        readings.push_back(read(library, api, grey.turned(false), Orientation::left, dpi));
    }
    const Reading* best = &readings.front();
    for (const auto& reading : readings)
        if (reading.score() > best->score()) best = &reading;

    std::vector<std::pair<Recognition::Box, std::string>> lines;
    Recognition result;
    for (const auto& line : best->lines) {
        lines.emplace_back(line.box, line.text);
        result.boxes.push_back(upright(line.box, best->orientation));
    }
    for (const auto& text : readingOrder(lines)) result.text += (result.text.empty() ? "" : "\n") + text;
    return result;
}

Recognition::Box TesseractRecognizer::upright(const Recognition::Box& box, Orientation orientation) {
    switch (orientation) {
        case Orientation::right:
            return {1 - box.maxY(), box.minX(), box.height, box.width};
        case Orientation::left:
            return {box.minY(), 1 - box.maxX(), box.height, box.width};
        case Orientation::up:
            break;
    }
    return box;
}

std::vector<std::string> TesseractRecognizer::readingOrder(
    const std::vector<std::pair<Recognition::Box, std::string>>& lines) {
    auto before = [](const Recognition::Box& a, const Recognition::Box& b) {
        bool oneRow = std::abs(a.midY() - b.midY()) < 0.5 * std::min(a.height, b.height);
        return oneRow ? a.minX() < b.minX() : a.midY() > b.midY();
    };
    // The test is not a strict weak ordering (rows can chain), so a library sort may not be
    // given it. Insertion sort is stable and well defined for any test: each line moves left
    // past the lines it comes before.
    std::vector<size_t> order;
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t at = order.size();
        while (at > 0 && before(lines[i].first, lines[order[at - 1]].first)) --at;
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), i);
    }
    std::vector<std::string> texts;
    for (size_t index : order) texts.push_back(lines[index].second);
    return texts;
}

}  // namespace tavrin
