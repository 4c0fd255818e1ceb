// Scans of a library that holds one store copy of many notebooks and a few archives; and one
// walk of a 1,000-notebook store beside the floor (cat of every notebook file and find reading
// every ink file's size) and beside reading one notebook whose pages are all current.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "core/ink/LinesWriter.h"
#include "core/library/Library.h"
#include "core/notes/NoteService.h"
#include "core/util/ProcessRunner.h"
#include "mcp/NotebookResources.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Creates missing parent folders first, because opening a file does not. The stream is a
// temporary, so the file is closed before the function returns and can be read or zipped at once.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Writes one folder entry with the id "f", then for each notebook its page files, its metadata and
// a content file listing the pages.
void store(const fs::path& folder, int notebooks, int pages) {
    write(folder / "f.metadata", json{{"type", "CollectionType"}, {"visibleName", "Work"}}.dump());
    for (int n = 0; n < notebooks; ++n) {
        std::string id = "nb" + std::to_string(n);
        json list = json::array();
        for (int p = 0; p < pages; ++p) {
            std::string page = "p" + std::to_string(p);
            // Starting at 1000 keeps the keys equally long, so their text order is the page order:
            // k1002 sorts before k1010, while k2 would sort after k10.
            list.push_back(
                {{"id", page}, {"idx", {{"value", "k" + std::to_string(1000 + p)}}}, {"modified", "1718123456000"}});
            write(folder / id / (page + ".rm"), "ink");
        }
        // Odd-numbered notebooks name the folder "f" as their parent, so the store is split
        // between two parents.
        write(folder / (id + ".metadata"), json{{"visibleName", "Notes " + std::to_string(n)},
                                                {"parent", n % 2 ? "f" : ""},
                                                {"lastModified", "1718123456000"}}
                                               .dump());
        write(folder / (id + ".content"), json{{"cPages", {{"pages", list}}}}.dump());
    }
}

// Builds a library in a fresh temporary directory and removes it again: a store under
// library/Store and zip archives under library/Inbox.
struct Fixture {
    fs::path dir;
    Fixture(int notebooks, int pages, int archives) {
        // mkdtemp replaces the X's in place, so the name has to be a writable array and not a
        // string literal.
        char name[] = "/tmp/tavrin-bench-XXXXXX";
        dir = ::mkdtemp(name);
        store(dir / "library" / "Store", notebooks, pages);
        // The tree to be zipped lies beside the library, not in it, so a scan meets it only inside
        // the archives. Each archive packs this same single notebook.
        fs::path contents = dir / "contents";
        store(contents, 1, pages);
        for (int a = 0; a < archives; ++a) {
            fs::path archive = dir / "library" / "Inbox" / ("Scan " + std::to_string(a) + ".zip");
            fs::create_directories(archive.parent_path());
            // The paths go in as $1 and $2, with "sh" filling $0, so the blank in "Scan 0.zip"
            // cannot split the name. Changing directory first makes the entry names relative to
            // the contents.
            tavrin::ProcessRunner::run("/bin/sh", {"-c", "cd \"$1\" && /usr/bin/zip -q -r \"$2\" .", "sh",
                                                   contents.string(), archive.string()});
        }
    }
    ~Fixture() { fs::remove_all(dir); }
};

// Warm cache: every archive was unpacked before, so a scan only checks their stamps.
void BM_ScanStoreAndArchives(benchmark::State& state) {
    // Each store notebook has 20 pages and there are always 10 archives; only the number of store
    // notebooks varies. The fixture is declared before the library and therefore outlives it.
    Fixture fixture(static_cast<int>(state.range(0)), 20, 10);
    tavrin::Library library(fixture.dir / "library", fixture.dir / "home" / "cache");
    library.scan();
    size_t found = 0;
    for (auto _ : state) found = library.scan().size();
    state.counters["notebooks"] = static_cast<double>(found);
}
BENCHMARK(BM_ScanStoreAndArchives)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A store of 1,000 notebooks x 20 pages, each page a small real ink file already recognised.
struct CurrentStore {
    fs::path home;
    fs::path store() const { return home / "library"; }
    CurrentStore() {
        char name[] = "/tmp/tavrin-bench-XXXXXX";
        home = ::mkdtemp(name);
        // serviceOverStore opens this same index path later, so the entries stored here are what
        // the read benchmarks find.
        tavrin::NoteIndex index(home / "index");
        for (int n = 0; n < 1000; ++n) {
            const std::string id = "nb" + std::to_string(n);
            json list = json::array();
            tavrin::NoteIndex::Pages entries;
            for (int p = 0; p < 20; ++p) {
                // The notebook's id is part of the page id, so page ids are unique across the
                // store, unlike those written by the function store above.
                const std::string page = id + "-p" + std::to_string(p);
                list.push_back({{"id", page},
                                {"idx", {{"value", "k" + std::to_string(1000 + p)}}},
                                {"modified", "1718123456000"}});
                tavrin::Stroke dot;
                // One point at a position that depends on page and notebook, so no two pages hold
                // the same ink.
                dot.points = {{float(100 + p), float(100 + n), 2}};
                const fs::path file = store() / id / (page + ".rm");
                write(file, tavrin::LinesWriter::page(tavrin::PageInk{{dot}}));
                // The fingerprint is taken from the file, so the file must be written first.
                // Changing it afterwards would make the stored entry out of date.
                entries[page] = {tavrin::NoteIndex::fingerprint(file), "written text", 0.0};
            }
            write(store() / (id + ".metadata"), json{{"visibleName", "Notebook " + std::to_string(n)},
                                                     {"parent", ""},
                                                     {"lastModified", "1718123456000"}}
                                                    .dump());
            write(store() / (id + ".content"), json{{"fileType", "notebook"}, {"cPages", {{"pages", list}}}}.dump());
            index.store(entries, id);
        }
    }
    ~CurrentStore() { fs::remove_all(home); }
};

