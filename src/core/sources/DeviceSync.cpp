#include "core/sources/DeviceSync.h"

namespace tavrin {
namespace fs = std::filesystem;

DeviceSync::DeviceSync(DeviceLink link, fs::path target, fs::path rsync)
    : link(std::move(link)), target(std::move(target)), rsync(std::move(rsync)) {}

namespace {

// rsync splits its remote-shell command at spaces; single quotes keep each word whole.
std::string remoteShell(const DeviceLink& link) {
    std::vector<std::string> words{link.ssh.string()};
    auto options = link.sshOptions();
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"-o", "BatchMode=yes"});
    std::string command;
    for (const auto& word : words) {
        if (!command.empty()) command += ' ';
        command += "'" + word + "'";
    }
    return command;
}

// rsync reads a bare IPv6 address as host and path; brackets keep it whole.
std::string remoteHost(const std::string& host) {
    return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

}  // namespace

std::vector<std::string> DeviceSync::rsyncArguments() const {
    return {"-a", "-m", "--delete",
            // The tablet's store holds only regular files and folders; a FIFO or device planted
            // there would make the library walk or a reader block.
            "--no-specials", "--no-devices", "-e", remoteShell(link), "--include=*/", "--include=*.metadata",
            "--include=*.content", "--include=*.rm", "--exclude=*",
            "root@" + remoteHost(link.host) + ":" + DeviceLink::storePath, target.string() + "/"};
}

std::string DeviceSync::description() const {
    return "device " + link.host;
}

void DeviceSync::run() {
    fs::create_directories(target);
    link.requireValidHost();
    if (!link.isReachable()) throw DeviceLink::Failure::notReachable(link.host);
    auto copied = DeviceLink::run(rsync, rsyncArguments());
    if (copied.status != 0) throw DeviceLink::Failure::failed(copied.output);
}

}  // namespace tavrin
