/*
 * Checks how API keys are stored, looked up and borrowed from a sign-in tool. The key store tests
 * run against a private keyring, which has to be started and put in the environment before AIKeys
 * first talks to the bus, so they begin by calling keyring(). That keyring is shared by the tests
 * of the program, and each test therefore removes the keys it depends on before and after its
 * checks. The sign-in tool is played by small shell scripts in temporary folders, whose output and
 * exit status decide whether a token is accepted.
 */
#include "core/ai/AIFailure.h"
#include "core/ai/AIKeys.h"
#include "support/Keyring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// One keyring for the whole test program: libsecret keeps its connection to the first bus.
const test::Keyring& keyring() {
    // Both statics are set up once, in this order: the keyring must be running before its address
    // can be read for the variable. Later calls change nothing.
    static const test::Keyring shared;
    // The comma expression runs setenv for its effect and yields true, which ties the call to the
    // one-time setup of a static. The last argument 1 replaces an address that is already set.
    static const bool pointed = (::setenv("DBUS_SESSION_BUS_ADDRESS", shared.busAddress().c_str(), 1), true);
    (void)pointed;
    return shared;
}

// A stand-in sign-in tool: a shell script with this body.
fs::path antScript(const fs::path& folder, const std::string& body, bool executable = true) {
    // Creates missing parent folders too, so a caller can pass a path like ".local/bin" in a fresh
    // home.
    fs::create_directories(folder);
    const auto path = folder / "ant";
    test::writeFile(path, "#!/bin/sh\n" + body + "\n");
    // Without the execute bits the file exists but cannot be run, which is the case a search for
    // the tool has to pass over.
    fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644));
    return path;
}

TEST(KeyStore, StoreReplacesTheOneItemAndRemoveIsSilent) {
    keyring();
    // Another test of the program may have left a key in the shared keyring, so the test starts by
    // clearing it.
    AIKeys::remove(AIEngine::openai);
    EXPECT_FALSE(AIKeys::keychain(AIEngine::openai));
    AIKeys::store("first", AIEngine::openai);
    AIKeys::store("second", AIEngine::openai);
    EXPECT_EQ(AIKeys::keychain(AIEngine::openai), "second");
    // Asks the keyring itself and not AIKeys, because reading a key back would not reveal a second
    // item beside it.
    const auto items = keyring().search(std::string(AIKeys::serviceName), "openai");
    EXPECT_EQ(std::count(items.begin(), items.end(), '['), 1) << items;  // one "[/org/...]" heading
    EXPECT_NE(items.find("label = Tavrin – ChatGPT (OpenAI API)"), std::string::npos) << items;
    EXPECT_FALSE(AIKeys::keychain(AIEngine::anthropic));
    // With the keyring running, no problem with the key store is reported.
    EXPECT_FALSE(AIKeys::keyStoreProblem());

    // A key that could inject a header line is refused, and the stored one stays.
    for (const std::string bad : {"evil\r\nX-Other: 1", "a\nb", "tab\tkey"}) {
        // Coming back from store without an exception is the failure here. An AIFailure is caught
        // and its kind checked; an exception of another type ends the test as failed.
        try {
            AIKeys::store(bad, AIEngine::openai);
            ADD_FAILURE() << "stored " << bad;
        } catch (const AIFailure& failure) {
            EXPECT_EQ(failure.kind(), AIFailure::Case::unreadableAnswer);
        }
    }
    EXPECT_EQ(AIKeys::keychain(AIEngine::openai), "second");

    AIKeys::remove(AIEngine::openai);
    // The second call finds nothing to remove and must still return without an exception.
    AIKeys::remove(AIEngine::openai);
    EXPECT_FALSE(AIKeys::keychain(AIEngine::openai));
}

