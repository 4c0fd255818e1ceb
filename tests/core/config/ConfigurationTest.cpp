/*
 * Checks how settings are loaded, saved and turned into folders. The environment picks the home
 * folder, load reads config.json there and fills gaps with defaults, and save writes the file
 * back. The tests put raw text in the file and compare what load returns with what is on the disk
 * afterwards, since the reaction differs: a missing or undecodable file is written anew, while a
 * sparse one or one with a bad "ai" member is left alone. Temporary folders and scoped environment
 * variables keep the user's own settings out of it.
 */
#include "core/config/Configuration.h"
#include "core/util/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <regex>

namespace tavrin {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::readFile;
using test::ScopedEnvironment;
using test::TempDir;
using test::writeFile;

// Every test runs with its own home folder under a fresh temporary folder.
class ConfigurationTest : public ::testing::Test {
protected:
    // The order of these members matters. They are set up from top to bottom, so the folder exists
    // before its path goes into the environment, and they are destroyed in reverse, with the
    // folder last.
    TempDir dir;
    fs::path home = dir / "home" / "Tavrin";
    // XDG_DATA_HOME is unset, so a value from the machine cannot play a part in choosing the
    // folder.
    ScopedEnvironment environment{
        {{"TAVRIN_HOME", home.string()}, {"HOME", (dir / "user").string()}, {"XDG_DATA_HOME", std::nullopt}}};

    void store(const std::string& text) { writeFile(home / "config.json", text); }
    // Parses the file directly and not through Configuration, so a mistake in loading cannot hide
    // one in saving.
    json stored() { return json::parse(readFile(home / "config.json")); }
};

TEST_F(ConfigurationTest, MissingFileWritesOwnerOnlyDefaults) {
    auto loaded = Configuration::load();
    EXPECT_TRUE(std::regex_match(loaded.httpToken, std::regex("[0-9a-f]{64}")));
    EXPECT_EQ(loaded.deviceHost, "10.11.99.1");
    EXPECT_EQ(loaded.languages, (std::vector<std::string>{"de-DE", "en-US"}));
    // The new token must be in the file as well. Otherwise the next load would make another one,
    // and clients that use the first would be turned away.
    EXPECT_EQ(stored()["httpToken"], loaded.httpToken);
    EXPECT_EQ(test::fileMode(home), 0700u);
    // The file holds the bearer token, so only its owner may read it.
    EXPECT_EQ(test::fileMode(home / "config.json"), 0600u);
    EXPECT_FALSE(fs::exists(home / "config.json.broken"));
    // The second load reads the file that the first one wrote, and has to give equal settings,
    // token included.
    EXPECT_EQ(Configuration::load(), loaded);
}

TEST_F(ConfigurationTest, EmptyObjectGivesDefaultsWithAFreshTokenAndIsNotRewritten) {
    store("{}");
    auto first = Configuration::load();
    auto second = Configuration::load();
    // No token is stored and load does not write one back, so each load makes its own.
    EXPECT_NE(first.httpToken, second.httpToken);
    // Makes the tokens equal, so that the comparison below covers the remaining fields.
    second.httpToken = first.httpToken;
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.httpPort, 8787);
    EXPECT_TRUE(first.exportPDF && first.syncOnConnect && !first.httpEnabled);
    EXPECT_EQ(readFile(home / "config.json"), "{}");
}

TEST_F(ConfigurationTest, UndecodableFileIsKeptAsBrokenAndReplacedByDefaults) {
    // Valid JSON with an unknown source, a port given as text, a number among the languages, a
    // host that is no text, and an array at the top; then two texts that are not JSON. The first
    // two also carry a usable host, to show that it is not rescued.
    const std::vector<std::string> broken{
        R"({"source":"usb","deviceHost":"10.0.0.9"})",
        R"({"httpPort":"8787","deviceHost":"10.0.0.9"})",
        R"({"languages":["de-DE",3]})",
        R"({"deviceHost":5})",
        R"([1,2])",
        "not json",
        R"({"httpToken":"a/b")",
    };
    for (const auto& text : broken) {
        store(text);
        auto loaded = Configuration::load();
        EXPECT_EQ(loaded.deviceHost, "10.11.99.1") << text;
        // The old text is kept to the byte. The name is the same in each pass, so a later broken
        // file replaces the earlier copy.
        EXPECT_EQ(readFile(home / "config.json.broken"), text);
        EXPECT_EQ(stored()["httpToken"], loaded.httpToken) << text;
    }
}

