// The note service on generated libraries: the first recognition of pending pages with one
// worker and with one engine per core, reading a notebook whose pages are all current, and
// searching a library whose pages are all current beside the time sha256sum needs for the
// same ink files.
#include "core/ink/LinesWriter.h"
#include "core/ink/StrokeText.h"
#include "core/notes/NoteService.h"
#include "core/recognition/TesseractRecognizer.h"
#include "core/util/ProcessRunner.h"
#include "support/WrittenPages.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace tavrin;
namespace fs = std::filesystem;

// generate picks the indexed text with p % 4 while the page writer takes the variant modulo the
// number of texts, so the 4 there must follow any change to this list.
const char* lines[] = {
    "Team meeting notes\nBudget approved for Q2\nAnna: hiring plan by Friday\nBen: website draft",
    "Einkaufsliste\nMilch und Brot\nKaffee und Butter\nÄpfel für Kuchen",
    "Ideas for the website\nbigger photos\nshorter texts\nask customers first",
    "Montag im Park\nHeute war ein guter Tag\nKuchen gebacken\nAbends gelesen",
};

std::string writtenPage(int variant, int salt) {
    static const std::vector<std::string> written(std::begin(lines), std::end(lines));
    return bench::writtenPage(written, variant, salt);
}

// The home folder holds library and index, and serviceOver puts its cache there too. inkFiles
// lists the ink files in the order they were written.
struct Generated {
    fs::path home;
    std::vector<fs::path> inkFiles;
};

// A store with `notebooks` notebooks of `pages` written pages each.
Generated generate(const std::string& name, int notebooks, int pages, bool current) {
    Generated out{fs::temp_directory_path() / ("tavrin-bench-" + name + "-" + std::to_string(::getpid())), {}};
    // Clears what an earlier process with the same id may have left, so the counts start from an
    // empty folder.
    fs::remove_all(out.home);
    const fs::path store = out.home / "library";
    NoteIndex index(out.home / "index");
    for (int n = 0; n < notebooks; ++n) {
        const std::string id = "nb" + std::to_string(n);
        nlohmann::json ids = nlohmann::json::array();
        NoteIndex::Pages entries;
        for (int p = 0; p < pages; ++p) {
            const std::string pageId = id + "-p" + std::to_string(p);
            ids.push_back(pageId);
            const fs::path file = store / id / (pageId + ".rm");
            // The salt numbers pages across the whole library: with 100 pages each, page 7 of
            // notebook 3 gets 307. No two pages thus share an ink file's content, though the texts
            // repeat.
            bench::writeFile(file, writtenPage(p, n * pages + p));
            out.inkFiles.push_back(file);
            // The fingerprint is taken from the file on disk, so this has to follow the write. The
            // stored text is the one the page was drawn from, which spares any recognition.
            if (current) entries[pageId] = {NoteIndex::fingerprint(file), lines[p % 4], 0.02};
        }
        bench::writeFile(store / (id + ".metadata"),
                         nlohmann::json{{"visibleName", "Notebook " + std::to_string(n)},
                                        {"parent", ""},
                                        {"lastModified", std::to_string(1700000000000 + n * 1000)}}
                             .dump());
        // The page ids here are also the names of the .rm files in the notebook's folder.
        bench::writeFile(store / (id + ".content"), nlohmann::json{{"fileType", "notebook"}, {"pages", ids}}.dump());
        // Without stored entries the pages count as pending, which is what firstRecognition needs.
        if (current) index.store(entries, id);
    }
    return out;
}

// Serves both as the first recognizer and, passed as a function, as the source of further ones for
// more workers.
std::shared_ptr<HandwritingRecognizer> tesseract() {
    return std::make_shared<TesseractRecognizer>(std::vector<std::string>{"de-DE", "en-US"},
                                                 std::vector<std::string>{});
}

std::unique_ptr<NoteService> serviceOver(const fs::path& home, unsigned workers) {
    NoteService::Options options;
    options.workers = workers;
    options.moreRecognizers = tesseract;
    return std::make_unique<NoteService>(Library(home / "library", home / "cache"), NoteIndex(home / "index"),
                                         tesseract(), nullptr, std::nullopt, false, std::nullopt, nullptr, std::nullopt,
                                         options);
}

// Arg: workers (0: one per core). Engines are started once before timing; every iteration
// starts from an empty page-text cache, so all 64 pages are pending.
void firstRecognition(benchmark::State& state) {
    static const Generated library = generate("recognition", 1, 64, false);
    auto service = serviceOver(library.home, static_cast<unsigned>(state.range(0)));
    // Reads page 1 alone, so the engine starts without the cost of the other 63 pages.
    service->read("Notebook 0", std::vector<int64_t>{1});  // starts the first engine
    if (state.range(0) != 1) {
        // The read above has left a page text behind. Removing the index makes all pages pending
        // again, so the warm-up has enough work for several engines. With one worker there are no
        // others to start.
        fs::remove_all(library.home / "index");
        service->indexAll();  // starts the others
    }
    int64_t recognized = 0;
    for (auto _ : state) {
        // Deleting the index is preparation and is kept out of the measured time.
        state.PauseTiming();
        fs::remove_all(library.home / "index");
        state.ResumeTiming();
        recognized += service->indexAll().recognized;
    }
    // The mean per iteration: two rounds of 64 recognised pages give 128 / 2 = 64. A lower figure
    // shows that a round did not do the full work.
    state.counters["pages"] = static_cast<double>(recognized) / static_cast<double>(state.iterations());
    // Argument 0 is shown as the number of hardware threads instead of 0.
    state.counters["workers"] =
        state.range(0) ? static_cast<double>(state.range(0)) : std::thread::hardware_concurrency();
}
// The engines work on several threads, so wall time is the measure. The count is fixed at two
// iterations.
BENCHMARK(firstRecognition)->Arg(1)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void readCurrentNotebook(benchmark::State& state) {
    // Static, because the library may call this function several times to find its iteration
    // count; the 100 pages are generated only once.
    static const Generated library = generate("read", 1, 100, true);
    auto service = serviceOver(library.home, 0);
    service->read("Notebook 0");  // loads the word lists once
    for (auto _ : state) benchmark::DoNotOptimize(service->read("Notebook 0"));
}
BENCHMARK(readCurrentNotebook)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shared by the search and the sha256sum benchmark, so both times refer to the same 20 * 100 =
// 2000 files.
const Generated& searchLibrary() {
    static const Generated library = generate("search", 20, 100, true);
    return library;
}

void searchCurrentLibrary(benchmark::State& state) {
    auto service = serviceOver(searchLibrary().home, 0);
    int64_t hits = 0;
    // Both words occur in the first of the four texts, which is on every fourth page, 500 in all.
    // The counter shows the hits of the last round.
    for (auto _ : state) hits = static_cast<int64_t>(service->search("budget hiring", 50).hits.size());
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["pages"] = static_cast<double>(searchLibrary().inkFiles.size());
}
BENCHMARK(searchCurrentLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one sha256sum over the same 2000 ink files.
void sha256sumSameFiles(benchmark::State& state) {
    std::vector<std::string> arguments;
    // The paths are collected before the timing starts.
    for (const auto& file : searchLibrary().inkFiles) arguments.push_back(file.string());
    for (auto _ : state) {
        // Starting the process is part of the time, as is reading the files.
        auto result = ProcessRunner::run("/usr/bin/sha256sum", arguments);
        if (result.status != 0) state.SkipWithError("sha256sum failed");
    }
}
BENCHMARK(sha256sumSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
