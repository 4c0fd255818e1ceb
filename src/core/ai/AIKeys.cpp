/*
 * Finds the credential for an AI engine and keeps user-entered keys in the login keyring through
 * libsecret. resolve asks the sources in a fixed order and stops at the first usable key: the
 * environment map, then the keyring, then for anthropic a token printed by the `ant` tool. Keyring
 * reads go through lookUp, which separates a missing key from a keyring that could not be asked.
 * antToken starts the tool, readUntil collects its output and reap waits for or ends it, both
 * under one deadline. Only store reports failure by throwing AIFailure.
 */
#include "core/ai/AIKeys.h"

#include "core/ai/AIFailure.h"
#include "core/util/Unicode.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

extern char** environ;

#if defined(__SANITIZE_THREAD__)
// GLib, libsecret, D-Bus and Qt are not built for ThreadSanitizer: their own allocators, worker
// threads, futex-based mutexes and event queues synchronise in ways it cannot see. Their
// reports are left out; ours stay. One list for every program, since each links this file.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\nrace:libgio-2.0.so\nrace:libgobject-2.0.so\nrace:libsecret-1.so\n"
           "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\nrace:libQt6Network.so\n"
           "race:libQt6Test.so\nrace:libQt6DBus.so\nrace:libQt6XcbQpa.so\nrace:libxcb.so\nrace:libdbus-1.so\n"
           "called_from_lib:libQt6Core.so\n"
           "mutex:libglib-2.0.so\nmutex:libgio-2.0.so\nmutex:libgobject-2.0.so\nmutex:libsecret-1.so\n"
           "deadlock:libglib-2.0.so\ndeadlock:libgio-2.0.so\ndeadlock:libgobject-2.0.so\ndeadlock:libdbus-1.so\n"
           "mutex:libdbus-1.so\n"
           "called_from_lib:libglib-2.0.so\ncalled_from_lib:libgio-2.0.so\ncalled_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libsecret-1.so\n";
}
#endif

namespace tavrin::AIKeys {
namespace {

namespace fs = std::filesystem;

const SecretSchema* schema() {
    // Matched by the two attributes alone, so an item written by the other program is found.
    static const SecretSchema value = {
        "org.tavrin.Tavrin.AIKey",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &value;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// Keeps two kinds of nothing apart: with neither member set the keyring answered but had no usable
// key; with `problem` set the lookup itself failed.
struct Lookup {
    std::optional<std::string> key;
    std::optional<std::string> problem;  // the keyring could not be asked
};

Lookup lookUp(AIEngine engine) {
    GError* raw = nullptr;
    const std::string service(serviceName), account(engine.rawValue());
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &raw, "service", service.c_str(), "account",
                                                account.c_str(), nullptr);
    Error error(raw);
    Lookup result;
    if (error) result.problem = error->message ? error->message : "unknown error";
    if (!secret) return result;
    std::string text(secret);
    secret_password_free(secret);
    // A stored secret that sanitizing would alter is dropped rather than repaired, since a changed
    // key would no longer be the one that was stored.
    if (Unicode::sanitized(text) == text) result.key = std::move(text);
    return result;
}

// The file type is tested as well because directories usually carry the execute bit too. The
// error_code overload turns a missing path into false instead of an exception.
bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

bool blank(std::string_view key) {
    return Unicode::trimmed(key).empty();
}

// Reads the child's output until it closes the pipe or the deadline passes; false on timeout.
bool readUntil(int fd, std::string& output, std::chrono::steady_clock::time_point deadline) {
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        // Zero is a timeout. A poll error counts as the end of output, and reap then still gives
        // the child until the deadline to exit.
        if (polled <= 0) return polled == 0 ? false : true;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true;
        // Past 1 MiB the output is still read but thrown away, because a child facing a full pipe
        // would block and never exit.
        if (output.size() < (1u << 20)) output.append(buffer, static_cast<size_t>(got));
    }
}

// Waits for the child; after the deadline it is ended, with everything it started.
int reap(pid_t child, bool finished, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    // Entered only when reading ended in time; a timed-out child goes straight to the kill. A
    // closed pipe does not mean the child has exited, so it is polled every 10 ms until the
    // deadline.
    while (finished) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return status;
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) break;
        usleep(10000);
    }
    // The negative number addresses the process group, whose id equals the child's pid because
    // antToken spawns it with group 0. The blocking waitpid that follows collects the child so
    // that no zombie stays behind.
    kill(-child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

}  // namespace

Environment processEnvironment() {
    Environment result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // Splits at the first equals sign, so "A=b=c" gives the value "b=c". An entry without one
        // is skipped, and for a repeated name emplace keeps the first.
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        result.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return result;
}

// Tests code points, not bytes: "À" is encoded as C3 80, and its second byte alone would look like
// a C1 control, while the decoded U+00C0 passes.
bool holdsControlCharacter(std::string_view key) {
    for (char32_t c : Unicode::toUtf32(key))
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) return true;
    return false;
}

