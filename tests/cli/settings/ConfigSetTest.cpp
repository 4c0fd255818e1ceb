// `tavrin config` and `tavrin config set`: every key of the table, the value readings, the
// checks that save nothing.
#include "core/config/Configuration.h"
#include "support/CliFixture.h"

#include <nlohmann/json.hpp>

namespace tavrin::test::cli {
namespace {
using nlohmann::json;

// Works on the settings file from both sides: startWith prepares it before a run and savedSettings
// reads it.
class ConfigSet : public CliFixture {
protected:
    json savedSettings() const { return json::parse(readFile(home() / "config.json")); }
    // The settings file before the run: the fixture's, with `extra` merged in.
    void startWith(const json& extra) {
        // merge_patch goes into nested objects and replaces single members, so an "ai" object in
        // extra leaves other members of a stored "ai" alone. A null in extra would delete the key.
        json settings = savedSettings();
        settings.merge_patch(extra);
        writeConfig(settings.dump(2));
    }
};

// One run of "config set" and what it must do. A row with a failure is checked for its message and
// an unchanged file, and its field and expected value are not looked at. A row without one is
// checked against the saved file.
struct Row {
    const char* key;
    std::string value;
    json before;          // merged into the settings first
    // A pointer such as "/ai/model" reaches into a nested object, while "/httpPort" names a
    // top-level member.
    const char* field;    // JSON pointer into the saved file
    json expected;        // null: the field is absent
    const char* failure;  // the message after "tavrin: ", when the value is refused
};

TEST_F(ConfigSet, EveryKeyOfTheTable) {
    // A leading "~/" in the export and library values is expanded to this folder before saving, so
    // "~/Notes" is stored as this path plus "/Notes". The rmapi value keeps its tilde in the file.
    const std::string user = (dir() / "home").string();  // the user's home, not TAVRIN_HOME
    // A starting point with an engine, a model and an address. Changing the engine to openai drops
    // the model and the address, while setting anthropic again keeps both.
    const json anthropicWithModel = {{"ai", {{"engine", "anthropic"}, {"model", "m"}, {"baseURL", "http://h"}}}};
    // Keywords are matched exactly: "off" removes the export path, but "OFF" is stored as a path.
    // Switches ignore case, and "maybe" counts as false. Numbers may carry a sign but no other
    // text, so "+9000" gives 9000 while "80 " gives the default 8787; the range is not checked,
    // and -5 is saved. Languages are split at commas: empty parts are dropped, and a blank after a
    // comma stays, as in " en-US".
    const Row rows[] = {
        {"source", "device", json::object(), "/source", "device", nullptr},
        {"source", "cloud", json::object(), "/source", "cloud", nullptr},
        {"source", "Device", json::object(), "", nullptr, "source is device or cloud"},
        {"host", "192.168.1.5", json::object(), "/deviceHost", "192.168.1.5", nullptr},
        {"export", "off", {{"exportPath", "/x"}}, "/exportPath", nullptr, nullptr},
        {"export", "none", {{"exportPath", "/x"}}, "/exportPath", nullptr, nullptr},
        {"export", "", {{"exportPath", "/x"}}, "/exportPath", nullptr, nullptr},
        {"export", "OFF", json::object(), "/exportPath", "OFF", nullptr},
        {"export", "~/Notes", json::object(), "/exportPath", user + "/Notes", nullptr},
        {"pdf", "YES", {{"exportPDF", false}}, "/exportPDF", true, nullptr},
        {"pdf", "maybe", json::object(), "/exportPDF", false, nullptr},
        {"sync-on-connect", "0", json::object(), "/syncOnConnect", false, nullptr},
        {"library", "default", json::object(), "/libraryPath", nullptr, nullptr},
        {"library", "~/Lib", json::object(), "/libraryPath", user + "/Lib", nullptr},
        {"library", "Default", json::object(), "/libraryPath", "Default", nullptr},
        {"rmapi", "~/bin/rmapi", json::object(), "/rmapiPath", "~/bin/rmapi", nullptr},
        {"port", "+9000", json::object(), "/httpPort", 9000, nullptr},
        {"port", "-5", json::object(), "/httpPort", -5, nullptr},
        {"port", "eighty", json::object(), "/httpPort", 8787, nullptr},
        {"port", "80 ", json::object(), "/httpPort", 8787, nullptr},
        {"http", "On", json::object(), "/httpEnabled", true, nullptr},
        {"sync-interval", "0", json::object(), "/syncIntervalMinutes", 0, nullptr},
        {"languages", "de-DE, en-US", json::object(), "/languages", {"de-DE", " en-US"}, nullptr},
        {"languages", ",fr-FR,,", json::object(), "/languages", {"fr-FR"}, nullptr},
        {"ai", "gpt", json::object(), "", nullptr, "ai is off, ollama, anthropic, openai or brevot"},
        {"ai",
         "openai",
         anthropicWithModel,
         "/ai",
         {{"engine", "openai"}, {"onSync", false}, {"onSyncDays", 14}, {"scope", "uncertain"}},
         nullptr},
        {"ai",
         "anthropic",
         anthropicWithModel,
         "/ai",
         {{"engine", "anthropic"},
          {"model", "m"},
          {"baseURL", "http://h"},
          {"onSync", false},
          {"onSyncDays", 14},
          {"scope", "uncertain"}},
         nullptr},
        {"ai-model", "default", anthropicWithModel, "/ai/model", nullptr, nullptr},
        {"ai-model", "", anthropicWithModel, "/ai/model", nullptr, nullptr},
        {"ai-model", "claude-x", json::object(), "/ai/model", "claude-x", nullptr},
        {"ai-url", "default", anthropicWithModel, "/ai/baseURL", nullptr, nullptr},
        {"ai-url", "http://127.0.0.1:11434", json::object(), "/ai/baseURL", "http://127.0.0.1:11434", nullptr},
        {"ai-on-sync", "TRUE", json::object(), "/ai/onSync", true, nullptr},
        {"ai-scope", "all", json::object(), "/ai/scope", "all", nullptr},
        {"ai-scope", "some", json::object(), "", nullptr, "ai-scope is uncertain or all"},
        {"ai-days", "30", json::object(), "/ai/onSyncDays", 30, nullptr},
        {"ai-days", "a week", json::object(), "/ai/onSyncDays", 14, nullptr},
        {"colour", "red", json::object(), "", nullptr, "unknown key colour"},
        {"Source", "cloud", json::object(), "", nullptr, "unknown key Source"},
        {"exportPath", "/x", json::object(), "", nullptr, "unknown key exportPath"},
    };
    // Kept from before the first row, so that the loop can put it back for each one.
    const std::string fixtureSettings = readFile(home() / "config.json");
    for (const auto& row : rows) {
        const std::string label = std::string(row.key) + " " + row.value;
        // Starting again from the fixture's settings keeps a row from seeing what the row before
        // it saved. It must come before startWith, which merges into the file as it stands.
        writeConfig(fixtureSettings);
        startWith(row.before);
        // Taken after the merge, so it is the text the program finds when it starts.
        const std::string before = readFile(home() / "config.json");
        const auto run = tavrin({"config", "set", row.key, row.value});
        // A refused value must leave standard output empty and the file the same to the byte. The
        // continue skips the checks on saved fields, which a refused row has none of.
        if (row.failure) {
            EXPECT_EQ(run.status, 1) << label;
            EXPECT_EQ(run.err, std::string("tavrin: ") + row.failure + "\n") << label;
            EXPECT_EQ(run.out, "") << label;
            EXPECT_EQ(readFile(home() / "config.json"), before) << label << ": nothing is saved";
            continue;
        }
        EXPECT_EQ(run.status, 0) << label << ": " << run.err;
        const std::string after = readFile(home() / "config.json");
        // Comparing with the text, not with parsed JSON, means that spacing and key order have to
        // agree too. The output has one newline more than the file.
        EXPECT_EQ(run.out, after + "\n") << label << ": prints the file as saved";
        const json saved = json::parse(after);
        const json::json_pointer field(row.field);
        // A removed setting must be missing from the file, and a stored null would not pass. In
        // the other branch value() gives null for a missing field, so the comparison fails with
        // its label and the loop goes on.
        if (row.expected.is_null())
            EXPECT_FALSE(saved.contains(field)) << label;
        else
            EXPECT_EQ(saved.value(field, json()), row.expected) << label;
        // Only "ai" touches more than its own setting.
        // (the file before the run is sparse: read as settings, it shows every field)
        json others = saved, earlier = json(json::parse(before).get<Configuration>());
        // Finds the top-level member that holds the field. "/exportPDF" and "/ai" have an empty
        // parent, so the leading slash is cut off and "exportPDF" or "ai" is left. "/ai/model" has
        // the parent "/ai", so the whole "ai" object is meant.
        const std::string top =
            json::json_pointer(row.field).parent_pointer().empty() ? std::string(row.field).substr(1) : "ai";
        // The changed member is taken out on both sides and the rest has to be equal. Erasing a
        // key that is absent does nothing, which covers the rows where the setting was removed or
        // was not there before.
        others.erase(top);
        earlier.erase(top);
        EXPECT_EQ(others, earlier) << label;
    }
}

TEST_F(ConfigSet, WrongNumberOfWordsIsTheUsage) {
    const std::string before = readFile(home() / "config.json");
    // One word after "set", none, and three: the command wants exactly a key and a value, and the
    // count is checked before the key, since "a" is not reported as unknown.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"config", "set", "host"}, {"config", "set"}, {"config", "set", "a", "b", "c"}}) {
        const auto run = tavrin(words);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "tavrin: usage: tavrin config set <key> <value>\n");
    }
    // Read once after the loop, as a write by any of the three runs would show here.
    EXPECT_EQ(readFile(home() / "config.json"), before);
}

