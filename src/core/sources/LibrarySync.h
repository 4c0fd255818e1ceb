#pragma once
// A notebook source: brings the library folder up to date from where the notebooks live.
#include <string>

namespace tavrin {

class LibrarySync {
public:
    virtual ~LibrarySync() = default;

    // Blocks until the library folder holds the source's current notebooks; throws the
    // source's own error when it cannot.
    virtual void run() = 0;

    // How the status names the source: "device <host>", "cloud", or "none" for any other.
    virtual std::string description() const { return "none"; }
};

}  // namespace tavrin
