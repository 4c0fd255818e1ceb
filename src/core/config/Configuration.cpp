/*
 * Loads, changes and saves the settings file config.json and works out the folders that depend on
 * it. load first reads without a lock; only when that fails does it take the lock, read again and,
 * if needed, set the bad file aside and write defaults. save and update hold the same lock, and
 * the settings reach the disk through write, which expects its caller to hold it. A member of the
 * wrong kind makes the whole file count as undecodable, except "ai", which falls back alone.
 */
#include "core/config/Configuration.h"

#include <sys/random.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/util/AtomicFile.h"
#include "core/util/FileLock.h"
#include "core/util/Json.h"
#include "core/util/Paths.h"

namespace tavrin {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The positions matter: index 0 is device and index 1 is cloud, in both readSource and to_json.
const char* const sourceTexts[] = {"device", "cloud"};

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

[[noreturn]] void wrongKind(const char* key) {
    throw Configuration::DecodeError(std::string("The setting \"") + key + "\" has a value of the wrong kind.");
}

// Each reader leaves `field` alone when the key is missing or null and throws on a wrong kind.
void readText(const json& in, const char* key, std::string& field) {
    const json& value = Json::member(in, key);
    if (value.is_null()) return;
    if (!value.is_string()) wrongKind(key);
    field = value.get<std::string>();
}

void readText(const json& in, const char* key, std::optional<std::string>& field) {
    const json& value = Json::member(in, key);
    if (value.is_null()) return;
    if (!value.is_string()) wrongKind(key);
    field = value.get<std::string>();
}

void readInteger(const json& in, const char* key, int64_t& field) {
    const json& value = Json::member(in, key);
    if (value.is_null()) return;
    auto number = Json::int64Value(value);
    if (!number) wrongKind(key);
    field = *number;
}

void readFlag(const json& in, const char* key, bool& field) {
    const json& value = Json::member(in, key);
    if (value.is_null()) return;
    if (!value.is_boolean()) wrongKind(key);
    field = value.get<bool>();
}

void readTexts(const json& in, const char* key, std::vector<std::string>& field) {
    const json& value = Json::member(in, key);
    if (value.is_null()) return;
    if (!value.is_array()) wrongKind(key);
    std::vector<std::string> texts;
    for (const json& item : value) {
        if (!item.is_string()) wrongKind(key);
        texts.push_back(item.get<std::string>());
    }
    field = std::move(texts);
}

void readSource(const json& in, std::optional<Configuration::Source>& field) {
    const json& value = Json::member(in, "source");
    if (value.is_null()) return;
    if (value == sourceTexts[0])
        field = Configuration::Source::device;
    else if (value == sourceTexts[1])
        field = Configuration::Source::cloud;
    else
        throw Configuration::DecodeError("The setting \"source\" must be \"device\" or \"cloud\".");
}

// Keeps an undecodable settings file beside the new one, so nothing the user set is lost.
bool keepBroken(const fs::path& file) {
    fs::path broken = file;
    broken += ".broken";
    // The name becomes "config.json.broken", and a file kept there earlier is replaced. A settings
    // file that is already gone counts as success, since there is nothing left to keep.
    return ::rename(file.c_str(), broken.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

fs::path Configuration::home() {
    if (auto home = environment("TAVRIN_HOME")) return *home;
    // Relative values of XDG_DATA_HOME are invalid and ignored.
    if (auto data = environment("XDG_DATA_HOME"); data && fs::path(*data).is_absolute())
        return fs::path(*data) / "Tavrin";
    return Paths::userHome() / ".local" / "share" / "Tavrin";
}

fs::path Configuration::file() {
    return home() / "config.json";
}

namespace {

// Every program that writes "config.json" holds this lock around its read and its replace.
fs::path lockFile() {
    // A file of its own, because config.json is swapped for a new file on each write, and a lock
    // held on the old one would no longer keep others out.
    return Configuration::home() / ".config.lock";
}

}  // namespace

Configuration Configuration::load() {
    // The common case, a readable file, takes no lock: the file is only ever replaced whole.
    try {
        auto decoded = Json::parse(AtomicFile::readPlain(file()));
        if (decoded && decoded->is_object()) return decoded->get<Configuration>();
    } catch (const std::exception&) {
    }
    try {
        AtomicFile::createFolders(home(), AtomicFile::Access::ownerOnly);
        FileLock lock(lockFile());
        // Reads again under the lock, since another program may have written a good file between
        // the first attempt and now.
        return loadHoldingLock();
    } catch (const std::exception&) {
        return Configuration{};
    }
}

// The caller must hold the lock, because this may rename and write the file.
Configuration Configuration::loadHoldingLock() {
    const fs::path path = file();
    bool present = true;
    try {
        auto decoded = Json::parse(AtomicFile::readPlain(path));
        if (decoded && decoded->is_object()) return decoded->get<Configuration>();
    } catch (const fs::filesystem_error& error) {
        // Only a missing file clears the flag. Unreadable, malformed or wrongly typed content
        // leaves it set, and the file is renamed before the defaults are written.
        present = error.code() != std::errc::no_such_file_or_directory;
    } catch (const std::exception&) {
    }
    Configuration defaults;
    // If the old file cannot be set aside, nothing is written, as write would replace it.
    if (present && !keepBroken(path)) return defaults;
    try {
        // A new Configuration comes with a fresh token, and writing it at once lets the next load
        // return the same one. If the write fails, the defaults are still returned.
        defaults.write();
    } catch (const std::exception&) {
    }
    return defaults;
}

// Replaces the file with this object as a whole, without looking at what is there; update is the
// way to change single settings without undoing another program's changes.
void Configuration::save() const {
    // The folder holds the bearer token and the user's notes.
    AtomicFile::createFolders(home(), AtomicFile::Access::ownerOnly);
    FileLock lock(lockFile());
    write();
}

Configuration Configuration::update(const std::function<void(Configuration&)>& change) {
    AtomicFile::createFolders(home(), AtomicFile::Access::ownerOnly);
    FileLock lock(lockFile());
    // Reading, changing and writing happen under one lock, so no other program that uses the lock
    // can slip a write in between. If `change` throws, its edits are not written.
    Configuration current = loadHoldingLock();
    change(current);
    current.write();
    return current;
}

void Configuration::write() const {
    AtomicFile::write(file(), Json::pretty(json(*this), Json::Slashes::escaped) + "\n", AtomicFile::Access::ownerOnly);
}

fs::path Configuration::resolvedLibraryPath() const {
    if (libraryPath) return Paths::expandTilde(*libraryPath);
    // An unset source counts like cloud here and leads to "mirror".
    return home() / (source == Source::device ? "device" : "mirror");
}

std::optional<fs::path> Configuration::resolvedExportPath() const {
    if (!exportPath) return std::nullopt;
    return Paths::expandTilde(*exportPath);
}

fs::path Configuration::exportFolder(const fs::path& choosing) {
    // A folder that holds foreign files and no manifest gets a subfolder, so exports do not mix
    // with them. With only "a.pdf" inside, the subfolder is returned; an empty folder, one with
    // the manifest or one that cannot be opened is returned as it is.
    bool other = false, manifest = false;
    std::error_code error;
    fs::directory_iterator it(choosing, error), end;
    for (; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name == ".tavrin-export.json")
            manifest = true;
        else if (name != ".DS_Store" && name != ".localized")
            other = true;
    }
    return other && !manifest ? choosing / "reMarkable" : choosing;
}

std::string Configuration::newToken() {
    unsigned char bytes[32];
    // getrandom may deliver fewer bytes than asked or be interrupted, so the loop goes on until
    // all 32 are there.
    size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "no secure random source");
        }
        filled += static_cast<size_t>(n);
    }
    std::string token;
    // Room for two hex digits and the closing zero; the padding turns 0x0a into "0a", so a token
    // is always 64 characters long.
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        token += digits;
    }
    return token;
}

