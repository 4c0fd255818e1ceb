#pragma once
// The reMarkable cloud as notebook source, through the user's own `rmapi` tool: pairing
// with a one-time code, and a mirror of the whole cloud into the library folder.
#include "core/sources/LibrarySync.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin {

struct CloudSync : LibrarySync {
    // The tool ended with a status other than 0 (or paired without leaving a token).
    class Failure : public std::runtime_error {
    public:
        explicit Failure(std::string output);
        const std::string& output() const { return output_; }
        bool operator==(const Failure& other) const { return output_ == other.output_; }

    private:
        std::string output_;
    };

    class PairingError : public std::runtime_error {
    public:
        enum class Kind { codeFormat, notPaired };
        explicit PairingError(Kind kind);
        Kind kind() const { return kind_; }
        bool operator==(const PairingError& other) const { return kind_ == other.kind_; }

    private:
        Kind kind_;
    };

    // The mirror deletes what it did not download, so it runs only in a folder of its own.
    class FolderRefused : public std::runtime_error {
    public:
        explicit FolderRefused(const std::filesystem::path& folder, bool homeOrAbove);
        const std::filesystem::path& folder() const { return folder_; }

    private:
        std::filesystem::path folder_;
    };

    // The file that marks a folder as the cloud mirror's own.
    static constexpr const char* markerName = ".tavrin-mirror";

    std::filesystem::path rmapi;
    std::filesystem::path target;  // the folder that receives the mirror

    CloudSync(std::filesystem::path rmapi, std::filesystem::path target);
    bool operator==(const CloudSync& other) const { return rmapi == other.rmapi && target == other.target; }

    // Where the tool is looked for, in order: the configured path as given (no "~"
    // expansion), then ~/.local/bin, /usr/local/bin, /usr/bin and ~/go/bin.
    static std::vector<std::filesystem::path> rmapiCandidates(const std::optional<std::string>& configured);
    // The first candidate that is an executable file.
    static std::optional<std::filesystem::path> locateRmapi(const std::vector<std::filesystem::path>& candidates);
    static std::optional<std::filesystem::path> locateRmapi(const std::optional<std::string>& configured);

    // The tool's token file: $RMAPI_CONFIG when set, else ~/.rmapi when it exists, else
    // rmapi/rmapi.conf in $XDG_CONFIG_HOME (or ~/.config). Computed afresh on every call.
    static std::filesystem::path tokenFile();
    // True when the token file can be read and is not empty.
    static bool isPaired();

    // Pairs the tool with a one-time code of exactly 8 ASCII letters or digits (white
    // space around it is ignored). Throws PairingError::codeFormat before anything runs,
    // Failure, or std::system_error when the tool cannot be started.
    void pair(const std::string& code) const;

    // Mirrors the cloud into `target`. Throws PairingError::notPaired, FolderRefused,
    // filesystem_error, std::system_error, or Failure with the tool's output.
    void run() override;
    // "cloud".
    std::string description() const override { return "cloud"; }

    // Refuses the home folder and its parents, and a non-empty folder without the marker;
    // creates and marks a new or empty folder.
    void prepareTarget() const;
};

}  // namespace tavrin
