/*
 * Gives the test process a private network and mount view and runs a real sshd in it, where the
 * login root is an ordinary user. startOnce makes the namespaces first, so that port 22 and the
 * mounts stay private, then creates the scratch folder, writes the server files, swaps the account
 * files and forks sshd. The steps report failure as a text, and an empty text means go on. The
 * path methods need the scratch folder, so start has to come before them. Later the tests and the
 * forced command signal each other through the file "asleep".
 */
#include "support/TabletServer.h"

#include "core/util/ProcessRunner.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace tavrin::test {
namespace fs = std::filesystem;

namespace {

// Serves as the group id too, both in the passwd line and in chownTree.
constexpr uid_t tabletUid = 4242;

// Empty until startOnce fills it, then kept until the process exits, when the folder is removed.
std::unique_ptr<TempDir>& scratch() {
    static std::unique_ptr<TempDir> dir;
    return dir;
}

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string bringLoopbackUp() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errnoText("socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string error;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) error = errnoText("SIOCGIFFLAGS lo");
    // The flags were read first so that IFF_UP is added to those already set and does not replace
    // them.
    request.ifr_flags |= IFF_UP;
    if (error.empty() && ::ioctl(fd, SIOCSIFFLAGS, &request) != 0) error = errnoText("SIOCSIFFLAGS lo");
    ::close(fd);
    return error;
}

bool portOpen() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(22);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return open;
}

std::string replacedAccountLines(const fs::path& file, const std::string& rootLine, const std::string& extraLine) {
    std::ifstream in(file);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        // The colon makes the match exact: "root:x:0:0:" is dropped, while a name that merely
        // begins with root is kept.
        if (line.rfind("root:", 0) == 0) continue;
        out << line << "\n";
    }
    out << rootLine << "\n";
    if (!extraLine.empty()) out << extraLine << "\n";
    return out.str();
}

// The target path shows the replacement while the file underneath stays unchanged. This depends on
// startOnce having made the mounts private.
std::string bindOver(const fs::path& replacement, const char* target) {
    if (::mount(replacement.c_str(), target, nullptr, MS_BIND, nullptr) != 0)
        return errnoText(std::string("bind mount over ") + target);
    return "";
}

// Changes links themselves and never their targets, so a link inside the tree cannot pass
// ownership to something outside it.
void chownTree(const fs::path& path, uid_t uid) {
    ::lchown(path.c_str(), uid, uid);
    if (fs::is_directory(path) && !fs::is_symlink(path))
        for (const auto& entry : fs::recursive_directory_iterator(path)) ::lchown(entry.path().c_str(), uid, uid);
}

// Builds both account files from the real ones before either is covered. The name root then means
// uid 4242, while uid 0 is called superuser.
std::string setUpAccounts(const fs::path& base) {
    auto hash = ProcessRunner::run("/usr/bin/openssl", {"passwd", "-6", "-salt", "tavrintest", TabletServer::password});
    if (hash.status != 0) return "openssl passwd failed: " + hash.output;
    // The output ends in a newline, which would split the shadow line in two, so only the first
    // line is kept.
    std::string hashed = hash.output.substr(0, hash.output.find('\n'));
    fs::create_directories(base / "etc");
    // The client side runs as uid 0 under another name, with a home of its own.
    writeFile(base / "etc/passwd",
              replacedAccountLines("/etc/passwd",
                                   "root:x:" + std::to_string(tabletUid) + ":" + std::to_string(tabletUid) +
                                       "::" + TabletServer::tabletHome().string() + ":/bin/sh",
                                   "superuser:x:0:0::" + (base / "client-home").string() + ":/bin/sh"));
    // The "*" matches no password, so superuser has no password login.
    writeFile(base / "etc/shadow", replacedAccountLines("/etc/shadow", "root:" + hashed + ":19000:0:99999:7:::",
                                                        "superuser:*:19000:0:99999:7:::"));
    ::chmod((base / "etc/shadow").c_str(), 0600);
    fs::create_directories(base / "client-home");
    fs::create_directories(TabletServer::tabletHome());
    chownTree(TabletServer::tabletHome(), tabletUid);
    if (auto error = bindOver(base / "etc/passwd", "/etc/passwd"); !error.empty()) return error;
    return bindOver(base / "etc/shadow", "/etc/shadow");
}