// Builds the 20,000 ink files on first use and shares them between four benchmarks; the directory
// is removed at normal exit. Each benchmark calls it before its timing loop, so the set-up is not
// measured.
const CurrentStore& currentStore() {
    static const CurrentStore store;
    return store;
}

// The floor: every notebook file read and every ink file's size read by the system's tools.
void BM_FloorCatAndFind(benchmark::State& state) {
    const std::string store = currentStore().store().string();
    for (auto _ : state)
        tavrin::ProcessRunner::run("/bin/sh", {"-c",
                                               "cat \"$1\"/*.metadata \"$1\"/*.content >/dev/null && "
                                               "find \"$1\" -name '*.rm' -printf '%s\\n' >/dev/null",
                                               "sh", store});
}
// The work happens in child processes, whose processor time is not counted for this one, so wall
// time is the measure that fits. The benchmarks below use it too, which keeps the figures
// comparable.
BENCHMARK(BM_FloorCatAndFind)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WalkStore(benchmark::State& state) {
    tavrin::Library library(currentStore().store(), currentStore().home / "cache");
    size_t pages = 0;
    for (auto _ : state) {
        // Reset on each run, so the counter holds the pages of one scan and not a running total.
        pages = 0;
        for (const auto& notebook : library.scan()) pages += notebook.pages.size();
    }
    state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_WalkStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// No page is recognised: every one is current, so the recogniser is never called.
struct NoRecognizer : tavrin::HandwritingRecognizer {
    // Throws instead of returning an empty result, so a page wrongly taken for outdated does not
    // pass as a quick recognition.
    tavrin::Recognition recognize(const tavrin::Bitmap&) override { throw std::runtime_error("not called"); }
};

// Opens the library and index that CurrentStore wrote, building them first if need be. Both read
// benchmarks get their service here, each with its own instance.
std::shared_ptr<tavrin::NoteService> serviceOverStore() {
    const fs::path home = currentStore().home;
    return std::make_shared<tavrin::NoteService>(tavrin::Library(home / "library", home / "cache"),
                                                 tavrin::NoteIndex(home / "index"), std::make_shared<NoRecognizer>(),
                                                 nullptr, std::nullopt, false, std::nullopt, nullptr, std::nullopt);
}

// What `tavrin read "Notebook 500"` does after start-up.
void BM_ReadCurrentNotebook(benchmark::State& state) {
    auto service = serviceOverStore();
    service->read("Notebook 500");  // loads the word lists once
    // Finding the notebook by name is part of the measured time, as is reading it.
    for (auto _ : state) benchmark::DoNotOptimize(service->read(service->notebook("Notebook 500")));
}
BENCHMARK(BM_ReadCurrentNotebook)->Unit(benchmark::kMillisecond)->UseRealTime();

// The MCP read_notebook tool call, answered by the server.
void BM_McpReadNotebook(benchmark::State& state) {
    auto server = tavrin::mcp::makeServer(serviceOverStore());
    const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call",)"
                             R"("params":{"name":"read_notebook","arguments":{"notebook":"Notebook 500"}}})";
    // An untimed first call looks for the text that CurrentStore put into the index. Without this
    // check, an error reply would be timed as if it were a very fast read.
    auto first = server->handle(call);
    if (!first || first->find("written text") == std::string::npos) {
        // Marks the benchmark as failed; the return is still needed, since the call itself does
        // not leave the function.
        state.SkipWithError("read_notebook gave no page text");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(server->handle(call));
}
BENCHMARK(BM_McpReadNotebook)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