TEST_F(ConfigurationTest, BadAIMemberKeepsEveryOtherSettingAndTheFile) {
    // Text instead of an object, one member of the wrong type, and an array. In the second case
    // the valid engine is dropped too, because the "ai" member falls back to its defaults as a
    // whole.
    for (const char* ai : {R"("anthropic")", R"({"engine":"openai","onSyncDays":"14"})", "[]"}) {
        std::string text = std::string(R"({"deviceHost":"192.168.1.5","httpToken":"t","ai":)") + ai + "}";
        store(text);
        auto loaded = Configuration::load();
        EXPECT_EQ(loaded.deviceHost, "192.168.1.5") << ai;
        EXPECT_EQ(loaded.httpToken, "t");
        EXPECT_EQ(loaded.ai, AISettings());
        // Here the file stays as it was, unlike one whose other members cannot be read, which is
        // replaced by defaults.
        EXPECT_EQ(readFile(home / "config.json"), text);
    }
}

TEST_F(ConfigurationTest, SavedFileRoundTripsAndLeavesOutAbsentFields) {
    // A null counts as absent: the token is made anew and exportPDF gets its default, true.
    store(R"({"deviceHost":"10.0.0.2","unknownKey":1,"httpToken":null,"exportPDF":null})");
    auto loaded = Configuration::load();
    EXPECT_EQ(loaded.deviceHost, "10.0.0.2");
    EXPECT_EQ(loaded.httpToken.size(), 64u);
    EXPECT_TRUE(loaded.exportPDF);
    // Saving writes the known fields only, so the unknown key is lost at this point and not when
    // loading.
    loaded.save();
    json file = stored();
    EXPECT_FALSE(file.contains("unknownKey"));
    // Optional fields without a value are left out of the file and not written as null. The fields
    // checked after them have defaults and are written out.
    for (const char* key : {"exportPath", "source", "libraryPath", "rmapiPath"})
        EXPECT_FALSE(file.contains(key)) << key;
    for (const char* key : {"exportPDF", "syncOnConnect", "ai", "languages", "httpPort"})
        EXPECT_TRUE(file.contains(key)) << key;
    EXPECT_EQ(file["ai"], json::parse(R"({"engine":"off","onSync":false,"scope":"uncertain","onSyncDays":14})"));

    // Sets the optional paths and several other fields to values that differ from the defaults, so
    // that a field lost on the way to the file and back shows in the comparison.
    Configuration full;
    full.source = Configuration::Source::device;
    full.libraryPath = "~/Notes/tablet";
    full.rmapiPath = "/opt/rmapi";
    full.exportPath = "~/Export";
    // Saving and loading do not check the range, so -1 must come back as it is.
    full.httpPort = -1;
    full.languages = {"en-US"};
    full.ai.engine = AIEngine::brevot;
    full.ai.baseURL = "http://127.0.0.1:9/";
    full.save();
    const std::string text = readFile(home / "config.json");
    // Slashes are written as "\/" in the file. This looks at the raw text, since a parser would
    // hide the difference.
    EXPECT_NE(text.find(R"("~\/Notes\/tablet")"), std::string::npos);
    // The members stand in alphabetical order, as seen from these two.
    EXPECT_LT(text.find("\"ai\""), text.find("\"deviceHost\""));
    EXPECT_EQ(stored()["source"], "device");
    EXPECT_EQ(Configuration::load(), full);

    // One path has plain slashes and the other escaped ones. Both spellings are the same text in
    // JSON, so a file edited by hand loads as well.
    store(R"({"libraryPath":"~/plain/slashes","exportPath":"~\/escaped"})");
    auto either = Configuration::load();
    EXPECT_EQ(either.libraryPath, "~/plain/slashes");
    EXPECT_EQ(either.exportPath, "~/escaped");
}

// The home folder would lie below an ordinary file, so it cannot be created. Saving reports this
// with an exception, while load returns the defaults and keeps the error to itself.
TEST(ConfigurationSave, UnwritableHomeFailsSaveButNeverLoad) {
    TempDir dir;
    writeFile(dir / "blocker", "a file where a folder should be");
    ScopedEnvironment environment{{{"TAVRIN_HOME", (dir / "blocker" / "Tavrin").string()}}};
    EXPECT_THROW(Configuration().save(), fs::filesystem_error);
    EXPECT_EQ(Configuration::load().deviceHost, "10.11.99.1");
}

TEST_F(ConfigurationTest, SaveOverAFolderFailsAndKeepsIt) {
    // The folder is not empty, so it cannot simply be replaced by a file. Its content must still
    // be there after the failed save.
    fs::create_directories(home / "config.json" / "inside");
    EXPECT_THROW(Configuration().save(), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(home / "config.json" / "inside"));
}

