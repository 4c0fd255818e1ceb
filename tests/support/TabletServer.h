#pragma once
// A stand-in tablet for the tests: a real sshd on 127.0.0.1 port 22 inside a private
// network and mount namespace that this test process makes for itself. In there the
// login name "root" belongs to a throwaway user (uid 4242) with a password, whose home
// is a temporary folder, and a forced command maps the tablet's store path to a
// fixture store. Nothing outside the namespace sees the server or the changed accounts.
#include <filesystem>
#include <string>

namespace tavrin::test {

class TabletServer {
public:
    static constexpr const char* password = "correct horse 7";

    // Starts the server once per process. Returns the empty text when it runs, else why
    // it cannot (the test then skips).
    static std::string start();

    static const std::filesystem::path& base();     // world-readable scratch folder
    static std::filesystem::path store();           // what the tablet's store path shows
    static std::filesystem::path tabletHome();      // the tablet user's home
    static std::filesystem::path authorizedKeys();  // tabletHome()/.ssh/authorized_keys
    static std::filesystem::path askpass();         // helper that prints $TAVRIN_ASKPASS_SECRET

    // Lets the key with this public-key line log in (replacing all others).
    static void authorize(const std::string& publicKeyLine);
    static void revokeAll();
    // After fallAsleep, the next connection freezes once logged in; wakeUp ends the frozen
    // server process.
    static void fallAsleep();
    static void wakeUp();
    // Owns a path (recursively) by the tablet user, so the server side can use it.
    static void giveToTablet(const std::filesystem::path& path);
};

}  // namespace tavrin::test