// The blank checks only decide whether a source counts; an environment or keyring key is handed on
// untrimmed. The bearer flag follows the engine for those two, while a token from the tool is sent
// as bearer although its engine is anthropic.
std::optional<AICredential> resolve(AIEngine engine, const Environment& environment) {
    const bool bearer = engine == AIEngine::openai;
    if (const auto variable = engine.keyVariable()) {
        const auto found = environment.find(std::string(*variable));
        if (found != environment.end() && !blank(found->second))
            return AICredential{found->second, bearer, "environment " + std::string(*variable)};
    }
    if (auto stored = keychain(engine); stored && !blank(*stored))
        return AICredential{std::move(*stored), bearer, "keychain"};
    if (engine == AIEngine::anthropic) {
        const auto home = environment.find("HOME");
        if (auto token = antToken(antCandidates(home != environment.end() ? home->second : "")))
            return AICredential{std::move(*token), true, "ant sign-in"};
    }
    return std::nullopt;
}

std::optional<std::string> keychain(AIEngine engine) {
    return lookUp(engine).key;
}

std::optional<std::string> keyStoreProblem() {
    // Looks up the engine value `off` merely to make the keyring answer; any key found is ignored
    // and only the error text counts.
    auto result = lookUp(AIEngine::off);
    return result.problem;
}

std::vector<fs::path> antCandidates(const fs::path& home) {
    std::vector<fs::path> result{"/usr/local/bin/ant"};
    if (!home.empty()) {
        result.push_back(home / ".local/bin/ant");
        result.push_back(home / "go/bin/ant");
    }
    return result;
}

std::optional<std::string> antToken() {
    const char* home = std::getenv("HOME");
    return antToken(antCandidates(home ? home : ""));
}

std::optional<std::string> antToken(const std::vector<fs::path>& candidates, std::chrono::milliseconds timeLimit) {
    const fs::path* tool = nullptr;
    for (const auto& candidate : candidates)
        if (isExecutableFile(candidate)) {
            tool = &candidate;
            break;
        }
    if (!tool) return std::nullopt;

    int pipeEnds[2];
    // Close-on-exec keeps both original descriptors out of the child; the dup2 action below gives
    // it the write end as standard output without that flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that ending it also ends whatever it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const std::string path = tool->string();
    const char* arguments[] = {path.c_str(), "auth", "print-credentials", "--access-token", nullptr};
    pid_t child = -1;
    const int started =
        posix_spawn(&child, path.c_str(), &actions, &attributes, const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must drop its copy of the write end, or reading would never see the end of the
    // output even after the child exits.
    close(pipeEnds[1]);
    if (started != 0) {
        close(pipeEnds[0]);
        return std::nullopt;
    }
    // One deadline covers reading and waiting: if the output ends after 14 of the 15 default
    // seconds, reap has about one second left.
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    std::string output;
    const bool finished = readUntil(pipeEnds[0], output, deadline);
    close(pipeEnds[0]);
    const int status = reap(child, finished, deadline);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;

    auto token = Unicode::trimmed(Unicode::sanitized(output));
    if (token.empty()) return std::nullopt;
    // White space left inside the trimmed text is taken as a sign of a message, not a token:
    // "abc\n" yields "abc", but "not signed in" yields nothing.
    for (char32_t c : Unicode::toUtf32(token))
        if (Unicode::isWhiteSpace(c)) return std::nullopt;
    return token;
}

void store(std::string_view key, AIEngine engine) {
    if (holdsControlCharacter(key))
        throw AIFailure::unreadableAnswer(
            "the key holds a line break or another control character; nothing was stored");
    const std::string service(serviceName), account(engine.rawValue()), value(key);
    const std::string label = "Tavrin – " + std::string(engine.title());
    GError* raw = nullptr;
    // Same attributes: the keyring updates the one item in place, so a failure leaves the old key.
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &raw,
                                   "service", service.c_str(), "account", account.c_str(), nullptr);
    Error error(raw);
    if (stored) return;
    if (error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR))
        throw AIFailure::unreadableAnswer("the login keyring cannot be reached (" + std::string(error->message) + ")");
    throw AIFailure::unreadableAnswer("keyring refused the key (" + std::to_string(error ? error->code : -1) + ")");
}

void remove(AIEngine engine) {
    const std::string service(serviceName), account(engine.rawValue());
    GError* raw = nullptr;
    // Every matching item goes; a missing item or an unreachable keyring is not an error here.
    secret_password_clear_sync(schema(), nullptr, &raw, "service", service.c_str(), "account", account.c_str(),
                               nullptr);
    Error error(raw);
}

}  // namespace tavrin::AIKeys
