#pragma once
// A real Secret Service for tests: gnome-keyring inside its own dbus-run-session, with its
// home in a temporary folder and its login keyring unlocked by a throwaway password. It
// lives until the object is destroyed.
#include "TestSupport.h"

#include <sys/types.h>
#include <string>

namespace tavrin::test {

class Keyring {
public:
    Keyring();
    ~Keyring();
    Keyring(const Keyring&) = delete;
    Keyring& operator=(const Keyring&) = delete;

    // The session bus address to hand to programs (DBUS_SESSION_BUS_ADDRESS).
    const std::string& busAddress() const { return address_; }
    const std::filesystem::path& home() const { return home_.path(); }
    // The items of the keyring that have these attributes, as secret-tool finds them.
    std::string search(const std::string& service, const std::string& account) const;

private:
    TempDir home_;
    pid_t session_ = -1;
    int input_ = -1;  // closing it ends the session
    std::string address_;
};

}  // namespace tavrin::test