TEST(ConfigurationHome, EnvironmentChoosesTheFolder) {
    TempDir dir;
    struct Case {
        std::optional<std::string> tavrinHome, xdgDataHome;
        fs::path expected;
    };
    const fs::path user = dir / "user";
    // TAVRIN_HOME comes first and is used as written: a relative path stays relative and "~/x" is
    // not expanded. An empty value counts as unset. XDG_DATA_HOME comes next, but only if it is
    // absolute, so "relative" falls through to .local/share in the user's home.
    const std::vector<Case> cases{
        {"/srv/notes", "/data", "/srv/notes"},
        {"rel/home", std::nullopt, "rel/home"},
        {"", "/data", "/data/Tavrin"},
        {std::nullopt, "/data", "/data/Tavrin"},
        {std::nullopt, "", user / ".local/share/Tavrin"},
        {std::nullopt, "relative", user / ".local/share/Tavrin"},
        {"~/x", std::nullopt, "~/x"},
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment{
            {{"TAVRIN_HOME", c.tavrinHome}, {"XDG_DATA_HOME", c.xdgDataHome}, {"HOME", user.string()}}};
        EXPECT_EQ(Configuration::home(), c.expected) << c.tavrinHome.value_or("(unset)");
        EXPECT_EQ(Configuration::file(), c.expected / "config.json");
    }
    // Working out the paths must not create a folder, so the user's home still does not exist
    // after seven lookups.
    EXPECT_FALSE(fs::exists(user));
}

TEST(ConfigurationFolders, LibraryAndExportFolders) {
    TempDir dir;
    ScopedEnvironment environment{{{"TAVRIN_HOME", (dir / "t").string()}, {"HOME", (dir / "user").string()}}};
    Configuration c;
    // Without a source the folder is the same as for the cloud. The tablet has one of its own, so
    // changing the source does not mix the two copies.
    EXPECT_EQ(c.resolvedLibraryPath(), dir / "t" / "mirror");
    c.source = Configuration::Source::cloud;
    EXPECT_EQ(c.resolvedLibraryPath(), dir / "t" / "mirror");
    c.source = Configuration::Source::device;
    EXPECT_EQ(c.resolvedLibraryPath(), dir / "t" / "device");
    // An explicit library path goes before the folder of the source, which is still set to device
    // here. Its tilde is expanded on use, while the file keeps it as typed.
    c.libraryPath = "~/Tablet";
    EXPECT_EQ(c.resolvedLibraryPath(), dir / "user" / "Tablet");
    // There is no default folder for the export: without a path the result is empty.
    EXPECT_FALSE(c.resolvedExportPath());
    c.exportPath = "~/Out";
    EXPECT_EQ(c.resolvedExportPath(), dir / "user" / "Out");
}

TEST(ConfigurationFolders, ExportFolderChoice) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> files;
        bool subfolder;
    };
    // A folder counts as empty if it holds nothing, or only the two files named in the second
    // case. Other content, hidden or not, leads to a subfolder, so that the export does not mix
    // with it. The marker of an earlier export overrules this, and the folder is used again as it
    // is.
    const std::vector<Case> cases{
        {"empty", {}, false},
        {"finder", {".DS_Store", ".localized"}, false},
        {"ordinary", {"notes.txt"}, true},
        {"hidden", {".git/HEAD"}, true},
        {"earlier", {"notes.txt", ".tavrin-export.json"}, false},
    };
    for (const auto& c : cases) {
        fs::path picked = dir / c.name;
        fs::create_directories(picked);
        // Creates parent folders where needed, as ".git/HEAD" is a file in a folder of its own.
        for (const auto& file : c.files) writeFile(picked / file, "x");
        EXPECT_EQ(Configuration::exportFolder(picked), c.subfolder ? picked / "reMarkable" : picked) << c.name;
    }
    // A path that does not exist is returned unchanged, and so is one that names a file, where
    // there is no content to look at.
    EXPECT_EQ(Configuration::exportFolder(dir / "missing"), dir / "missing");
    writeFile(dir / "plain-file", "x");
    EXPECT_EQ(Configuration::exportFolder(dir / "plain-file"), dir / "plain-file");
}

TEST(ConfigurationToken, FreshLowerCaseHex) {
    // Two tokens made one after the other must differ, which a fixed value would fail. The pattern
    // asks for 64 lower-case hex digits.
    auto a = Configuration::newToken(), b = Configuration::newToken();
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{64}")));
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tavrin