TEST(KeyStore, ResolveTakesEnvironmentThenKeyStoreThenSignInTool) {
    keyring();
    test::TempDir home;
    // This folder under HOME is one of the places searched for the tool, so resolve finds the
    // script without being told its path.
    antScript(home.path() / ".local/bin", "echo lent-token");
    // Lookups get this map and not the environment of the test process, so an API key set on the
    // machine cannot change the result.
    const AIKeys::Environment bare{{"HOME", home.path().string()}};
    // Copies the bare environment for each call, so a variable set for one check is gone in the
    // next.
    auto with = [&](std::string name, std::string value) {
        auto environment = bare;
        environment[name] = value;
        return environment;
    };
    AIKeys::remove(AIEngine::anthropic);
    AIKeys::remove(AIEngine::brevot);
    AIKeys::remove(AIEngine::openai);

    using Credential = std::optional<AICredential>;
    // The value is passed on with its blanks, untrimmed. The variable wins although the sign-in
    // tool is there to answer as well.
    EXPECT_EQ(AIKeys::resolve(AIEngine::anthropic, with("ANTHROPIC_API_KEY", " env key ")),
              Credential(AICredential{" env key ", false, "environment ANTHROPIC_API_KEY"}));
    // Nothing is stored yet, so the lookup reaches the tool. The second member is true for a lent
    // token and false for an Anthropic key from the environment or the store; for OpenAI it is
    // true in both cases.
    EXPECT_EQ(AIKeys::resolve(AIEngine::anthropic, bare), Credential(AICredential{"lent-token", true, "ant sign-in"}));
    AIKeys::store("stored-anthropic", AIEngine::anthropic);
    // A variable that is empty or holds only blanks counts as not set. The stored key then comes
    // before the tool, which would still lend its token.
    for (const auto& skipped : {std::string(), std::string("  \t")})
        EXPECT_EQ(AIKeys::resolve(AIEngine::anthropic, with("ANTHROPIC_API_KEY", skipped)),
                  Credential(AICredential{"stored-anthropic", false, "keychain"}));

    AIKeys::store("stored-openai", AIEngine::openai);
    EXPECT_EQ(AIKeys::resolve(AIEngine::openai, bare), Credential(AICredential{"stored-openai", true, "keychain"}));
    EXPECT_EQ(AIKeys::resolve(AIEngine::openai, with("OPENAI_API_KEY", "sk-env")),
              Credential(AICredential{"sk-env", true, "environment OPENAI_API_KEY"}));
    // The sign-in tool lends tokens for Anthropic alone; a key of blanks is no key.
    EXPECT_FALSE(AIKeys::resolve(AIEngine::brevot, bare));
    // The value is written to the key store as it is, and resolve is what passes over it.
    AIKeys::store("   ", AIEngine::brevot);
    EXPECT_FALSE(AIKeys::resolve(AIEngine::brevot, bare));
    EXPECT_EQ(AIKeys::resolve(AIEngine::brevot, with("BREVOT_TOKEN", "gw")),
              Credential(AICredential{"gw", false, "environment BREVOT_TOKEN"}));
    // Leaves the shared keyring without these keys for the tests that run after this one.
    for (auto engine : {AIEngine::anthropic, AIEngine::openai, AIEngine::brevot}) AIKeys::remove(engine);
}

TEST(SignInTool, AcceptsOneWordFromASuccessfulRun) {
    test::TempDir folder;
    struct Case {
        std::string body;
        std::optional<std::string> token;
    };
    // The first script answers only if it is called with exactly these arguments, and the newline
    // after its token is cut off. The others print two words, print a word but end with status 1,
    // print nothing, or print to standard error. None of those gives a token.
    const std::vector<Case> cases = {
        {"[ \"$*\" = 'auth print-credentials --access-token' ] && printf 'tok-123\\n'", "tok-123"},
        {"echo two words", std::nullopt},
        {"echo tok; exit 1", std::nullopt},
        {"true", std::nullopt},
        {"echo tok >&2", std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each case gets a folder of its own, numbered from 0, as the script has the same name in
        // all of them.
        const auto tool = antScript(folder.path() / std::to_string(index++), c.body);
        EXPECT_EQ(AIKeys::antToken({tool}), c.token) << c.body;
    }
    const auto unusable = antScript(folder.path() / "plain", "echo tok", false);
    const auto usable = antScript(folder.path() / "next", "echo second");
    // The list is tried in order. A missing file and one without execute permission are passed
    // over, and the third entry answers.
    EXPECT_EQ(AIKeys::antToken({folder.path() / "missing/ant", unusable, usable}), "second");
    // Fixes the places and their order. The system folder comes before the two in the user's home.
    EXPECT_EQ(AIKeys::antCandidates("/home/u"),
              (std::vector<fs::path>{"/usr/local/bin/ant", "/home/u/.local/bin/ant", "/home/u/go/bin/ant"}));
}

TEST(SignInTool, AToolThatNeverEndsIsEndedAtTheTimeLimit) {
    test::TempDir folder;
    const auto marker = folder.path() / "still-running";
    // The tool and what it starts keep the output pipe open; both must go.
    const auto tool = antScript(folder.path(), "sleep 30 & echo token; sleep 30; touch '" + marker.string() + "'");
    const auto start = std::chrono::steady_clock::now();
    // Half a second replaces the default limit. The token was printed before the limit ran out,
    // but a tool that had to be ended gives none.
    EXPECT_FALSE(AIKeys::antToken({tool}, std::chrono::milliseconds(500)));
    // The bound lies between the limit of 0.5 seconds and the 30 seconds of the sleeps. Waiting
    // for the sleeping child to close the pipe would go past it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(AIKeys::antTimeLimit, std::chrono::seconds(15));
}

}  // namespace
}  // namespace tavrin
