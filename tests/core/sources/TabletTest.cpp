// Against a real sshd on 127.0.0.1 port 22 in a private network namespace.
#include "core/sources/DeviceLink.h"
#include "core/sources/DeviceSync.h"
#include "support/TabletServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>

namespace tavrin {
namespace {
namespace fs = std::filesystem;
using test::TabletServer;
using test::TempDir;

// The server is started once for the whole suite. start() returns an empty text on success,
// otherwise the reason that the skipped tests show. Each test begins without authorized keys and
// with an empty store, so none depends on what an earlier one left behind.
class Tablet : public ::testing::Test {
protected:
    static void SetUpTestSuite() { reason_ = TabletServer::start(); }

    void SetUp() override {
        // GTEST_SKIP returns from SetUp, and the test body is then not run.
        if (!reason_.empty()) GTEST_SKIP() << "no stand-in tablet: " << reason_;
        TabletServer::revokeAll();
        fs::remove_all(TabletServer::store());
        fs::create_directories(TabletServer::store());
        ::chmod(dir.path().c_str(), 0755);
    }

    // A document as the tablet keeps it, with the files the copy must leave behind.
    void addDocument(const std::string& id) {
        // Only the first three files match the include rules of DeviceSync. "p1-metadata.json"
        // comes close to "*.metadata" but has the wrong ending.
        fs::path store = TabletServer::store();
        test::writeFile(store / (id + ".metadata"), R"({"visibleName":"Notes","type":"DocumentType"})");
        test::writeFile(store / (id + ".content"), R"({"pages":["p1"]})");
        test::writeFile(store / id / "p1.rm", "reMarkable .lines file, version=6");
        test::writeFile(store / (id + ".pagedata"), "Blank");
        test::writeFile(store / (id + ".local"), "{}");
        test::writeFile(store / (id + ".thumbnails") / "p1.png", "png");
        test::writeFile(store / id / "p1-metadata.json", "{}");
    }

