/*
 * Runs a D-Bus session in a child process whose shell script unlocks a keyring daemon, prints the
 * bus address and then waits on its input. The constructor reads that address through one pipe and
 * keeps the write end of the other. Closing that end in the destructor lets the script finish, and
 * the session with it. search() asks the same bus through secret-tool.
 */
#include "Keyring.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace tavrin::test {
namespace {

// The address is printed after the daemon command has returned, so whoever waits for that line
// also waits for the unlocking. The last cat blocks until its input ends, which keeps the session
// alive.
const char* const script = R"(
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf '%s' throwaway-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
echo "$DBUS_SESSION_BUS_ADDRESS"
cat >/dev/null
)";

}  // namespace

Keyring::Keyring() {
    int toChild[2], fromChild[2];
    // Close-on-exec drops the original descriptors in the child, while the copies dup2 makes on 0
    // and 1 survive. Without it the child would itself hold the write end of its input, and cat
    // would never see the end.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const auto home = home_.path().string();
    session_ = ::fork();
    if (session_ == 0) {
        ::setpgid(0, 0);  // one group, so that teardown reaches the bus and the keyring too
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        ::unsetenv("DISPLAY");
        ::execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    char buffer[512];
    std::string line;
    ssize_t got;
    // A read may bring only part of the line, hence the loop. It also ends when the child exits
    // early, for example with 127 when dbus-run-session cannot be started, and the address is then
    // empty.
    while (line.find('\n') == std::string::npos && (got = ::read(fromChild[0], buffer, sizeof buffer)) > 0)
        line.append(buffer, static_cast<size_t>(got));
    ::close(fromChild[0]);
    address_ = line.substr(0, line.find('\n'));
    if (address_.empty()) throw std::runtime_error("no session bus from dbus-run-session");
}

Keyring::~Keyring() {
    ::close(input_);
    int status = 0;
    // waitpid returns 0 while the child still runs, so this waits up to about 5 seconds (500 times
    // 10 ms) for it to leave by itself.
    for (int i = 0; i < 500 && ::waitpid(session_, &status, WNOHANG) == 0; ++i) ::usleep(10000);
    // The keyring daemon leaves when its bus goes; whatever is left of the session is ended.
    ::kill(-session_, SIGTERM);
    // If the loop above already collected the child, waitpid returns -1 here and the blocking wait
    // is skipped.
    if (::waitpid(session_, &status, WNOHANG) == 0) ::waitpid(session_, &status, 0);
}

std::string Keyring::search(const std::string& service, const std::string& account) const {
    const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + address_ + "' secret-tool search --all service '" +
                                service + "' account '" + account + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
        ::pclose(pipe);
    }
    return output;
}

}  // namespace tavrin::test
