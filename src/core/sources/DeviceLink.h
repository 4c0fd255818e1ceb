#pragma once
// The link to one tablet over its USB network: the program's own SSH key pair, the
// reachability probe, the key login test and the key installation with the root password.
#include "core/util/ProcessRunner.h"

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin {

struct DeviceLink {
    // The tablet's address on its USB network.
    static constexpr const char* usbHost = "10.11.99.1";
    // The environment variable that carries the password to the password helper.
    static constexpr const char* secretVariable = "TAVRIN_ASKPASS_SECRET";
    // The system's SSH client and key generator.
    static constexpr const char* systemSsh = "/usr/bin/ssh";
    static constexpr const char* systemSshKeygen = "/usr/bin/ssh-keygen";
    // Where the tablet keeps its document store.
    static constexpr const char* storePath = "/home/root/.local/share/remarkable/xochitl/";

    class Failure : public std::runtime_error {
    public:
        enum class Kind { notReachable, failed, wrongPassword, invalidHost };

        static Failure notReachable(const std::string& host);
        static Failure failed(const std::string& detail);
        static Failure wrongPassword();
        static Failure invalidHost(const std::string& host);

        Kind kind() const { return kind_; }
        // The host of notReachable and invalidHost, the detail of failed, empty otherwise.
        const std::string& payload() const { return payload_; }
        bool operator==(const Failure& other) const { return kind_ == other.kind_ && payload_ == other.payload_; }

    private:
        Failure(Kind kind, std::string payload, const std::string& message);
        Kind kind_;
        std::string payload_;
    };

    std::string host;
    std::filesystem::path directory;  // the program's SSH folder: key pair and known hosts
    std::filesystem::path ssh = systemSsh;
    std::filesystem::path sshKeygen = systemSshKeygen;

    DeviceLink(std::string host, std::filesystem::path directory, std::filesystem::path ssh = systemSsh,
               std::filesystem::path sshKeygen = systemSshKeygen);
    bool operator==(const DeviceLink&) const = default;

    // Starts `program` with an argument list, never through a shell; see ProcessRunner.
    static ProcessRunner::Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                     const std::optional<std::string>& input = std::nullopt,
                                     const std::map<std::string, std::string>& environment = {});

    // True for an IPv4 or IPv6 address or a host name (letters, digits and inner hyphens
    // in dot-separated labels); nothing else ever reaches a command line.
    static bool isValidHost(const std::string& host);

    std::filesystem::path privateKey() const { return directory / "id_ed25519"; }
    std::filesystem::path publicKey() const { return directory / "id_ed25519.pub"; }
    std::filesystem::path knownHosts() const { return directory / "known_hosts"; }

    // The options of every ssh connection: own key and known hosts, new host keys accepted
    // once, 5 s connect time-out, no other keys, and a dead connection ends within a minute.
    std::vector<std::string> sshOptions() const;

    // Makes the key folder (0700) and, when missing, an ed25519 key pair without pass
    // phrase; an existing private key is set to 0600. Throws filesystem_error,
    // std::system_error or Failure::failed.
    void ensureKey() const;

    // True when the key logs in to the tablet; never asks for a password, never throws.
    bool canLogIn() const;

    // True when the tablet's SSH port accepts a connection within 2 seconds; never throws.
    bool isReachable() const;

    // Appends the public key to root's authorized keys on the tablet unless it is there,
    // logging in with `password`, which ssh asks of the helper program `askpass`.
    // Throws Failure (wrongPassword, notReachable, failed, invalidHost), filesystem_error
    // or std::system_error.
    void installKey(const std::string& password, const std::filesystem::path& askpass) const;

    // The shell line the tablet runs to add the key it reads on standard input.
    static const std::string& installCommand();

    // Throws Failure::invalidHost unless the host is valid.
    void requireValidHost() const;
};

}  // namespace tavrin
