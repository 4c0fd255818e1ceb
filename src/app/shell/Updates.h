#pragma once
// The update check. It exists only when the build was given an update feed address and an
// Ed25519 public key; then a user-initiated check fetches the feed over HTTPS, verifies the
// signature over what the feed offers, and tells the user where to get the new version. It
// never downloads or installs anything.
//
// The feed is a JSON object {"version": "0.2.0", "url": "https://…", "sha256": "<hex>",
// "signature": "<base64>"}; the signature is Ed25519 over the UTF-8 text
// "tavrin-update\n" + version + "\n" + url + "\n" + sha256.
#include <QObject>
#include <QString>
#include <optional>
#include <string>

class QWidget;

namespace tavrin::app {

// Where the updates come from: the feed address and the base64 of the raw 32-byte public key.
struct UpdateSource {
    std::string feedURL;
    std::string publicKey;
    bool operator==(const UpdateSource&) const = default;
};

// The outcome of one check.
struct UpdateResult {
    enum class Kind { upToDate, available, failed };
    Kind kind = Kind::failed;
    QString version;  // available: the offered version
    QString url;      // available: where to get it
    QString sha256;   // available: the download's checksum, for the user to compare
    QString message;  // failed: why
};

namespace UpdateCheck {
// The text the signature covers.
std::string signedText(const std::string& version, const std::string& url, const std::string& sha256);
// True when `signature` (raw 64 bytes) is a valid Ed25519 signature of `text` by the key
// (base64 of the raw 32 bytes); false for a malformed key or signature.
bool verify(const std::string& publicKey, const std::string& text, const std::string& signature);
// Reads a fetched feed body against this build's version.
UpdateResult evaluate(const std::string& body, const std::string& publicKey, const std::string& currentVersion);
// True when dotted version `offered` is newer than `current` (numeric parts, missing ones 0).
bool isNewer(const std::string& offered, const std::string& current);
// Fetches the feed: HTTPS only (plain HTTP to loopback only), no redirects, TLS verified,
// at most 1 MiB, 30 seconds. Throws std::runtime_error with the reason.
std::string fetch(const std::string& url);
// fetch + evaluate, never throws; blocks, so it runs off the GUI thread.
UpdateResult check(const UpdateSource& source, const std::string& currentVersion);
}  // namespace UpdateCheck

// The one update holder of the run (the panel's "Check for Updates…" follows `offered()`).
class Updates : public QObject {
    Q_OBJECT
public:
    explicit Updates(std::optional<UpdateSource> source, QObject* parent = nullptr);

    // The holder of this build: offered when the build was configured with both entries.
    static Updates& shared();
    // The source this build was configured with, if any.
    static std::optional<UpdateSource> configured();

    bool offered() const { return source_.has_value(); }
    bool checking() const { return checking_; }

public slots:
    // The user-initiated check: fetched off the GUI thread; the result is shown in a message
    // box beside `parent` and sent with `checked`. A check while one runs is ignored.
    void checkForUpdates(QWidget* parent = nullptr);

signals:
    void checked(const tavrin::app::UpdateResult& result);

private:
    std::optional<UpdateSource> source_;
    bool checking_ = false;
};

// What the message box says about a result.
QString describe(const UpdateResult& result);

}  // namespace tavrin::app