std::string writeServerFiles(const fs::path& base) {
    fs::path sshd = base / "sshd";
    fs::create_directories(sshd);
    auto key = ProcessRunner::run("/usr/bin/ssh-keygen",
                                  {"-q", "-t", "ed25519", "-N", "", "-f", (sshd / "host_key").string()});
    if (key.status != 0) return "ssh-keygen failed: " + key.output;
    // While the file "asleep" exists, a new connection freezes the server process that
    // speaks to the client, as a tablet does that goes to sleep, and records its id.
    std::string asleep = (base / "asleep").string();
    // To find the process to freeze, the script climbs from its parent through field 4 of
    // /proc/PID/stat, the parent id, until the name is sshd. It writes the id before it sends
    // STOP, so wakeUp can find the process. Otherwise it runs the client's command with the store
    // path replaced: a path ending in xochitl/a becomes the fixture store's /a. The pattern ends
    // in a slash, so the bare folder name without one is left as it is.
    writeFile(
        sshd / "store-wrapper",
        "#!/bin/sh\n"
        "if [ -e '" +
            asleep +
            "' ]; then\n"
            "  p=$PPID\n"
            "  while [ \"$(cat /proc/$p/comm)\" != sshd ]; do p=$(cut -d' ' -f4 /proc/$p/stat); done\n"
            "  echo $p > '" +
            asleep +
            "'\n"
            "  kill -STOP $p\n"
            "  exit 0\n"
            "fi\n"
            "command=$(printf '%s' \"$SSH_ORIGINAL_COMMAND\" | sed 's#/home/root/.local/share/remarkable/xochitl/#" +
            TabletServer::store().string() +
            "/#g')\n"
            "exec /bin/sh -c \"$command\"\n");
    ::chmod((sshd / "store-wrapper").c_str(), 0755);
    writeFile(sshd / "sshd_config",
              "Port 22\n"
              "ListenAddress 127.0.0.1\n"
              "HostKey " +
                  (sshd / "host_key").string() +
                  "\n"
                  "PidFile " +
                  (sshd / "sshd.pid").string() +
                  "\n"
                  "StrictModes no\n"
                  "UsePAM no\n"
                  "PermitRootLogin prohibit-password\n"
                  "PasswordAuthentication yes\n"
                  "KbdInteractiveAuthentication no\n"
                  "PubkeyAuthentication yes\n"
                  "AuthorizedKeysFile .ssh/authorized_keys\n"
                  "ForceCommand " +
                  (sshd / "store-wrapper").string() + "\n");
    writeFile(base / "askpass", "#!/bin/sh\nprintf '%s\\n' \"$TAVRIN_ASKPASS_SECRET\"\n");
    ::chmod((base / "askpass").c_str(), 0755);
    fs::create_directories(TabletServer::store());
    return "";
}

// The -D option keeps sshd in the foreground, so the forked id stays the server's own and waitpid
// can notice an early end. With -e its messages go to standard error and so into the log, which
// the error texts quote.
std::string startServer(const fs::path& base) {
    fs::create_directories("/run/sshd");
    fs::path log = base / "sshd" / "log";
    pid_t child = ::fork();
    if (child < 0) return errnoText("fork");
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        std::string config = (base / "sshd" / "sshd_config").string();
        ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(), nullptr);
        ::_exit(127);
    }
    // Up to 200 tries with 50 ms between them allow about 10 seconds. A failed exec ends the child
    // with 127 and is noticed here without waiting that long.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (portOpen()) return "";
        int status;
        if (::waitpid(child, &status, WNOHANG) == child) return "sshd ended at once: " + readFile(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "sshd did not listen: " + readFile(log);
}

std::string startOnce() {
    if (::geteuid() != 0) return "these tests need root to make a private network namespace for sshd";
    if (!fs::exists("/usr/sbin/sshd")) return "openssh-server is not installed";
    // Applies to the calling thread and to children made later; threads already running would stay
    // in the old namespaces.
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return errnoText("cannot make a private namespace (unshare)");
    // The copied mounts may still be shared with the outside, and without this the binds over the
    // account files could spread there.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errnoText("mount --make-rprivate /");
    if (auto error = bringLoopbackUp(); !error.empty()) return error;
    scratch() = std::make_unique<TempDir>();
    // mkdtemp makes the folder for its owner alone; the wider mode lets uid 4242 reach the home,
    // the store and the wrapper.
    fs::path base = scratch()->path();
    ::chmod(base.c_str(), 0755);
    if (auto error = writeServerFiles(base); !error.empty()) return error;
    if (auto error = setUpAccounts(base); !error.empty()) return error;
    return startServer(base);
}

}  // namespace

std::string TabletServer::start() {
    // The static local runs startOnce a single time and keeps a failure as well, so later calls
    // return the same reason without another try.
    static const std::string reason = startOnce();
    return reason;
}

const fs::path& TabletServer::base() {
    return scratch()->path();
}
fs::path TabletServer::store() {
    return base() / "store";
}
fs::path TabletServer::tabletHome() {
    return base() / "tablet-home";
}
fs::path TabletServer::authorizedKeys() {
    return tabletHome() / ".ssh" / "authorized_keys";
}
fs::path TabletServer::askpass() {
    return base() / "askpass";
}

void TabletServer::authorize(const std::string& publicKeyLine) {
    writeFile(authorizedKeys(), publicKeyLine + "\n");
    // The key file was just written by uid 0, so the whole home is handed back to the tablet user.
    giveToTablet(tabletHome());
}

void TabletServer::fallAsleep() {
    // Empty means that no connection has frozen yet. The open mode set next lets the wrapper,
    // which runs as the tablet user, write its process id here.
    writeFile(base() / "asleep", "");
    ::chmod((base() / "asleep").c_str(), 0666);
}

void TabletServer::wakeUp() {
    // Needs an earlier fallAsleep, since readFile throws when the file is missing.
    std::string pid = readFile(base() / "asleep");
    fs::remove(base() / "asleep");
    // Ids of 1 and below are refused because kill treats 0 and negative numbers as groups of
    // processes. SIGKILL works on a stopped process, where SIGTERM would wait until it is
    // continued.
    if (!pid.empty() && std::stoi(pid) > 1) ::kill(std::stoi(pid), SIGKILL);
}

void TabletServer::revokeAll() {
    fs::remove_all(tabletHome() / ".ssh");
}

void TabletServer::giveToTablet(const fs::path& path) {
    chownTree(path, tabletUid);
}

}  // namespace tavrin::test
