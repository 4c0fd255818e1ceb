/*
 * Fetches a signed JSON feed, decides whether it offers a newer version and shows the outcome in a
 * message box. UpdateCheck keeps no state: it fetches the body, then evaluates it, requiring a
 * valid Ed25519 signature before the version is compared or the address examined. Updates runs
 * this on a pool thread and returns to the application's thread for the box and the `checked`
 * signal, with `checking_` allowing one check at a time. The release itself is not downloaded; the
 * user gets its address and checksum.
 */
#include "app/shell/Updates.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

namespace tavrin::app {

namespace {

constexpr size_t maxFeedBytes = 1 << 20;

// Strict decoding: a character outside the Base64 alphabet gives nullopt instead of being skipped.
std::optional<std::string> decodeBase64(const std::string& text) {
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded.toStdString();
}

// Splits at the dots and reads numbers, so "1.10.2" gives {1, 10, 2}. A part that does not start
// with a digit counts as 0.
std::vector<long> versionParts(const std::string& version) {
    std::vector<long> parts;
    size_t at = 0;
    // `<=` gives an empty last part its turn: "" yields {0} and "1." yields {1, 0}.
    while (at <= version.size()) {
        const size_t dot = version.find('.', at);
        const std::string part = version.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        long value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') break;  // "1.2.0-beta" counts its leading digits
            value = value * 10 + (c - '0');
            if (value > 1'000'000'000L) break;
        }
        parts.push_back(value);
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    return parts;
}

// The write callback of libcurl, which may run many times for one reply, so the limit applies to
// the sum of all pieces.
size_t collect(char* data, size_t size, size_t count, void* target) {
    auto& body = *static_cast<std::string*>(target);
    if (body.size() + size * count > maxFeedBytes) return 0;  // ends the transfer as an error
    body.append(data, size * count);
    return size * count;
}

bool isLoopbackHost(const QString& host) {
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
}

}  // namespace

// The exact bytes the signature covers. The signer must build the same text, in this order and
// without a final newline; changing any of the three fields makes the signature fail.
std::string UpdateCheck::signedText(const std::string& version, const std::string& url, const std::string& sha256) {
    return "tavrin-update\n" + version + "\n" + url + "\n" + sha256;
}

// `publicKey` is the Base64 form of the raw 32-byte key, while `signature` is already decoded to
// its 64 bytes. Malformed input returns false, just as a mismatch does.
bool UpdateCheck::verify(const std::string& publicKey, const std::string& text, const std::string& signature) {
    const auto key = decodeBase64(publicKey);
    if (!key || key->size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()),
                                    key->size()),
        EVP_PKEY_free);
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so no digest is named here and the whole text goes into one
    // call. Only a return of exactly 1 means valid; errors may be negative.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
}

// Pads the shorter list with zeros and compares number by number: "1.10" is newer than "1.9.3"
// because 10 > 9, while "1.2" and "1.2.0" are equal, so neither is newer.
bool UpdateCheck::isNewer(const std::string& offered, const std::string& current) {
    auto a = versionParts(offered);
    auto b = versionParts(current);
    a.resize(std::max(a.size(), b.size()));
    b.resize(a.size());
    return a > b;
}

UpdateResult UpdateCheck::evaluate(const std::string& body, const std::string& publicKey,
                                   const std::string& currentVersion) {
    UpdateResult result;
    // With exceptions turned off, broken JSON gives a discarded value; that is no object, so each
    // lookup below returns nullopt.
    const auto feed = nlohmann::json::parse(body, nullptr, false);
    const auto text = [&](const char* name) -> std::optional<std::string> {
        if (!feed.is_object() || !feed.contains(name) || !feed[name].is_string()) return std::nullopt;
        return feed[name].get<std::string>();
    };
    const auto version = text("version"), url = text("url"), sha256 = text("sha256"), signature = text("signature");
    if (!version || !url || !sha256 || !signature) {
        result.message = QStringLiteral("The update feed could not be read.");
        return result;
    }
    const auto rawSignature = decodeBase64(*signature);
    // Must stay ahead of the version test, or an unsigned feed could bring about the answer "up to
    // date".
    if (!rawSignature || !verify(publicKey, signedText(*version, *url, *sha256), *rawSignature)) {
        result.message = QStringLiteral("The update feed's signature is not valid; nothing was offered.");
        return result;
    }
    if (!isNewer(*version, currentVersion)) {
        result.kind = UpdateResult::Kind::upToDate;
        result.version = QString::fromStdString(currentVersion);
        return result;
    }
    // Reached for a newer version only, as no other result carries the address to the user.
    const QUrl download(QString::fromStdString(*url), QUrl::StrictMode);
    if (!download.isValid() || download.scheme() != QLatin1String("https")) {
        result.message = QStringLiteral("The update feed offers no HTTPS address.");
        return result;
    }
    result.kind = UpdateResult::Kind::available;
    result.version = QString::fromStdString(*version);
    result.url = QString::fromStdString(*url);
    result.sha256 = QString::fromStdString(*sha256);
    return result;
}

