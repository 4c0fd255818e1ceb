// Recognition per page beside one plain engine pass on the same bitmap, the noise filter's
// word rate, and the load time of the word lists and spell checkers.
#include "core/ink/StrokeText.h"
#include "core/recognition/TesseractRecognizer.h"
#include "core/recognition/TextQuality.h"
#include "core/render/PageRenderer.h"

#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>
#include <memory>

namespace {
using namespace tavrin;

// English and German lines together, so both configured languages have work to do.
const char* pageText =
    "Meeting notes for Monday\nCall the bank about the loan\nBuy milk and bread today\n"
    "Send the report to Anna\nEinkaufsliste für Samstag\nTermin beim Zahnarzt";

PageInk page(bool sideways) {
    PageInk ink;
    ink.strokes = StrokeText::strokes(pageText, 120, 260);
    // A quarter turn: x takes the old y, and y the page height less the old x. A point at (120,
    // 260) moves to (260, height - 120).
    if (sideways)
        for (auto& stroke : ink.strokes)
            for (auto& point : stroke.points) point = {point.y, PageInk::height - point.x, point.width};
    return ink;
}

void recognise(benchmark::State& state, bool sideways) {
    // Rendered once before the loop, so drawing does not count as recognition.
    Bitmap bitmap = PageRenderer::render(page(sideways), 1.0, true);
    TesseractRecognizer recognizer({"en-US", "de-DE"}, {});
    recognizer.recognize(bitmap);  // starts the engine outside the timing
    for (auto _ : state) benchmark::DoNotOptimize(recognizer.recognize(bitmap));
}
void BM_RecognizeUpright(benchmark::State& state) {
    recognise(state, false);
}
void BM_RecognizeSideways(benchmark::State& state) {
    recognise(state, true);
}

// The engine alone with the same settings: one pass and its text, nothing turned or ordered.
void BM_PlainTesseractPass(benchmark::State& state) {
    // The same page, scale and flag as in recognise, so that the two results can be compared.
    Bitmap bitmap = PageRenderer::render(page(false), 1.0, true);
    tesseract::TessBaseAPI api;
    // Sends Tesseract's debug messages to /dev/null. The two lists are read in pairs, name by
    // value, and must have equal length.
    std::vector<std::string> names{"debug_file"}, values{"/dev/null"};
    // The null data path leaves the engine to find its language files in its default place.
    api.Init(nullptr, "eng+deu", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false);
    api.SetPageSegMode(tesseract::PSM_SINGLE_COLUMN);
    for (auto _ : state) {
        api.SetImage(bitmap.data.data(), bitmap.width, bitmap.height, 4, bitmap.stride);
        // The resolution belongs to the current image, so it is set again after every SetImage and
        // before Recognize.
        api.SetSourceResolution(226);
        api.Recognize(nullptr);
        // The caller owns the returned array, which needs delete[]; hence the array form of
        // unique_ptr.
        std::unique_ptr<char[]> text(api.GetUTF8Text());
        benchmark::DoNotOptimize(text.get());
        // Drops the image and the results but keeps the loaded languages, so the next round pays
        // for no new Init.
        api.Clear();
    }
}

void BM_WordListLoad(benchmark::State& state) {
    for (auto _ : state) {
        // A new source in every round, since a kept one would already have its lists. The lookup
        // is timed too, so loading that waits for the first question is included.
        auto source = makeSystemWordSource();
        benchmark::DoNotOptimize(source->inWordList("haus"));
    }
}

void BM_SpellCheckerLoad(benchmark::State& state) {
    for (auto _ : state) {
        // As with the word lists, a new source each round; the question goes to the spell checkers
        // instead.
        auto source = makeSystemWordSource();
        benchmark::DoNotOptimize(source->spellChecks("Haustürschlüssel"));
    }
}

// Ordinary lines in two languages mixed with runs of consonants, so the filter meets both words
// and noise.
const std::string salad =
    "Heute gehen wir einkaufen und danach ins Kino\nxkcd qwzt prrt vvb lkjh\n"
    "Meeting with the team about the roadmap\nCall Anna tomorrow morning\n"
    "Zettelkasten Methode ausprobieren\nmmnn oiuz tzrw\n";

// Words that are new to the cache each round: every word reaches the lists, and the
// unknown ones the spell checkers.
void BM_NoiseFilterColdWords(benchmark::State& state) {
    KnownWords known(makeSystemWordSource());
    known.isKnown("warmup");  // loads the lists outside the timing
    known.isKnown("Warmupword");
    long long round = 0, words = 0;
    for (auto _ : state) {
        std::string suffix;
        // Writes the round number in base 26 with the lowest digit first: 1 gives b, 26 gives ab,
        // 27 gives bb. Different rounds never give the same suffix, so no word repeats while known
        // lives.
        for (long long r = ++round; r > 0; r /= 26) suffix += static_cast<char>('a' + r % 26);
        std::string text;
        for (const char* base : {"Haus", "gehen", "Meeting", "roadmap", "Methode", "qwzt", "Zahnarzt", "bread"})
            text += std::string(base) + suffix + " ";
        benchmark::DoNotOptimize(TextQuality::clean(text, {}, known, std::chrono::system_clock::now(), "UTC"));
        // Must equal the number of base words in the list above, or the rate is wrong.
        words += 8;
    }
    state.counters["words/s"] = benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsRate);
}

// A page whose words are all cached already.
void BM_NoiseFilterCachedPage(benchmark::State& state) {
    KnownWords known(makeSystemWordSource());
    // This first pass fills the cache in known, which the timed passes then reuse.
    TextQuality::clean(salad, {}, known, std::chrono::system_clock::now(), "UTC");
    // Counted once, because the text stays the same; multiplied by the iterations it gives the
    // total for the rate.
    long long words = static_cast<long long>(TextQuality::words(salad).size());
    for (auto _ : state)
        benchmark::DoNotOptimize(TextQuality::clean(salad, {}, known, std::chrono::system_clock::now(), "UTC"));
    state.counters["words/s"] = benchmark::Counter(
        static_cast<double>(words * static_cast<long long>(state.iterations())), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_RecognizeUpright)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_PlainTesseractPass)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RecognizeSideways)->Unit(benchmark::kMillisecond)->MinTime(3);
// Loading is repeated a fixed five times instead of until a minimum time is reached.
BENCHMARK(BM_WordListLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SpellCheckerLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NoiseFilterColdWords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoiseFilterCachedPage)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
