// The update check against a feed served on loopback, signed with a key made for the test:
// a good signature offers the version, a bad one or another key offers nothing; and the panel's
// item follows whether the build has an update source.
#include "ModelHarness.h"
#include "ShellTests.h"
#include "app/shell/MenuPanel.h"
#include "app/shell/Updates.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

using tavrin::app::UpdateResult;
using tavrin::app::Updates;
using tavrin::app::UpdateSource;
using tavrin::app::UpdateCheck::signedText;
using Kind = tavrin::app::UpdateResult::Kind;

namespace {

// An Ed25519 key pair; `publicKey` is the base64 of the raw public key.
struct KeyPair {
    // Generated when the object is created, so two KeyPairs hold unrelated keys. The unique_ptr
    // frees the key and makes the type move-only.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                            EVP_PKEY_free};
    std::string publicKey() const {
        // An Ed25519 public key is 32 raw bytes. The length goes in as the buffer's size and comes
        // back as the number of bytes written.
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key.get(), raw, &length);
        return QByteArray(reinterpret_cast<const char*>(raw), int(length)).toBase64().toStdString();
    }
    // Signs the text in one call and returns the 64-byte signature as base64, the form the feed
    // carries.
    std::string sign(const std::string& text) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // No digest is named, because Ed25519 does its own hashing and OpenSSL expects null here.
        // For the same reason the one-shot EVP_DigestSign is used, not the update calls.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
        unsigned char signature[64];
        size_t length = sizeof signature;
        EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size());
        return QByteArray(reinterpret_cast<const char*>(signature), int(length)).toBase64().toStdString();
    }
};

// Builds a feed as JSON. With signedURL given, the signature covers that address while the feed
// shows `url`, as if the feed had been changed after signing. Left empty, both are the same and
// the signature fits.
std::string feed(const KeyPair& signer, const std::string& version, const std::string& url,
                 const std::string& signedURL = {}) {
    // Sixty-four hex digits, the length of a SHA-256 written in hex. The same value goes into the
    // feed and into the signed text.
    const std::string sha = std::string(64, 'a');
    return nlohmann::json{{"version", version},
                          {"url", url},
                          {"sha256", sha},
                          {"signature", signer.sign(signedText(version, signedURL.empty() ? url : signedURL, sha))}}
        .dump();
}

