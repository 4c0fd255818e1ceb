// Many programs writing one home folder at once: every write that reports success is found
// in the files afterwards.
#include "support/CliFixture.h"
#include "support/LoopbackHttp.h"

#include "core/index/NoteIndex.h"
#include "core/learning/CorrectionStore.h"

#include <nlohmann/json.hpp>

#include <regex>
#include <thread>

namespace tavrin::test::cli {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Also the number of pages in the notebook, so that each program can have a page to itself.
constexpr int writers = 30;

class ConcurrentWriters : public CliFixture {
protected:
    void SetUp() override {
        CliFixture::SetUp();
        std::vector<std::optional<std::string>> pages;
        for (int i = 1; i <= writers; ++i) pages.push_back("Page number " + std::to_string(i) + " of the plan");
        addNotebook("nb-plan", "Plan", pages);
    }

    // Runs `count` programs at the same moment; each gets its own arguments.
    std::vector<Outcome> together(int count, const std::function<std::vector<std::string>(int)>& arguments) const {
        // Sized before the threads start, so each one fills its own element without a lock and no
        // element moves.
        std::vector<Outcome> outcomes(static_cast<size_t>(count));
        std::vector<std::thread> threads;
        // The index is captured by value because the loop goes on changing it. The arguments
        // function is called from several threads at once and must not change shared state.
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&, i] { outcomes[static_cast<size_t>(i)] = tavrin(arguments(i)); });
        // The threads refer to locals of this function, so they have to end before it returns.
        for (auto& thread : threads) thread.join();
        return outcomes;
    }

    static void expectAllSucceeded(const std::vector<Outcome>& outcomes) {
        for (const auto& outcome : outcomes) EXPECT_EQ(outcome.status, 0) << outcome.err;
    }

    // Opens a new store on each call, so the result comes from the files the programs left behind.
    CorrectionStore::Pages storedCorrections() const {
        return CorrectionStore(home() / "corrections").corrections("nb-plan");
    }
};

TEST_F(ConcurrentWriters, EveryCorrectionApprovalAndWordIsKept) {
    // Page numbers start at 1 and texts at 0: program 0 corrects page 1 to "Fixed 0".
    expectAllSucceeded(together(writers, [](int i) {
        return std::vector<std::string>{"correct", "Plan", std::to_string(i + 1), "--text",
                                        "Fixed " + std::to_string(i)};
    }));
    auto corrections = storedCorrections();
    // Stops here if a correction is lost, as the lookups below would throw on a missing page.
    ASSERT_EQ(corrections.size(), static_cast<size_t>(writers));
    for (int i = 0; i < writers; ++i)
        EXPECT_EQ(corrections.at("nb-plan-p" + std::to_string(i + 1)).text, "Fixed " + std::to_string(i));

    // Unconfirmed readings of every page, then thirty approvals at once.
    for (auto& [id, correction] : corrections) {
        // A correction typed by the user is already confirmed, so the approvals would have nothing
        // to change without this reset.
        correction.by = "ai";
        correction.confirmed = false;
    }
    CorrectionStore(home() / "corrections").store(corrections, "nb-plan");
    expectAllSucceeded(together(writers, [](int i) {
        return std::vector<std::string>{"approve", "Plan", std::to_string(i + 1)};
    }));
    for (const auto& [id, correction] : storedCorrections()) EXPECT_TRUE(correction.confirmed) << id;

    expectAllSucceeded(together(writers, [](int i) {
        return std::vector<std::string>{"vocabulary", "add", "Word" + std::to_string(i)};
    }));
    // Word0 to Word29 are all different, so a lost write leaves fewer than 30.
    EXPECT_EQ(CorrectionStore(home() / "corrections").vocabulary().added.size(), static_cast<size_t>(writers));
}

