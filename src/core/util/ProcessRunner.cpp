/*
 * Starts a program with posix_spawn, feeds it input and collects the end of its output. `run` sets
 * up the pipes, environment and signal state, closes its copies of the child's pipe ends after the
 * start, and lets `exchange` move bytes until the output ends. Only then does it wait for the
 * child, which could otherwise block on a full pipe.
 */
#include "core/util/ProcessRunner.h"

#include "core/util/Unicode.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

extern char** environ;

namespace tavrin::ProcessRunner {
namespace {

// Owns both descriptors. A closed end is set to -1, so closing it early and again in the
// destructor does no harm.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// An extra entry PATH drops the inherited PATH and is appended after the entries that stay.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        auto name = text.substr(0, text.find('='));
        if (!extra.count(name)) entries.push_back(std::move(text));
    }
    for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers lead into `texts`, which must stay unchanged until the spawn call returns. The null
// at the end marks where the list stops.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (auto& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

// Writes the input and reads the output at the same time, so neither side can block
// the other on a full pipe. Keeps only the tail of the output.
std::string exchange(Pipe* input, const std::optional<std::string>& bytes, Pipe& output) {
    std::string tail;
    size_t written = 0;
    // poll only promises room for some bytes; a blocking write of a long input could still stall
    // while the child waits for its output to be read.
    if (input) ::fcntl(input->write, F_SETFL, ::fcntl(input->write, F_GETFL) | O_NONBLOCK);
    for (;;) {
        pollfd fds[2];
        nfds_t count = 0;
        fds[count++] = {output.read, POLLIN, 0};
        bool writing = input && input->write >= 0;
        if (writing) fds[count++] = {input->write, POLLOUT, 0};
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // fds[1] is filled only while input is left to write, hence the test of `writing` first.
        if (writing && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(input->write, bytes->data() + written, bytes->size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            // Closing tells the child that its input has ended. An empty input gets here on the
            // first round; if the child stopped reading, the write fails and only the output is
            // read from then on.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == bytes->size()) input->closeWrite();
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[8192];
            ssize_t n = ::read(output.read, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // A read of 0 means that no process holds the write end any more, including processes
            // the child itself started.
            if (n <= 0) break;
            tail.append(buffer, static_cast<size_t>(n));
            // Trimming only above 8000 bytes avoids moving the tail on each read: 7000 held plus
            // 1500 new makes 8500, cut to the last 2000.
            if (tail.size() > 4 * keptBytes) tail.erase(0, tail.size() - keptBytes);
        }
    }
    if (input) input->closeWrite();
    return tail;
}

}  // namespace

// The limit counts raw bytes before decoding, not the length of the resulting text.
std::string lastBytesAsText(const std::string& output) {
    if (output.size() <= keptBytes) return Unicode::sanitized(output);
    return Unicode::sanitized(std::string_view(output).substr(output.size() - keptBytes));
}

Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
           const std::optional<std::string>& input, const std::map<std::string, std::string>& extraEnvironment,
           const std::optional<std::filesystem::path>& workingFolder) {
    // A child that closes its input early must not end this process with SIGPIPE.
    static const bool ignoringSigpipe = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignoringSigpipe;

    Pipe output;
    std::optional<Pipe> inputPipe;
    if (input) inputPipe.emplace();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputPipe)
        posix_spawn_file_actions_adddup2(&actions, inputPipe->read, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 do not inherit close-on-exec, so they survive into the program while
    // the original descriptors close.
    posix_spawn_file_actions_adddup2(&actions, output.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.write, STDERR_FILENO);
    if (workingFolder) posix_spawn_file_actions_addchdir_np(&actions, workingFolder->c_str());

    // The child starts with default signal handling, whatever this process ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    // An empty mask keeps signals blocked in the calling thread from staying blocked in the child.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto environment = mergedEnvironment(extraEnvironment);
    auto argvPointers = pointers(argv);
    auto environmentPointers = pointers(environment);

    pid_t child = -1;
    // posix_spawn does not search PATH, and it returns the error number instead of setting errno.
    // A relative program path is resolved after the change to `workingFolder`.
    int error =
        ::posix_spawn(&child, program.c_str(), &actions, &attributes, argvPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start " + program.string());

    // Every descriptor of ours is close-on-exec, so the child holds only its three.
    output.closeWrite();
    // With our read end gone, writing after the child closes its input fails instead of filling a
    // pipe nobody reads. Likewise, the output would never end while we held its write end.
    if (inputPipe) inputPipe->closeRead();
    std::string tail = exchange(inputPipe ? &*inputPipe : nullptr, input, output);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    Result result;
    // Exit code 3 gives 3; a child killed by signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : status;
    result.output = lastBytesAsText(tail);
    return result;
}

}  // namespace tavrin::ProcessRunner