// A one-answer HTTP server on 127.0.0.1 that answers every request alike until it ends.
class FeedServer {
public:
    // The socket is bound and listening before the constructor returns, so a client may connect at
    // once: it waits in the queue until the thread accepts it.
    FeedServer(int status, std::string body) : status_(status), body_(std::move(body)) {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 4);
        // The address left the port at 0, so the system picked a free one. It is read back here
        // for url(), which lets several servers run side by side.
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, when the socket and the members that serve() reads are in place.
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends the loop, join() waits for it, and then the socket is
    // closed, so the thread cannot poll a closed descriptor.
    ~FeedServer() {
        stop_ = true;
        thread_.join();
        ::close(socket_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/feed.json"; }

private:
    int socket_ = -1;
    int port_ = 0;
    int status_;
    std::string body_;
    // Written by the thread that destroys the server and read by the serving thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;

    // Answers one client at a time, whatever path it asks for.
    void serve() {
        while (!stop_) {
            pollfd ready{socket_, POLLIN, 0};
            // Waits at most 50 ms, so the loop looks at stop_ again soon even when nobody
            // connects. A blocking accept() would keep the destructor waiting.
            if (::poll(&ready, 1, 50) <= 0) continue;
            const int client = ::accept(socket_, nullptr, nullptr);
            if (client < 0) continue;
            // The request is received but not looked at, because the answer does not depend on it.
            char request[4096];
            (void)::recv(client, request, sizeof request, 0);
            // Content-Length tells the client where the body ends. The send uses MSG_NOSIGNAL,
            // because a client that hangs up early would otherwise raise SIGPIPE and end the whole
            // test program.
            const std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                                       " X\r\nContent-Length: " + std::to_string(body_.size()) +
                                       "\r\nConnection: close\r\n\r\n" + body_;
            (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }
};

}  // namespace

// Lets QSignalSpy's stored arguments be turned back into an UpdateResult in
// theCheckTellsWhereToGetIt.
Q_DECLARE_METATYPE(tavrin::app::UpdateResult)

class UpdatesTest : public QObject {
    Q_OBJECT
private slots:
    void signaturesDecide();
    void fetchFailures();
    void anUntrustedCertificateIsRefused();
    void theCheckTellsWhereToGetIt();
    void theItemFollowsTheBuild();
    void versions();
};

void UpdatesTest::signaturesDecide() {
    // The stranger's key is just as valid but signed nothing here, so its row tests a mismatch and
    // not a malformed key.
    const KeyPair signer, stranger;
    const std::string url = "https://downloads.example/tavrin-9.0.0.tar.gz";
    struct Case {
        const char* name;
        std::string body;
        std::string key;
        Kind kind;
    };
    // The running version is 0.1.0 in every row. The last row is signed correctly, so it fails for
    // its plain HTTP address and not for the signature.
    const Case cases[] = {
        {"good signature, newer", feed(signer, "9.0.0", url), signer.publicKey(), Kind::available},
        {"good signature, same version", feed(signer, "0.1.0", url), signer.publicKey(), Kind::upToDate},
        {"url changed after signing", feed(signer, "9.0.0", url + ".evil", url), signer.publicKey(), Kind::failed},
        {"another key", feed(signer, "9.0.0", url), stranger.publicKey(), Kind::failed},
        {"empty key", feed(signer, "9.0.0", url), "", Kind::failed},
        {"not JSON", "<html>", signer.publicKey(), Kind::failed},
        {"signed plain HTTP download", feed(signer, "9.0.0", "http://downloads.example/t.tar.gz"), signer.publicKey(),
         Kind::failed},
    };
    for (const Case& c : cases) {
        FeedServer server(200, c.body);
        // Each row has its own server, and the feed is fetched over real HTTP rather than handed
        // to the check as text.
        const UpdateResult result = tavrin::app::UpdateCheck::check(UpdateSource{server.url(), c.key}, "0.1.0");
        QVERIFY2(result.kind == c.kind, c.name);
        if (c.kind == Kind::available) {
            QCOMPARE(result.version, QStringLiteral("9.0.0"));
            QCOMPARE(result.url, QString::fromStdString(url));
        }
        // A failure must also say something, since the kind alone gives the user no reason.
        if (c.kind == Kind::failed) QVERIFY2(!result.message.isEmpty(), c.name);
    }
}

void UpdatesTest::fetchFailures() {
    // The server does send a body along with the 404, so it is the status that must make the fetch
    // throw.
    FeedServer missing(404, "gone");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, tavrin::app::UpdateCheck::fetch(missing.url()));
    // Only HTTPS, and plain HTTP to loopback, are fetched.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, tavrin::app::UpdateCheck::fetch("file:///etc/passwd"));
    // 2 << 20 is 2,097,152 bytes, or 2 MiB, and the fetch must refuse a body of that size.
    FeedServer huge(200, std::string(2 << 20, 'x'));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, tavrin::app::UpdateCheck::fetch(huge.url()));
}

void UpdatesTest::anUntrustedCertificateIsRefused() {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    // The test needs the command line tool for the certificate and the TLS server, so without it
    // the test is skipped, not failed.
    if (openssl.isEmpty()) QSKIP("openssl is not installed");
    tavrin::test::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    QVERIFY(QProcess::execute(openssl, {"req", "-x509", "-newkey", "ed25519", "-nodes", "-subj", "/CN=127.0.0.1",
                                        "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1", "-keyout",
                                        folder + "/key.pem", "-out", folder + "/cert.pem"}) == 0);
    // The server below runs in this folder, and with -WWW it serves files from there, so the
    // requested path exists.
    QFile feedFile(folder + "/feed.json");
    QVERIFY(feedFile.open(QIODevice::WriteOnly));
    feedFile.write("{}");
    feedFile.close();
    QTcpServer probe;  // a free port, handed on to the TLS server
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess server;
    server.setWorkingDirectory(folder);
    server.start(openssl, {"s_server", "-accept", QStringLiteral("127.0.0.1:%1").arg(port), "-cert", "cert.pem", "-key",
                           "key.pem", "-WWW", "-quiet"});
    QVERIFY(server.waitForStarted());
    QTcpSocket socket;
    // waitForStarted() says that the process runs, not that it listens yet. The macro evaluates
    // the lambda again and again until a connection succeeds, and abort() resets the socket before
    // each try.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            socket.abort();
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(200);
        }(),
        10000);
    // Drops the trial connection so that the server is free for the fetch.
    socket.abort();
    // A certificate nobody vouches for ends the fetch: TLS is verified.
    try {
        tavrin::app::UpdateCheck::fetch(QStringLiteral("https://127.0.0.1:%1/feed.json").arg(port).toStdString());
        QFAIL("the fetch went through");
    } catch (const std::runtime_error& failure) {
        // A refused connection could throw the same type, so the message must mention the
        // certificate to show that the TLS check ended the fetch.
        QVERIFY2(QString(failure.what()).contains(QStringLiteral("certificate")), failure.what());
    }
    server.kill();
    server.waitForFinished();
}

