// Whole-process time of `tavrin list` and `tavrin status` on a generated library of 100
// notebooks whose pages are all recognised for their current ink (each page about 34 KB of
// ink, which status must hash). The program is the built
// tavrin beside this benchmark (../tavrin), or $TAVRIN_PROGRAM.
#include <benchmark/benchmark.h>

#include "core/index/NoteIndex.h"
#include "core/ink/LinesWriter.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

extern char** environ;

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

constexpr int notebooks = 100;

fs::path tavrinProgram() {
    if (const char* given = std::getenv("TAVRIN_PROGRAM")) return given;
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "tavrin";
}

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A page of handwriting-sized ink: 40 wavy strokes of 60 points each (about 34 KB).
std::string pageInk(int seed) {
    tavrin::PageInk ink;
    for (int s = 0; s < 40; ++s) {
        tavrin::Stroke stroke;
        for (int p = 0; p < 60; ++p)
            stroke.points.push_back(
                {static_cast<float>(100 + p * 20), static_cast<float>(150 + s * 40 + 8 * std::sin(p + seed)), 2});
        ink.strokes.push_back(stroke);
    }
    return tavrin::LinesWriter::page(ink);
}

struct Library {
    fs::path dir;
    explicit Library(int pagesPerNotebook) {
        char name[] = "/tmp/tavrin-bench-cli-XXXXXX";
        dir = ::mkdtemp(name);
        const fs::path store = dir / "library", home = dir / "home";
        write(home / "config.json", json{{"libraryPath", store.string()}}.dump());
        write(store / "work.metadata",
              json{{"visibleName", "Work"}, {"type", "CollectionType"}, {"parent", ""}}.dump());
        for (int n = 0; n < notebooks; ++n) {
            const std::string id = "notebook-" + std::to_string(n);
            json pages = json::array();
            tavrin::NoteIndex::Pages entries;
            for (int p = 0; p < pagesPerNotebook; ++p) {
                const std::string page = id + "-page-" + std::to_string(p);
                pages.push_back(page);
                const fs::path file = store / id / (page + ".rm");
                write(file, pageInk(n * 100 + p));
                entries[page] = {tavrin::NoteIndex::fingerprint(file), "Notes of page " + std::to_string(p), 0.0};
            }
            write(store / (id + ".metadata"), json{{"visibleName", "Notes " + std::to_string(n)},
                                                   {"type", "DocumentType"},
                                                   {"parent", n % 2 ? "work" : ""},
                                                   {"lastModified", "1718123456000"}}
                                                  .dump());
            write(store / (id + ".content"), json{{"fileType", "notebook"}, {"pages", pages}}.dump());
            tavrin::NoteIndex(home / "index").store(entries, id);
        }
    }
    // TAVRIN_BENCH_KEEP leaves the library in place for runs by hand.
    ~Library() {
        if (!std::getenv("TAVRIN_BENCH_KEEP")) fs::remove_all(dir);
    }
};

// Runs the program once with its output discarded; the exit status. Adds the child's CPU time
// (user and system) to `cpuSeconds`.
int runOnce(const std::string& program, const std::string& command, char** environment, double& cpuSeconds) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string word = command;
    char* argv[] = {const_cast<char*>(program.c_str()), word.data(), nullptr};
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environment) == 0) {
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        cpuSeconds += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

void wholeProcess(benchmark::State& state, const std::string& command) {
    static std::map<int, std::unique_ptr<Library>> libraries;
    const int pages = static_cast<int>(state.range(0));
    if (!libraries[pages]) libraries[pages] = std::make_unique<Library>(pages);
    const Library& library = *libraries[pages];
    const std::string program = tavrinProgram().string();
    std::string home = "TAVRIN_HOME=" + (library.dir / "home").string(), user = "HOME=" + library.dir.string();
    std::string path = "PATH=/usr/bin:/bin";
    char* environment[] = {home.data(), user.data(), path.data(), nullptr};
    double cpuSeconds = 0;
    if (runOnce(program, command, environment, cpuSeconds) != 0) state.SkipWithError("the command failed");
    cpuSeconds = 0;
    for (auto _ : state) benchmark::DoNotOptimize(runOnce(program, command, environment, cpuSeconds));
    // The program's own CPU time per run, which other load on the machine inflates less.
    state.counters["child_cpu_ms"] = benchmark::Counter(cpuSeconds * 1000 / static_cast<double>(state.iterations()));
}

// The floor: starting the program, loading the settings and printing the usage text.
void BM_Help(benchmark::State& state) {
    wholeProcess(state, "help");
}
void BM_List(benchmark::State& state) {
    wholeProcess(state, "list");
}
void BM_Status(benchmark::State& state) {
    wholeProcess(state, "status");
}
// The argument is the number of pages per notebook.
BENCHMARK(BM_Help)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_List)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Status)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
