/*
 * Sets up and tests key-based SSH login to a tablet by running the ssh and ssh-keygen programs and
 * judging their exit status and output; only the reachability probe opens a socket itself. The key
 * pair has to exist before it can be installed with the password, and the login test reports false
 * until the private key is there. Both kinds of login start from the same option list, so they
 * share one key and one known hosts file. The host is validated before it reaches a probe or an
 * ssh command.
 */
#include "core/sources/DeviceLink.h"

#include "core/util/AtomicFile.h"
#include "core/util/Unicode.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

namespace tavrin {
namespace fs = std::filesystem;

// Equality looks at kind and payload only, so two failures can be compared without regard to the
// message text.
DeviceLink::Failure::Failure(Kind kind, std::string payload, const std::string& message)
    : std::runtime_error(message), kind_(kind), payload_(std::move(payload)) {}

DeviceLink::Failure DeviceLink::Failure::notReachable(const std::string& host) {
    return Failure(Kind::notReachable, host,
                   "The tablet does not answer at " + host +
                       ". Connect it with the USB cable, unlock it, and check that the USB web interface is on "
                       "(Settings \u2192 Storage).");
}

DeviceLink::Failure DeviceLink::Failure::failed(const std::string& detail) {
    return Failure(Kind::failed, detail, "SSH to the tablet failed: " + detail);
}

DeviceLink::Failure DeviceLink::Failure::wrongPassword() {
    return Failure(Kind::wrongPassword, "",
                   "The tablet refused the password. It is under Settings \u2192 Help \u2192 Copyrights and "
                   "licenses, at the end of \u201cGPLv3 Compliance\u201d, and changes with updates.");
}

DeviceLink::Failure DeviceLink::Failure::invalidHost(const std::string& host) {
    return Failure(Kind::invalidHost, host,
                   "The tablet address \u201c" + host + "\u201d is not an IP address or host name.");
}

DeviceLink::DeviceLink(std::string host, fs::path directory, fs::path ssh, fs::path sshKeygen)
    : host(std::move(host)), directory(std::move(directory)), ssh(std::move(ssh)), sshKeygen(std::move(sshKeygen)) {}

ProcessRunner::Result DeviceLink::run(const fs::path& program, const std::vector<std::string>& arguments,
                                      const std::optional<std::string>& input,
                                      const std::map<std::string, std::string>& environment) {
    return ProcessRunner::run(program, arguments, input, environment);
}

namespace {

bool isHostLabel(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool isHostName(std::string_view name) {
    // One final dot is allowed, as in "tablet.local."; with two, the label left between them is
    // empty and the name is refused. The length limit applies after the dot is removed.
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return false;
    size_t start = 0;
    for (;;) {
        size_t dot = name.find('.', start);
        if (!isHostLabel(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
            return false;
        if (dot == std::string_view::npos) return true;
        // After a dot at the very end, the start equals the length; substr then gives an empty
        // label, which is refused. "a..b" fails the same way on its second label.
        start = dot + 1;
    }
}

// Waits up to two seconds for a TCP connection to the port, then drops it unused.
bool portAnswers(const std::string& host, const char* port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port, &hints, &found) != 0 || !found) return false;
    bool answered = false;
    for (addrinfo* entry = found; entry && !answered; entry = entry->ai_next) {
        // Non-blocking, so connect returns at once and poll can limit the wait; a blocking connect
        // would ignore that limit. Close-on-exec keeps the socket out of child processes.
        int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0) {
            answered = true;
        } else if (errno == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            int ready;
            do ready = ::poll(&waiting, 1, 2000);
            while (ready < 0 && errno == EINTR);
            int error = 0;
            socklen_t length = sizeof error;
            // A socket also becomes ready when the connection fails, so readiness alone proves
            // nothing. A refused port gives ready == 1 with SO_ERROR set to ECONNREFUSED, and
            // counts as no answer.
            answered = ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return answered;
}

}  // namespace

bool DeviceLink::isValidHost(const std::string& host) {
    unsigned char buffer[16];
    if (::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1)
        return true;
    return isHostName(host);
}

void DeviceLink::requireValidHost() const {
    if (!isValidHost(host)) throw Failure::invalidHost(host);
}

// Each option and its value are separate arguments, with no shell quoting. ssh keeps the first
// value it gets for an option, so callers can append new options but not override these.
std::vector<std::string> DeviceLink::sshOptions() const {
    return {"-i", privateKey().string(),
            "-o", "UserKnownHostsFile=" + knownHosts().string(),
            "-o", "StrictHostKeyChecking=accept-new",
            "-o", "ConnectTimeout=5",
            "-o", "IdentitiesOnly=yes",
            "-o", "ServerAliveInterval=10",
            "-o", "ServerAliveCountMax=3"};
}

void DeviceLink::ensureKey() const {
    AtomicFile::createFolders(directory, AtomicFile::Access::ownerOnly);
    // The key folder is the program's own: its mode is kept tight even when it was loosened.
    fs::permissions(directory, fs::perms::owner_all);
    // An existing key is kept, because a new one would no longer match what the tablet has
    // authorized. The test also keeps ssh-keygen from asking whether to overwrite the file.
    if (fs::exists(privateKey())) {
        fs::permissions(privateKey(), fs::perms::owner_read | fs::perms::owner_write);
        return;
    }
    auto made = run(sshKeygen, {"-q", "-t", "ed25519", "-N", "", "-C", "tavrin", "-f", privateKey().string()});
    if (made.status != 0) throw Failure::failed(made.output);
}

bool DeviceLink::canLogIn() const {
    try {
        if (!isValidHost(host) || !fs::exists(privateKey())) return false;
        auto arguments = sshOptions();
        // BatchMode makes ssh fail instead of prompting when the key is not accepted. The remote
        // command "true" does nothing and succeeds, so status 0 means that the login worked.
        arguments.insert(arguments.end(), {"-o", "BatchMode=yes", "root@" + host, "true"});
        return run(ssh, arguments).status == 0;
    } catch (...) {
        return false;
    }
}

bool DeviceLink::isReachable() const {
    try {
        return isValidHost(host) && portAnswers(host, "22");
    } catch (...) {
        return false;
    }
}

const std::string& DeviceLink::installCommand() {
    // The umask keeps newly made files private to root. "$(cat)" drops the newline that ends the
    // input, and grep compares the key as a fixed string with whole lines, so characters such as
    // "+" have no special meaning and a second installation adds no duplicate.
    static const std::string command =
        "umask 077; mkdir -p ~/.ssh; touch ~/.ssh/authorized_keys; k=\"$(cat)\"; "
        "grep -qxF \"$k\" ~/.ssh/authorized_keys || echo \"$k\" >> ~/.ssh/authorized_keys";
    return command;
}

void DeviceLink::installKey(const std::string& password, const fs::path& askpass) const {
    requireValidHost();
    std::string key = Unicode::trimmed(AtomicFile::readPlain(publicKey()));
    auto arguments = sshOptions();
    // Key login is switched off so that the password is really put to use even if the key is
    // already installed. A single prompt means a wrong password is tried once per method, not
    // repeatedly.
    arguments.insert(arguments.end(),
                     {"-o", "PubkeyAuthentication=no", "-o", "PreferredAuthentications=password,keyboard-interactive",
                      "-o", "NumberOfPasswordPrompts=1", "root@" + host, installCommand()});
    // "force" makes ssh call the helper even when a terminal is present. The password goes through
    // the environment, which leaves standard input free for the key.
    std::map<std::string, std::string> environment{{"SSH_ASKPASS", askpass.string()},
                                                   {"SSH_ASKPASS_REQUIRE", "force"},
                                                   {"DISPLAY", ":0"},
                                                   {secretVariable, password}};
    auto result = run(ssh, arguments, key + "\n", environment);
    if (result.status == 0) return;
    const std::string& output = result.output;
    if (output.find("Permission denied") != std::string::npos) throw Failure::wrongPassword();
    // These are fragments of ssh's English messages, such as "Connection timed out" or "No route
    // to host". Output that matches none of them is passed on whole as a general failure.
    for (const char* sign : {"timed out", "No route", "refused"})
        if (output.find(sign) != std::string::npos) throw Failure::notReachable(host);
    throw Failure::failed(output);
}

}  // namespace tavrin
