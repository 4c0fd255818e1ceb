// Parse throughput over the shared sample pages, and render times of a written page.
#include "core/ink/LinesFile.h"
#include "core/ink/StrokeText.h"
#include "core/render/PageRenderer.h"
#include "core/util/AtomicFile.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tavrin;

// Reads the files on the first call and keeps them in memory for later ones. Files that LinesFile
// rejects are left out here, so parseCorpus can parse each entry without handling ParseError.
const std::vector<std::string>& corpus() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> result;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::filesystem::path(TAVRIN_TESTDATA_DIR) / "ink")) {
            if (!entry.is_regular_file() || entry.path().extension() != ".rm") continue;
            std::string bytes = AtomicFile::readPlain(entry.path());
            try {
                LinesFile::parse(bytes);
                result.push_back(std::move(bytes));
            } catch (const LinesFile::ParseError&) {
            }
        }
        return result;
    }();
    return files;
}

void parseCorpus(benchmark::State& state) {
    // Both totals grow over all iterations, as the library expects: it divides them by the elapsed
    // time to give bytes and points per second.
    int64_t bytes = 0, points = 0;
    for (auto _ : state) {
        for (const auto& file : corpus()) {
            const PageInk ink = LinesFile::parse(file);
            for (const auto& stroke : ink.strokes) points += static_cast<int64_t>(stroke.points.size());
            bytes += static_cast<int64_t>(file.size());
            benchmark::DoNotOptimize(ink);
        }
    }
    state.SetBytesProcessed(bytes);
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
}
BENCHMARK(parseCorpus)->Unit(benchmark::kMillisecond);

// Arg 0: a written page from the tablet (6240 points); arg 1: a dense page of 24 lines of set
// text (30912 points); arg 2: a typical written page as the example library holds them, six
// short lines in ballpoint.
const PageInk& writtenPage(int64_t which) {
    // The first call builds all three pages, whichever is asked for, and they live until the
    // program exits. Callers fetch their page before the timing loop, so loading and text layout
    // stay out of the measurement.
    static const PageInk tablet = LinesFile::parse(AtomicFile::readPlain(
        std::filesystem::path(TAVRIN_TESTDATA_DIR) / "ink/remarkable-lines/tests/fixtures/test_v5_advent_of_code.rm"));
    static const PageInk dense = [] {
        std::string text;
        for (int line = 0; line < 24; ++line) text += "Meeting notes: budget, hiring, Dienstag 14 Uhr\n";
        return PageInk{StrokeText::strokes(text, 80, 140, {.fontSize = 44, .lineHeight = 1.6})};
    }();
    static const PageInk typical = PageInk{
        StrokeText::strokes("Meeting with Anna, Tuesday\nBudget for the new hires\nCall the printer about the flyers\n"
                            "Dienstag 14 Uhr: Zettelkasten\nOrder paper and pens\nReview the draft by Friday",
                            120, 220, {.fontSize = 64, .lineHeight = 1.6, .tool = Tool::ballpoint})};
    // Any value other than 0 or 1 selects the typical page.
    return which == 0 ? tablet : which == 1 ? dense : typical;
}

// page, monochrome
void renderBitmap(benchmark::State& state) {
    // The first argument picks the page; a second argument other than 0 asks for monochrome.
    const PageInk& page = writtenPage(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(PageRenderer::render(page, 1, state.range(1) != 0));
    // Counted once after the loop, so it describes the page and does not grow with the iterations.
    size_t points = 0;
    for (const auto& stroke : page.strokes) points += stroke.points.size();
    state.counters["points"] = static_cast<double>(points);
}
// The tablet page runs in both modes, the dense one in monochrome only and the typical one in
// colour only.
BENCHMARK(renderBitmap)->Args({0, 1})->Args({0, 0})->Args({1, 1})->Args({2, 0})->Unit(benchmark::kMillisecond);

// page: the PNG encoding alone, of the page drawn in colour at scale 1
void encodePNG(benchmark::State& state) {
    // Drawn once ahead of the loop, so that only the encoder is timed.
    const Bitmap bitmap = PageRenderer::render(writtenPage(state.range(0)), 1, false);
    size_t size = 0;
    // Each run overwrites the size, so the counter reports the bytes of one image, not a sum.
    for (auto _ : state) size = PageRenderer::encodePNG(bitmap).size();
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(encodePNG)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// page, scale
void renderPNG(benchmark::State& state) {
    // Unlike encodePNG, this times the whole way from strokes to PNG bytes. The second argument is
    // the scale, and the image is in colour.
    const PageInk& page = writtenPage(state.range(0));
    size_t size = 0;
    for (auto _ : state) size = PageRenderer::png(page, static_cast<double>(state.range(1)), false).size();
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(renderPNG)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2})->Args({2, 1})->Args({2, 2})->Unit(
    benchmark::kMillisecond);

// Times a PDF document made of a single page; the counter gives the size of the last one produced.
void renderPDF(benchmark::State& state) {
    const PageInk& page = writtenPage(state.range(0));
    size_t size = 0;
    for (auto _ : state) size = PageRenderer::pdf({page}).size();
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(renderPDF)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which reads the benchmark flags and runs what was registered above. A program can
// have only one, so this file cannot be linked with another that uses the macro.
BENCHMARK_MAIN();