void to_json(json& out, const Configuration& c) {
    out = json{{"deviceHost", c.deviceHost},
               {"httpPort", c.httpPort},
               {"httpEnabled", c.httpEnabled},
               {"httpToken", c.httpToken},
               {"syncIntervalMinutes", c.syncIntervalMinutes},
               {"languages", c.languages},
               {"exportPDF", c.exportPDF},
               {"syncOnConnect", c.syncOnConnect},
               {"ai", c.ai}};
    if (c.source) out["source"] = sourceTexts[c.source == Configuration::Source::device ? 0 : 1];
    if (c.libraryPath) out["libraryPath"] = *c.libraryPath;
    if (c.rmapiPath) out["rmapiPath"] = *c.rmapiPath;
    if (c.exportPath) out["exportPath"] = *c.exportPath;
}

void from_json(const json& in, Configuration& c) {
    if (!in.is_object()) throw Configuration::DecodeError("The settings are not a JSON object.");
    // Starting from the defaults fills in what the file lacks, and moving the result over last
    // keeps `c` unchanged if a reader throws.
    Configuration decoded;  // the defaults, with a fresh token
    readSource(in, decoded.source);
    readText(in, "deviceHost", decoded.deviceHost);
    readText(in, "libraryPath", decoded.libraryPath);
    readText(in, "rmapiPath", decoded.rmapiPath);
    readInteger(in, "httpPort", decoded.httpPort);
    readFlag(in, "httpEnabled", decoded.httpEnabled);
    readText(in, "httpToken", decoded.httpToken);
    readInteger(in, "syncIntervalMinutes", decoded.syncIntervalMinutes);
    readTexts(in, "languages", decoded.languages);
    readText(in, "exportPath", decoded.exportPath);
    readFlag(in, "exportPDF", decoded.exportPDF);
    readFlag(in, "syncOnConnect", decoded.syncOnConnect);
    // A bad AI member only turns AI correction back off; the rest of the settings stay.
    try {
        const json& ai = Json::member(in, "ai");
        if (!ai.is_null()) decoded.ai = ai.get<AISettings>();
    } catch (const std::exception&) {
        decoded.ai = AISettings();
    }
    c = std::move(decoded);
}

}  // namespace tavrin