void UpdatesTest::theCheckTellsWhereToGetIt() {
    const KeyPair signer;
    FeedServer server(200, feed(signer, "9.0.0", "https://downloads.example/tavrin-9.0.0.tar.gz"));
    Updates updates(UpdateSource{server.url(), signer.publicKey()});
    // Attached before the check starts, so that its signal cannot be missed.
    QSignalSpy checked(&updates, &Updates::checked);
    updates.checkForUpdates();
    updates.checkForUpdates();  // ignored while the first runs
    QVERIFY(checked.wait(30000));
    // Gives a second result time to arrive. Without this pause the count of 1 could be read before
    // a wrongly started second check had ended.
    QTest::qWait(100);
    QCOMPARE(checked.count(), 1);
    QCOMPARE(checked[0][0].value<UpdateResult>().kind, Kind::available);
    // Looks for the visible message box among the application's top-level windows.
    QMessageBox* box = nullptr;
    for (auto* widget : QApplication::topLevelWidgets())
        if (auto* candidate = qobject_cast<QMessageBox*>(widget); candidate && candidate->isVisible()) box = candidate;
    QVERIFY(box);
    QVERIFY(box->text().contains(QStringLiteral("https://downloads.example/tavrin-9.0.0.tar.gz")));
    // Closed so that it does not stay open during the tests that follow.
    box->close();
}

void UpdatesTest::theItemFollowsTheBuild() {
    tavrin::test::ModelHarness harness;
    auto& model = harness.start();
    for (const bool offered : {false, true}) {
        Updates updates(offered ? std::optional(UpdateSource{"", ""}) : std::nullopt);  // presence alone counts
        // Built anew for each case, since the Updates object it is given is different.
        tavrin::app::MenuPanel panel(model, updates, {}, false);
        panel.show();
        QCOMPARE(tavrin::test::findText<QPushButton>(&panel, QStringLiteral("Check for Updates…")) != nullptr, offered);
    }
    // This build was configured without an update source unless both options were given.
    QCOMPARE(Updates::shared().offered(), Updates::configured().has_value());
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 60000);
}

// Parts are compared as numbers from left to right: 0.10 is newer than 0.9.9 because 10 is more
// than 9, though as text it would sort first. A missing part counts as zero, so 0.1 equals 0.1.0,
// and equal versions are not newer.
void UpdatesTest::versions() {
    using tavrin::app::UpdateCheck::isNewer;
    QVERIFY(isNewer("0.2.0", "0.1.9"));
    QVERIFY(isNewer("0.10", "0.9.9"));
    QVERIFY(isNewer("1", "0.99"));
    QVERIFY(!isNewer("0.1", "0.1.0"));
    QVERIFY(!isNewer("0.1.0", "0.2"));
}

int tavrin::test::runUpdatesTests(int argc, char** argv) {
    UpdatesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "UpdatesTest.moc"
