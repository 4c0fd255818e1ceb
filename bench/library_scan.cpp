// Scans of a library that holds one store copy of many notebooks and a few archives.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "core/library/Library.h"
#include "core/util/ProcessRunner.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void store(const fs::path& folder, int notebooks, int pages) {
    write(folder / "f.metadata", json{{"type", "CollectionType"}, {"visibleName", "Work"}}.dump());
    for (int n = 0; n < notebooks; ++n) {
        std::string id = "nb" + std::to_string(n);
        json list = json::array();
        for (int p = 0; p < pages; ++p) {
            std::string page = "p" + std::to_string(p);
            list.push_back({{"id", page}, {"idx", {{"value", "k" + std::to_string(1000 + p)}}}, {"modified", "1718123456000"}});
            write(folder / id / (page + ".rm"), "ink");
        }
        write(folder / (id + ".metadata"),
              json{{"visibleName", "Notes " + std::to_string(n)}, {"parent", n % 2 ? "f" : ""}, {"lastModified", "1718123456000"}}.dump());
        write(folder / (id + ".content"), json{{"cPages", {{"pages", list}}}}.dump());
    }
}

struct Fixture {
    fs::path dir;
    Fixture(int notebooks, int pages, int archives) {
        char name[] = "/tmp/tavrin-bench-XXXXXX";
        dir = ::mkdtemp(name);
        store(dir / "library" / "Store", notebooks, pages);
        fs::path contents = dir / "contents";
        store(contents, 1, pages);
        for (int a = 0; a < archives; ++a) {
            fs::path archive = dir / "library" / "Inbox" / ("Scan " + std::to_string(a) + ".zip");
            fs::create_directories(archive.parent_path());
            tavrin::ProcessRunner::run("/bin/sh", {"-c", "cd \"$1\" && /usr/bin/zip -q -r \"$2\" .", "sh",
                                                   contents.string(), archive.string()});
        }
    }
    ~Fixture() { fs::remove_all(dir); }
};

// Warm cache: every archive was unpacked before, so a scan only checks their stamps.
void BM_ScanStoreAndArchives(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)), 20, 10);
    tavrin::Library library(fixture.dir / "library", fixture.dir / "home" / "cache");
    library.scan();
    size_t found = 0;
    for (auto _ : state) found = library.scan().size();
    state.counters["notebooks"] = static_cast<double>(found);
}
BENCHMARK(BM_ScanStoreAndArchives)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