// The six settings share one file, so a program that wrote back a copy read too early would drop
// another program's value.
TEST_F(ConcurrentWriters, SettingsChangedAtOnceAreAllKept) {
    const std::vector<std::vector<std::string>> changes{
        {"config", "set", "sync-interval", "17"}, {"config", "set", "ai-days", "9"},
        {"config", "set", "port", "4567"},        {"config", "set", "host", "127.0.0.7"},
        {"config", "set", "languages", "de-DE"},  {"config", "set", "pdf", "off"},
    };
    // A lost write depends on timing, so repeating the round gives it more chances to show.
    for (int round = 0; round < 3; ++round) {
        expectAllSucceeded(together(static_cast<int>(changes.size()), [&](int i) { return changes[size_t(i)]; }));
        // Parsing also shows that no half-written file was left. Numbers and switches are stored
        // as JSON numbers and booleans, though they were typed as words: "off" becomes false.
        const auto stored = nlohmann::json::parse(readFile(home() / "config.json"));
        EXPECT_EQ(stored["syncIntervalMinutes"], 17);
        EXPECT_EQ(stored["ai"]["onSyncDays"], 9);
        EXPECT_EQ(stored["httpPort"], 4567);
        EXPECT_EQ(stored["deviceHost"], "127.0.0.7");
        EXPECT_EQ(stored["languages"], nlohmann::json::array({"de-DE"}));
        EXPECT_EQ(stored["exportPDF"], false);
        // The next round starts from other values, so a lost write would show.
        writeConfig(nlohmann::json{{"libraryPath", library().string()}, {"httpToken", std::string(64, 'a')}}.dump());
    }
}

// One MCP request with the bearer token on a fresh connection; the whole reply.
std::string httpPost(int port, const std::string& path, const std::string& body, const std::string& token) {
    // Content-Length is the size of the body in bytes, and Connection: close asks the server to
    // end the connection after its reply.
    return exchangeHttp(port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                  "Authorization: Bearer " + token + "\r\n" +
                                  "Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\n" +
                                  "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST_F(ConcurrentWriters, TheServerAndCommandsWritingTogetherLoseNothing) {
    // Has to equal the token the server uses: the wait below looks for it in the server's output,
    // and the clients send it.
    const std::string token(64, 'a');
    // The server is started with port 0, which lets the system pick a free one; the real number is
    // read from the address it prints.
    int port = 0;
    std::vector<Outcome> commands;
    // One slot per client, sized up front so the threads can write side by side.
    std::vector<std::string> replies(writers);
    const auto started = runUntil(
        {{"serve", "--port", "0"}, environment(), "", dir().path()}, "Authorization: Bearer " + token + "\n", 20s,
        [&](const std::string& err) {
            std::smatch match;
            if (std::regex_search(err, match, std::regex("127\\.0\\.0\\.1:(\\d+)/mcp"))) port = std::stoi(match[1]);
            // The clients start before the commands, so requests to the running server and
            // separate programs write the same vocabulary at the same time.
            std::vector<std::thread> clients;
            for (int i = 0; i < writers; ++i)
                clients.emplace_back([&, i] {
                    const auto call = nlohmann::json{
                        {"jsonrpc", "2.0"},
                        {"id", i},
                        {"method", "tools/call"},
                        {"params", {{"name", "vocabulary"}, {"arguments", {{"add", {"Served" + std::to_string(i)}}}}}}};
                    replies[size_t(i)] = httpPost(port, "/mcp", call.dump(), token);
                });
            // Returns once the commands have ended; the clients are joined after that, because
            // destroying a thread that is still joinable ends the whole test program.
            commands = together(writers, [](int i) {
                return std::vector<std::string>{"vocabulary", "add", "Typed" + std::to_string(i)};
            });
            for (auto& client : clients) client.join();
        });
    // Without the marker there was no server to talk to, so the test stops here and shows what it
    // printed.
    ASSERT_TRUE(started.sawMarker) << started.err;
    expectAllSucceeded(commands);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    for (const auto& reply : replies) EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;

    const auto added = CorrectionStore(home() / "corrections").vocabulary().added;
    // The two groups mix in no fixed order, so the words are looked up in a set and not compared
    // as a list.
    const std::set<std::string> words(added.begin(), added.end());
    for (int i = 0; i < writers; ++i) {
        EXPECT_TRUE(words.count("Served" + std::to_string(i))) << i;
        EXPECT_TRUE(words.count("Typed" + std::to_string(i))) << i;
    }
}

}  // namespace
}  // namespace tavrin::test::cli