// Returns the body of a 200 reply and throws std::runtime_error otherwise. Plain HTTP is accepted
// for a loopback host only.
std::string UpdateCheck::fetch(const std::string& url) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    const bool https = address.scheme() == QLatin1String("https");
    const bool loopbackHTTP = address.scheme() == QLatin1String("http") && isLoopbackHost(address.host());
    if (!address.isValid() || (!https && !loopbackHTTP))
        throw std::runtime_error("The update feed address is not an HTTPS address.");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw std::runtime_error("The update check could not start.");
    std::string body;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for timeouts, which is unsuitable on a pool thread.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, https ? "https" : "http");
    // A redirect is not followed, so a 302 ends at the status test below and cannot lead to an
    // address that skipped the checks above.
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    // Bypasses a proxy set in the environment, so that a loopback request stays on this machine.
    if (loopbackHTTP) curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK)
        throw std::runtime_error("The update feed could not be fetched: " +
                                 std::string(errorText[0] ? errorText : curl_easy_strerror(code)));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // libcurl counts a delivered error page such as a 404 as success, hence the separate test.
    if (status != 200)
        throw std::runtime_error("The update feed could not be fetched: HTTP status " + std::to_string(status) + ".");
    return body;
}

// Turns the exceptions of `fetch` into a result with a message, so they do not escape into the
// pool thread that runs this.
UpdateResult UpdateCheck::check(const UpdateSource& source, const std::string& currentVersion) {
    try {
        return evaluate(fetch(source.feedURL), source.publicKey, currentVersion);
    } catch (const std::exception& failure) {
        UpdateResult result;
        result.message = QString::fromStdString(failure.what());
        return result;
    }
}

QString describe(const UpdateResult& result) {
    switch (result.kind) {
        case UpdateResult::Kind::upToDate:
            return QStringLiteral("Tavrin %1 is the newest version.").arg(result.version);
        case UpdateResult::Kind::available:
            // One call with three arguments fills the markers in a single pass; in chained calls a
            // "%2F" inside the address could be taken for a marker.
            return QStringLiteral("Tavrin %1 is available. Get it from %2\n\nIts SHA-256 checksum is %3.")
                .arg(result.version, result.url, result.sha256);
        case UpdateResult::Kind::failed:
            break;
    }
    return result.message;
}

Updates::Updates(std::optional<UpdateSource> source, QObject* parent) : QObject(parent), source_(std::move(source)) {}

std::optional<UpdateSource> Updates::configured() {
#if defined(TAVRIN_UPDATE_FEED_URL) && defined(TAVRIN_UPDATE_PUBLIC_KEY)
    return UpdateSource{TAVRIN_UPDATE_FEED_URL, TAVRIN_UPDATE_PUBLIC_KEY};
#else
    return std::nullopt;
#endif
}

Updates& Updates::shared() {
    // Deliberately never deleted, so no destructor runs during static destruction at exit.
    static Updates* holder = new Updates(configured());  // lives until the process ends
    return *holder;
}

// Call this on the application's thread: `checking_` has no lock and is changed only there.
// Without a source, or while a check runs, it does nothing and `checked` is not emitted.
void Updates::checkForUpdates(QWidget* parent) {
    if (!source_ || checking_) return;
    checking_ = true;
    QPointer<Updates> self(this);
    QPointer<QWidget> window(parent);
    // The worker gets its own copy of the source and merely passes the two pointers on, since
    // either object may be gone before the fetch ends.
    QThreadPool::globalInstance()->start([self, window, source = *source_] {
        const UpdateResult result = UpdateCheck::check(source, TAVRIN_VERSION);
        QMetaObject::invokeMethod(
            qApp,
            [self, window, result] {
                if (!self) return;
                // Cleared before the box opens, so a new check may start while the box is still
                // showing.
                self->checking_ = false;
                auto* box = new QMessageBox(
                    result.kind == UpdateResult::Kind::failed ? QMessageBox::Warning : QMessageBox::Information,
                    QStringLiteral("Check for Updates"), describe(result), QMessageBox::Ok, window.data());
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
                // Does not block, so `checked` is emitted without waiting for the user to dismiss
                // the box.
                box->open();
                emit self->checked(result);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace tavrin::app