    std::vector<std::string> filesIn(const fs::path& folder) {
        // Folders get a trailing "/" so that they differ from files, and the list is sorted
        // because directory iteration has no fixed order.
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            names.push_back(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    DeviceLink link{"127.0.0.1", dir / "home" / "ssh"};
    // Static because SetUpTestSuite runs before any fixture object exists.
    static inline std::string reason_;
};

TEST_F(Tablet, ReachabilityProbe) {
    EXPECT_TRUE(link.isReachable());
    EXPECT_FALSE(DeviceLink("127.0.0.2", link.directory).isReachable());  // nothing listens there
}

TEST_F(Tablet, InstallKeyWithPasswordHelper) {
    link.ensureKey();
    EXPECT_FALSE(link.canLogIn());

    try {
        link.installKey("wrong password", TabletServer::askpass());
        FAIL() << "wrong password accepted";
    } catch (const DeviceLink::Failure& failure) {
        EXPECT_EQ(failure, DeviceLink::Failure::wrongPassword());
    }
    EXPECT_FALSE(link.canLogIn());

    link.installKey(TabletServer::password, TabletServer::askpass());
    EXPECT_TRUE(link.canLogIn());
    // Installing again must not add a second line, which the comparison of the whole file below
    // would show.
    link.installKey(TabletServer::password, TabletServer::askpass());
    std::string keyLine = test::readFile(link.publicKey());
    EXPECT_EQ(test::readFile(TabletServer::authorizedKeys()), keyLine);  // one line, once
    EXPECT_FALSE(test::readFile(link.knownHosts()).empty());             // the host key, recorded on first contact
}

TEST_F(Tablet, ChangedHostKeyIsRefused) {
    link.ensureKey();
    TabletServer::authorize(test::readFile(link.publicKey()));
    DeviceLink other("127.0.0.1", dir / "other");
    other.ensureKey();
    // Pairs the server's address with the key of `other`, so the recorded key cannot match the one
    // the server presents. accept-new covers unknown hosts only, not changed ones.
    test::writeFile(link.knownHosts(), "127.0.0.1 " + test::readFile(other.publicKey()));
    // The login fails although the key is authorized: ssh checks the host before it authenticates.
    EXPECT_FALSE(link.canLogIn());
    try {
        link.installKey(TabletServer::password, TabletServer::askpass());
        FAIL() << "logged in to a host with another key";
    } catch (const DeviceLink::Failure& failure) {
        // The correct password does not help, and the failure must not be reported as a wrong
        // password.
        EXPECT_EQ(failure.kind(), DeviceLink::Failure::Kind::failed);
        EXPECT_NE(std::string(failure.what()).find("Host key verification failed"), std::string::npos)
            << failure.what();
    }
}

TEST_F(Tablet, InstallKeyOnSilentHostIsNotReachable) {
    DeviceLink silent("127.0.0.2", link.directory);
    // Provides the public key file, so that installKey() gets as far as contacting the host.
    silent.ensureKey();
    try {
        silent.installKey(TabletServer::password, TabletServer::askpass());
        FAIL() << "installed on a silent host";
    } catch (const DeviceLink::Failure& failure) {
        EXPECT_EQ(failure, DeviceLink::Failure::notReachable("127.0.0.2"));
    }
}

TEST_F(Tablet, CopyKeepsOnlyStoreFilesAndFollowsDeletions) {
    link.ensureKey();
    TabletServer::authorize(test::readFile(link.publicKey()));
    ASSERT_TRUE(link.canLogIn());
    addDocument("doc-a");
    addDocument("doc-b");
    TabletServer::giveToTablet(TabletServer::store());

    // The space in the path puts the quoting of the -e value to a real test.
    fs::path library = dir / "home" / "Application Support" / "device";
    DeviceSync sync(link, library);
    sync.run();
    // "doc-a.thumbnails/" is missing altogether: rsync enters the folder, but -m prunes folders in
    // which no file passed the filter.
    EXPECT_EQ(filesIn(library), (std::vector<std::string>{"doc-a.content", "doc-a.metadata", "doc-a/", "doc-a/p1.rm",
                                                          "doc-b.content", "doc-b.metadata", "doc-b/", "doc-b/p1.rm"}));
    EXPECT_EQ(test::readFile(library / "doc-a/p1.rm"), "reMarkable .lines file, version=6");

    fs::remove_all(TabletServer::store() / "doc-b");
    fs::remove(TabletServer::store() / "doc-b.metadata");
    fs::remove(TabletServer::store() / "doc-b.content");
    // --delete removes the files that are gone from the store, and with them the folder "doc-b/".
    sync.run();
    EXPECT_EQ(filesIn(library), (std::vector<std::string>{"doc-a.content", "doc-a.metadata", "doc-a/", "doc-a/p1.rm"}));
}

// Takes about half a minute: ssh gives up after three unanswered keep-alive probes.
TEST_F(Tablet, CopyFromTabletThatFallsAsleepEndsWithError) {
    link.ensureKey();
    // The key is authorized, so the sleeping server, not a refused login, is what ends the copy.
    TabletServer::authorize(test::readFile(link.publicKey()));
    addDocument("doc-a");
    TabletServer::giveToTablet(TabletServer::store());
    TabletServer::fallAsleep();
    try {
        DeviceSync(link, dir / "library").run();
        // ADD_FAILURE and not FAIL, because FAIL would return before wakeUp() and leave the server
        // asleep for the tests that follow.
        ADD_FAILURE() << "copied from a sleeping tablet";
    } catch (const DeviceLink::Failure& failure) {
        EXPECT_EQ(failure.kind(), DeviceLink::Failure::Kind::failed);
        EXPECT_NE(std::string(failure.what()).find("not responding"), std::string::npos) << failure.what();
    }
    TabletServer::wakeUp();
}

TEST_F(Tablet, CopyWithoutInstalledKeyFailsWithSshMessage) {
    link.ensureKey();
    addDocument("doc-a");
    fs::path library = dir / "library";
    try {
        // The host answers, so the reachability check passes and the refusal comes from ssh
        // underneath rsync; its message must survive into the failure.
        DeviceSync(link, library).run();
        FAIL() << "copied without a key";
    } catch (const DeviceLink::Failure& failure) {
        EXPECT_EQ(failure.kind(), DeviceLink::Failure::Kind::failed);
        EXPECT_NE(std::string(failure.what()).find("Permission denied"), std::string::npos) << failure.what();
    }
    // run() creates the target before it copies, so a failed copy leaves an empty folder.
    EXPECT_TRUE(fs::is_empty(library));
}

TEST_F(Tablet, CopyFromSilentHostIsNotReachableAndCreatesTarget) {
    fs::path library = dir / "library" / "device";
    try {
        // The host is probed before rsync starts: starting the missing program would give a
        // different error from the one expected here. No key is made, so none is needed to reach
        // this point.
        DeviceSync(DeviceLink("127.0.0.2", link.directory), library, dir / "rsync-not-started").run();
        FAIL() << "no failure";
    } catch (const DeviceLink::Failure& failure) {
        EXPECT_EQ(failure, DeviceLink::Failure::notReachable("127.0.0.2"));
    }
    // Both missing levels of the target exist even though the copy failed, so the folder is made
    // before the host is probed.
    EXPECT_TRUE(fs::is_directory(library));
}

}  // namespace
}  // namespace tavrin