TEST_F(ConfigSet, ConfigPrintsTheFileOrTheLoadedValue) {
    // The path has slashes because the two ways of printing can differ in how they write them.
    startWith({{"exportPath", "/notes/a/b"}});
    const std::string file = readFile(home() / "config.json");
    for (const std::vector<std::string>& words : {std::vector<std::string>{"config"}, {"config", "show"}}) {
        const auto run = tavrin(words);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, file + "\n");  // exactly as stored, with the bearer token
    }
    // With --json the loaded settings are printed as JSON, so the output is parsed here and not
    // compared with the text of the file.
    const auto asJSON = tavrin({"config", "--json"});
    EXPECT_EQ(asJSON.status, 0);
    const json printed = json::parse(asJSON.out);
    EXPECT_EQ(printed.at("httpToken"), std::string(64, 'a'));
    EXPECT_EQ(printed.at("exportPath"), "/notes/a/b");  // "/" unescaped
    // Parsing turns "\/" into "/", so the check on the parsed value passes for both spellings.
    // Only the raw output shows that the slashes are printed plain.
    EXPECT_NE(asJSON.out.find("\"/notes/a/b\""), std::string::npos);
    EXPECT_EQ(printed.at("httpPort"), 8787);
}

}  // namespace
}  // namespace tavrin::test::cli
