// The export of a generated library of 50 notebooks with 500 recognised pages: the first run
// into an empty folder, the second run with nothing changed, and beside it the floor of a run
// that must read every exported file once (sha256sum over them).
#include "core/ink/LinesWriter.h"
#include "core/ink/StrokeText.h"
#include "core/notes/NoteService.h"
#include "core/recognition/HandwritingRecognizer.h"
#include "core/util/ProcessRunner.h"
#include "support/WrittenPages.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

using namespace tavrin;
namespace fs = std::filesystem;

const char* texts[] = {
    "12.3.2024\nTeam meeting notes\nBudget approved for Q2\nAnna: hiring plan by Friday",
    "Einkaufsliste\nMilch und Brot\nKaffee und Butter\nÄpfel für Kuchen",
    "Ideas for the website\nbigger photos\nshorter texts\nask customers first",
    "Montag 5.3.\nHeute war ein guter Tag\nKuchen gebacken\nAbends gelesen",
};

// Every page is already recognised, so a recogniser call means the benchmark is broken.
class NoRecognizer : public HandwritingRecognizer {
public:
    Recognition recognize(const Bitmap&) override { throw std::logic_error("a page was recognised"); }
};

std::string page(int variant, int salt) {
    static const std::vector<std::string> written(std::begin(texts), std::end(texts));
    return bench::writtenPage(written, variant, salt);
}

struct Library {
    fs::path home;
    fs::path folder() const { return home / "export"; }
    // Workers for reading and hashing ink: 0 is one per core, as the programs run.
    std::unique_ptr<NoteService> service(unsigned workers = 0) const {
        NoteService::Options options;
        options.timeZone = "Europe/Berlin";
        options.workers = workers;
        return std::make_unique<NoteService>(tavrin::Library(home / "library", home / "cache"),
                                             NoteIndex(home / "index"), std::make_shared<NoRecognizer>(), nullptr,
                                             folder(), true, std::nullopt, nullptr, std::nullopt, options);
    }
};

// 50 notebooks of 10 pages in 5 folders, changed a day apart; every tenth page a sketch.
Library& library() {
    static Library generated = [] {
        Library out{fs::temp_directory_path() / ("tavrin-bench-export-" + std::to_string(::getpid()))};
        fs::remove_all(out.home);
        const fs::path store = out.home / "library";
        NoteIndex index(out.home / "index");
        for (int f = 0; f < 5; ++f)
            bench::writeFile(
                store / ("folder" + std::to_string(f) + ".metadata"),
                nlohmann::json{{"visibleName", "Area " + std::to_string(f)}, {"type", "CollectionType"}, {"parent", ""}}
                    .dump());
        for (int n = 0; n < 50; ++n) {
            const std::string id = "nb" + std::to_string(n);
            nlohmann::json ids = nlohmann::json::array();
            NoteIndex::Pages entries;
            for (int p = 0; p < 10; ++p) {
                const std::string pageId = id + "-p" + std::to_string(p);
                ids.push_back(pageId);
                const fs::path file = store / id / (pageId + ".rm");
                bench::writeFile(file, page(p + n, n * 10 + p));
                entries[pageId] = {NoteIndex::fingerprint(file), texts[(p + n) % 4], p == 9 ? 0.6 : 0.02};
            }
            bench::writeFile(store / (id + ".metadata"),
                             nlohmann::json{{"visibleName", "Notebook " + std::to_string(n)},
                                            {"parent", "folder" + std::to_string(n % 5)},
                                            {"lastModified", std::to_string(1710000000000 + n * 86400000LL)}}
                                 .dump());
            bench::writeFile(store / (id + ".content"),
                             nlohmann::json{{"fileType", "notebook"}, {"pages", ids}}.dump());
            index.store(entries, id);
        }
        return out;
    }();
    return generated;
}

void report(benchmark::State& state, const ExportReport& last) {
    state.counters["written"] = static_cast<double>(last.written.size());
    state.counters["unchanged"] = static_cast<double>(last.unchanged);
}

void exportFirstRun(benchmark::State& state) {
    auto& lib = library();
    auto service = lib.service();
    ExportReport last;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(lib.folder());
        state.ResumeTiming();
        last = service->exportNotes(lib.folder(), true);
    }
    report(state, last);
}
BENCHMARK(exportFirstRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Arg: workers for the service's reading (0: one per core, as the programs run).
void exportSecondRun(benchmark::State& state) {
    auto& lib = library();
    auto service = lib.service(static_cast<unsigned>(state.range(0)));
    service->exportNotes(lib.folder(), true);
    ExportReport last;
    for (auto _ : state) last = service->exportNotes(lib.folder(), true);
    // Nothing written means no make ran: no page was rendered.
    if (!last.written.empty()) state.SkipWithError("the second run wrote files");
    report(state, last);
}
BENCHMARK(exportSecondRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The service's part of the second run alone, with one worker: reading every notebook, hashing its ink,
// grouping the days and writing the notes' text.
void exportItemsOnly(benchmark::State& state) {
    auto& lib = library();
    auto service = lib.service(1);
    for (auto _ : state) benchmark::DoNotOptimize(service->exportItems(true));
}
BENCHMARK(exportItemsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one sha256sum over every exported file.
void sha256sumExportedFiles(benchmark::State& state) {
    auto& lib = library();
    lib.service()->exportNotes(lib.folder(), true);
    std::vector<std::string> files;
    uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(lib.folder()))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
            files.push_back(entry.path().string());
            bytes += entry.file_size();
        }
    for (auto _ : state) {
        auto result = ProcessRunner::run("/usr/bin/sha256sum", files);
        if (result.status != 0) state.SkipWithError("sha256sum failed");
    }
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(sha256sumExportedFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
