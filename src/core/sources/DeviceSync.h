#pragma once
// The tablet as notebook source: copies the tablet's document store into the library
// folder with rsync over the program's own SSH link.
#include "core/sources/DeviceLink.h"
#include "core/sources/LibrarySync.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tavrin {

struct DeviceSync : LibrarySync {
    DeviceLink link;
    std::filesystem::path target;  // the library folder that receives the copy
    static constexpr const char* systemRsync = "/usr/bin/rsync";
    std::filesystem::path rsync = systemRsync;

    DeviceSync(DeviceLink link, std::filesystem::path target, std::filesystem::path rsync = systemRsync);
    bool operator==(const DeviceSync& other) const {
        return link == other.link && target == other.target && rsync == other.rsync;
    }

    // rsync's arguments: archive, prune empty folders, delete what the tablet no longer
    // has, ssh in batch mode, and only the ".metadata", ".content" and ".rm" files.
    std::vector<std::string> rsyncArguments() const;

    // Creates `target`, then copies. Throws filesystem_error, std::system_error, or
    // DeviceLink::Failure (invalidHost, notReachable, failed with rsync's output).
    void run() override;
    // "device <host>".
    std::string description() const override;
};

}  // namespace tavrin
