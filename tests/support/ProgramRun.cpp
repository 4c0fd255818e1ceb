/*
 * Starts the program with pipes in place of its three standard streams and gathers what it prints.
 * Both entry points go through spawn, which hands back the process id and the parent's pipe ends;
 * its caller must close those ends and wait for the process. runTavrin writes the input, then
 * polls output and error until both have ended, and reaps last. runUntil follows standard error
 * alone until a marker, the end of the stream or a deadline, and kills a child whose stream has
 * not ended.
 */
#include "support/ProgramRun.h"

#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tavrin::test::cli {
namespace {

struct Child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
};

Child spawn(const Invocation& invocation) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's ends out of the child, which would otherwise hold in[1]
    // open itself and never see the end of its input. The dup2 copies on 0, 1 and 2 do not carry
    // the flag, so they survive the exec.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (invocation.directory) posix_spawn_file_actions_addchdir_np(&actions, invocation.directory->c_str());

    const std::string program = tavrinProgram().string();
    std::vector<std::string> words{program};
    words.insert(words.end(), invocation.arguments.begin(), invocation.arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must be complete before this loop and
    // outlive the spawn; the same holds for pairs and envp.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> pairs;
    for (const auto& [name, value] : invocation.environment) pairs.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& pair : pairs) envp.push_back(pair.data());
    envp.push_back(nullptr);

    Child child;
    const int failed = posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (invocation.outputClosed) {
        ::close(out[0]);
        // With the only read end gone, the child's writes to standard output fail. The null device
        // takes its place so that runTavrin reads an immediate end there and needs no special
        // case.
        out[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    if (failed) throw std::runtime_error("cannot start " + program);
    child.in = in[1];
    child.out = out[0];
    child.err = err[0];
    return child;
}

void feed(int descriptor, const std::string& input) {
    ::signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    while (done < input.size()) {
        const ssize_t n = ::write(descriptor, input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A child that stops reading early makes the write fail with EPIPE, not kill the tests,
        // because SIGPIPE is ignored; the rest of the input is then dropped.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(descriptor);
}

// Reads one chunk from a ready descriptor; false at its end.
bool drain(int descriptor, std::string& into) {
    char buffer[65536];
    const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
    if (n > 0) into.append(buffer, static_cast<size_t>(n));
    // An interrupted read is not an end: the caller polls and tries again.
    return n > 0 || (n < 0 && errno == EINTR);
}

int waitFor(pid_t pid) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    // An exit with code 3 gives 3; death by a signal gives -1.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

Outcome runTavrin(const Invocation& invocation) {
    Child child = spawn(invocation);
    // Input first: the program reads all of it before it writes much (correct, mcp).
    feed(child.in, invocation.input);
    Outcome outcome;
    pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // A child that exits without further output may raise POLLHUP alone, so that has to
            // lead to a read as well.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (!drain(fds[i].fd, i == 0 ? outcome.out : outcome.err)) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the stream still open can be waited for
                // alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    outcome.status = waitFor(child.pid);
    return outcome;
}

Started runUntil(const Invocation& invocation, const std::string& marker, std::chrono::milliseconds patience,
                 const std::function<void(const std::string& err)>& whileRunning) {
    Child child = spawn(invocation);
    ::close(child.in);
    ::close(child.out);
    Started started;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Searches all the text so far, which finds a marker split over two reads.
    while (started.err.find(marker) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd entry{child.err, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        if (!drain(child.err, started.err)) {
            // The end of standard error is taken as the end of the program, which is then waited
            // for and not killed.
            started.exited = true;
            break;
        }
    }
    started.sawMarker = started.err.find(marker) != std::string::npos;
    if (started.sawMarker && !started.exited && whileRunning) whileRunning(started.err);
    if (!started.exited) ::kill(child.pid, SIGKILL);
    ::close(child.err);
    const int status = waitFor(child.pid);
    if (started.exited) started.status = status;
    return started;
}

}  // namespace tavrin::test::cli
