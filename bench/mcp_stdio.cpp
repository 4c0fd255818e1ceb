// Messages per second through a real `tavrin mcp` over its standard input and output, and the
// resident memory of an idle `tavrin mcp`. The program is the built tavrin beside this
// benchmark (../tavrin), or $TAVRIN_PROGRAM. The home folder is a fresh empty one.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

// Handed to posix_spawn, so the child sees the TAVRIN_HOME that the constructor sets.
extern char** environ;

namespace {
namespace fs = std::filesystem;

fs::path tavrinProgram() {
    // The given path is used as it stands, without a check that it exists.
    if (const char* given = std::getenv("TAVRIN_PROGRAM")) return given;
    // Two steps up from the benchmark's own file: /build/bench/mcp_stdio leads to /build/tavrin.
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "tavrin";
}

// One `tavrin mcp` child with pipes to its standard input and from its standard output.
class McpProcess {
public:
    McpProcess() {
        // The process id keeps parallel runs apart. Two objects alive in one process would share
        // the folder, and the first destructor would remove it for both.
        home_ = fs::temp_directory_path() / ("tavrin-bench-" + std::to_string(::getpid()));
        fs::create_directories(home_);
        ::setenv("TAVRIN_HOME", home_.c_str(), 1);
        int in[2], out[2];
        // O_CLOEXEC keeps the original pipe ends out of the child. If it inherited in[1], its
        // standard input would never reach an end, and the destructor's waitpid would not return.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copies made at 0 and 1 do not carry the close-on-exec flag, so these two survive
        // into the program.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        auto program = tavrinProgram().string();
        char* argv[] = {program.data(), const_cast<char*>("mcp"), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start " + program);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // Only the parent's own ends remain open here. With out[1] closed on this side, a read
        // returns 0 once the child has gone.
        input_ = in[1];
        output_ = out[0];
        ::fcntl(input_, F_SETFL, O_NONBLOCK);
        ::fcntl(output_, F_SETFL, O_NONBLOCK);
    }
    ~McpProcess() {
        ::close(input_);
        // The input was closed first, which tells the child to finish; waiting before that would
        // block. The home folder is removed only after the child has exited.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(output_);
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    // Writes `requests` while reading until `replies` line feeds came back.
    void exchange(const std::string& requests, size_t replies) {
        size_t written = 0, seen = 0;
        char buffer[1 << 16];
        while (seen < replies) {
            // Once everything is written the second entry gets descriptor -1, which poll ignores.
            // Otherwise the writable pipe would wake the loop again and again while it waits for
            // replies.
            pollfd fds[2] = {{output_, POLLIN, 0}, {written < requests.size() ? input_ : -1, POLLOUT, 0}};
            ::poll(fds, 2, -1);
            if (fds[1].revents & POLLOUT) {
                // The pipe may take only a part, so written moves on by what was accepted. A
                // failed write leaves it unchanged, and the next round tries again.
                auto n = ::write(input_, requests.data() + written, requests.size() - written);
                if (n > 0) written += size_t(n);
            }
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                // Reading between the writes keeps both sides from blocking on full pipes. A
                // result of 0 means the child closed its output; a negative one counts nothing.
                auto n = ::read(output_, buffer, sizeof buffer);
                if (n == 0) throw std::runtime_error("tavrin mcp ended");
                // One line feed stands for one reply, so the caller must ask for exactly as many
                // replies as its requests produce.
                for (ssize_t i = 0; i < n; ++i) seen += buffer[i] == '\n';
            }
        }
    }

    pid_t pid() const { return pid_; }

private:
    fs::path home_;
    pid_t pid_ = 0;
    int input_ = -1, output_ = -1;
};

// Adds no separator, so the line must bring its own line feed.
std::string repeated(const std::string& line, size_t count) {
    std::string text;
    text.reserve(line.size() * count);
    for (size_t i = 0; i < count; ++i) text += line;
    return text;
}

void messages(benchmark::State& state, const std::string& line) {
    McpProcess mcp;
    const size_t batch = 1000;
    auto requests = repeated(line, batch);
    mcp.exchange(line, 1);  // started and answering
    for (auto _ : state) mcp.exchange(requests, batch);
    // One iteration is a batch of 1000, so the item count is multiplied to give single messages.
    state.SetItemsProcessed(int64_t(state.iterations() * batch));
}

void StdioPing(benchmark::State& state) {
    messages(state, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                    "\n");
}
void StdioToolsList(benchmark::State& state) {
    messages(state, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                    "\n");
}

// VmRSS of an idle `tavrin mcp` that has answered an initialize and a ping.
void IdleResidentMemory(benchmark::State& state) {
    McpProcess mcp;
    mcp.exchange(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","clientInfo":{"name":"bench"}}})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
        "\n",
        2);
    // Gives the process time to settle after its last reply, so that the reading shows it at rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double kilobytes = 0;
    for (auto _ : state) {
        std::ifstream status("/proc/" + std::to_string(mcp.pid()) + "/status");
        std::string line;
        // The text after the six characters of the label is blanks, a number and a unit; stod
        // skips the blanks and stops at the unit. 12288 kB becomes 12 in the counter.
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) kilobytes = std::stod(line.substr(6));
    }
    state.counters["rss_MB"] = kilobytes / 1024;
}

BENCHMARK(StdioPing)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(StdioToolsList)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
// The result is the counter and not the time, so one reading is enough.
BENCHMARK(IdleResidentMemory)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
