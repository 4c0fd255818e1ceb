// Building the note service from the settings: the only cost that grows with the user's data
// is reading every corrections file and learning the vocabulary from the confirmed texts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/config/Configuration.h"
#include "core/learning/CorrectionStore.h"
#include "core/learning/LearnedVocabulary.h"
#include "core/notes/NoteService.h"

namespace fs = std::filesystem;

namespace {

// N notebooks with 20 confirmed corrections each, of a few lines of ordinary text with one
// word the machine misread.
struct Fixture {
    fs::path dir;
    explicit Fixture(int notebooks) {
        char name[] = "/tmp/tavrin-bench-XXXXXX";
        dir = ::mkdtemp(name);
        ::setenv("TAVRIN_HOME", dir.c_str(), 1);
        tavrin::CorrectionStore store(dir / "corrections");
        for (int n = 0; n < notebooks; ++n) {
            tavrin::CorrectionStore::Pages pages;
            for (int p = 0; p < 20; ++p) {
                const std::string tag = std::to_string(n) + "x" + std::to_string(p);
                pages["p" + std::to_string(p)] = tavrin::Correction{
                    std::string(64, 'a'),
                    "Besprechung mit Anna über das Budget\nNächste Schritte: Angebot prüfen " + tag,
                    "user",
                    std::nullopt,
                    true,
                    "Besprechnug mit Anna über das Budget\nNächste Schritte: Angebot prüfen " + tag,
                    std::chrono::system_clock::time_point(std::chrono::seconds(1718123456 + p * 86400))};
            }
            store.store(pages, "nb" + std::to_string(n));
        }
    }
    ~Fixture() { fs::remove_all(dir); }
};

void BM_MakeService(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    tavrin::Configuration config;
    for (auto _ : state) {
        auto service = config.makeService();
        benchmark::DoNotOptimize(service);
    }
    state.counters["corrections"] = static_cast<double>(state.range(0) * 20);
}
BENCHMARK(BM_MakeService)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// What the first recognised page of a service adds: the learning over what was read.
void BM_LearnVocabulary(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    const tavrin::CorrectionStore store(fixture.dir / "corrections");
    for (auto _ : state) {
        tavrin::LearnedVocabulary vocabulary(store);
        benchmark::DoNotOptimize(vocabulary.words());
    }
    state.counters["corrections"] = static_cast<double>(state.range(0) * 20);
}
BENCHMARK(BM_LearnVocabulary)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
