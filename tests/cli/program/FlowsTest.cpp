// Runs that change or write something, run one after another against one home folder.
#include "cli/Usage.h"
#include "support/CliFixture.h"
#include "support/GermanLocale.h"

#include <nlohmann/json.hpp>

namespace tavrin::test::cli {
namespace {
namespace fs = std::filesystem;

// The runs within one test build on each other; each test has its own fixture object and a fresh
// SetUp.
class Flows : public CliFixture {
protected:
    void SetUp() override {
        CliFixture::SetUp();
        addNotebook("nb-meeting", "Meeting", {"Meeting notes about the budget", "Second page with the plan"});
    }
};

TEST_F(Flows, CorrectApproveDiscard) {
    // From standard input, trimmed by the service; the user's correction counts as confirmed.
    auto corrected = tavrin({"correct", "Meeting", "2"}, "  Second page with the new plan\n\n");
    EXPECT_EQ(corrected.out, "Second page with the new plan\n");
    EXPECT_EQ(corrected.err, "");
    EXPECT_EQ(corrected.status, 0);
    EXPECT_EQ(tavrin({"read", "Meeting", "--pages", "2"}).out, "## Page 2\n\nSecond page with the new plan\n");
    // A correction typed by the user does not wait for review.
    EXPECT_EQ(tavrin({"review"}).out, "nothing to review\n");

    // Approving what is already confirmed succeeds and still names the user as its source.
    auto json = nlohmann::json::parse(tavrin({"approve", "Meeting", "2", "--json"}).out);
    EXPECT_EQ(json["text"], "Second page with the new plan");
    EXPECT_EQ(json["correction"], nlohmann::json::parse(R"({"by":"user","confirmed":true})"));

    // The first line is 46 characters long with its line end; more text follows once a correction
    // exists, so the rest is cut off.
    EXPECT_EQ(tavrin({"learning"}).out.substr(0, 46), "1 confirmed corrections, 0 waiting for review\n");
    // Discarding prints the recognised text that applies again. A second discard finds no
    // correction and fails instead of passing silently.
    EXPECT_EQ(tavrin({"discard", "Meeting", "2"}).out, "Second page with the plan\n");
    auto again = tavrin({"discard", "Meeting", "2"});
    EXPECT_EQ(again.err, "tavrin: Page 2 of Meeting has no correction.\n");
    EXPECT_EQ(again.status, 1);

    // The option may stand before the notebook and page, and its text takes the place of standard
    // input.
    EXPECT_EQ(tavrin({"correct", "--text", "Meeting notes about the whole budget", "Meeting", "1"}).out,
              "Meeting notes about the whole budget\n");
}

TEST_F(Flows, InvalidUtf8OnStandardInputIsReplaced) {
    // The byte 0xff cannot occur in UTF-8. It becomes U+FFFD, the three bytes ef bf bd, before the
    // text is written as JSON, as nlohmann::json by default throws when it dumps invalid UTF-8.
    auto outcome = tavrin({"correct", "Meeting", "1", "--json"}, "Budget \xff plan");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(nlohmann::json::parse(outcome.out)["text"], "Budget \xef\xbf\xbd plan");
}

// Each change prints the whole list in the order the words were added. In JSON the ü stays as it
// is and is not escaped.
TEST_F(Flows, Vocabulary) {
    EXPECT_EQ(tavrin({"vocabulary", "add", "Tavrin"}).out, "Tavrin\n");
    EXPECT_EQ(tavrin({"vocabulary", "add", "Müller", "--json"}).out, "[\n  \"Tavrin\",\n  \"Müller\"\n]\n");
    EXPECT_EQ(tavrin({"vocabulary", "remove", "Tavrin"}).out, "Müller\n");
    EXPECT_EQ(tavrin({"learning"}).out, "0 confirmed corrections, 0 waiting for review\nvocabulary: Müller\n");
}

TEST_F(Flows, ImageWritesTheFileAndPrintsItsAbsolutePath) {
    // This command prints a plain path even with --json. Without -o the file is named after the
    // page and lands in the working folder.
    auto outcome = tavrin({"image", "Meeting", "1", "--json"});
    const auto written = dir().path() / "page-1.png";
    EXPECT_EQ(outcome.out, written.string() + "\n");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The first eight bytes of a PNG file are its fixed signature.
    EXPECT_EQ(readFile(written).substr(0, 8), "\x89PNG\r\n\x1a\n");

    writeFile(dir() / "out" / "old.png", std::string(100000, 'x'));  // overwritten, not appended to
    // A relative path is resolved against the working folder and printed in full. A scale of "nan"
    // does not stop the run from writing an image.
    outcome = tavrin({"image", "Meeting", "2", "-o", "out/old.png", "--scale", "nan"});
    EXPECT_EQ(outcome.out, (dir().path() / "out/old.png").string() + "\n");
    EXPECT_EQ(readFile(dir() / "out" / "old.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

    // A missing folder is not created. The message is compared up to the colon, as the reason
    // after it comes from outside the test.
    outcome = tavrin({"image", "Meeting", "2", "-o", "missing/folder/p.png"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("tavrin: cannot write " + (dir().path() / "missing/folder/p.png").string() + ": ", 0),
              0u)
        << outcome.err;
}

TEST_F(Flows, JsonOutputIsPrettySortedWithPlainSlashes) {
    // The keys are in alphabetical order and the slash in a path is not written as \/, so the text
    // can be compared as a whole.
    auto outcome = tavrin({"list", "--json"});
    EXPECT_EQ(outcome.out,
              "[\n  {\n    \"folder\": \"/\",\n    \"id\": \"nb-meeting\",\n    \"kind\": \"notebook\",\n"
              "    \"modified\": \"2025-03-01T09:30:00Z\",\n    \"name\": \"Meeting\",\n    \"pages\": 2,\n"
              "    \"path\": \"/Meeting\"\n  }\n]\n");
    // "--json" goes first, even between an option and its value.
    auto pages = nlohmann::json::parse(tavrin({"read", "Meeting", "--pages", "--json", "1"}).out);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]["number"], 1);
    EXPECT_EQ(pages[0]["text"], "Meeting notes about the budget");
    auto status = nlohmann::json::parse(tavrin({"--json", "status"}).out);
    EXPECT_EQ(status["library"], library().string());
    // A library that was never synced has no such key in JSON, where the plain text says "never".
    EXPECT_FALSE(status.contains("lastSync"));
}

TEST_F(Flows, PendingPagesAreCountedAndRecognisedByIndex) {
    // The last argument leaves the page unrecognised, so it is pending until the index run below.
    addNotebook("nb-new", "Fresh", {"Shopping list with bread and milk"}, "", false);
    EXPECT_EQ(tavrin({"search", "budget"}).out,
              "/Meeting p.1: Meeting notes about the budget\n(1 pages not recognised yet — run `tavrin index`)\n");
    // The hint about pending pages is printed even when the limit leaves no matches.
    EXPECT_EQ(tavrin({"search", "--limit", "0", "budget"}).out,
              "no matches\n(1 pages not recognised yet — run `tavrin index`)\n");
    EXPECT_EQ(tavrin({"status"}).out.find("pages        3 with ink, 1 not recognised yet\n") != std::string::npos,
              true);
    auto indexed = tavrin({"index"});  // the real Tesseract engine reads the new page
    EXPECT_EQ(indexed.status, 0);
    EXPECT_EQ(indexed.out, "1 pages recognised\n");
    // Progress counts the three pages with ink, while the result counts the one that was newly
    // recognised.
    EXPECT_EQ(indexed.err, "\rrecognising 1/3\rrecognising 2/3\rrecognising 3/3\n");
    // With nothing pending any more, the hint is gone.
    EXPECT_EQ(tavrin({"search", "zzzz"}).out, "no matches\n");
}

TEST_F(Flows, OutputNobodyReadsIsNoFailure) {
    Invocation invocation{{"list"}, environment(), "", dir().path()};
    // The listing cannot be delivered, yet the run has to end with status 0 and stay silent.
    invocation.outputClosed = true;
    const auto outcome = runTavrin(invocation);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
}

TEST_F(Flows, NoLocaleReachesTheOutput) {
    // A correction is needed first, because the percentage that a locale could format appears only
    // once something was corrected.
    tavrin({"correct", "Meeting", "1", "--text", "Meeting notes about a budget"});
    const auto plain = tavrin({"learning"});
    ASSERT_NE(plain.out.find(" % characters corrected"), std::string::npos) << plain.out;
    auto folder = germanLocaleFolder();
    if (!folder) GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
    // The new variable hides the method of the same name from its own initialiser on, hence
    // this->.
    auto environment = this->environment();
    // LOCPATH tells glibc where to find the locale built for the test, and LC_ALL overrides the
    // other locale variables. German writes a decimal comma, so a number formatted by the locale
    // would differ from the plain run.
    environment["LOCPATH"] = folder->string();
    environment["LC_ALL"] = "de_DE.UTF-8";
    const auto german = runTavrin({{"learning"}, environment, "", dir().path()});
    EXPECT_EQ(german.out, plain.out);
}

// The password-helper answer, whatever the arguments, and without touching the settings.
TEST_F(Flows, PasswordHelperAnswer) {
    fs::remove(home() / "config.json");
    // An optional keeps an unset variable apart from one set to nothing: two empty strings still
    // give an answer, a bare line end, but one unset variable gives none.
    struct Row {
        std::optional<std::string> secret, require;
        bool answers;
    };
    const std::vector<Row> rows = {
        {"s3cret pass", "force", true},
        {"", "force", true},
        {"", "", true},
        {"x", "", true},
        {"s3cret", std::nullopt, false},
        {std::nullopt, "force", false},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& row : rows) {
        // Removed again for each row, so whether the file exists afterwards tells which way this
        // run went: an ordinary run creates it, a password answer does not.
        fs::remove(home() / "config.json");
        auto environment = this->environment();
        if (row.secret) environment["TAVRIN_ASKPASS_SECRET"] = *row.secret;
        if (row.require) environment["SSH_ASKPASS_REQUIRE"] = *row.require;
        // An ordinary command is passed along on purpose: where no answer is due its normal output
        // appears, and otherwise the secret takes its place.
        const auto outcome = runTavrin({{"status"}, environment, "", dir().path()});
        const std::string label =
            "secret " + row.secret.value_or("(unset)") + ", require " + row.require.value_or("(unset)");
        if (row.answers) {
            // Reading the secret is valid here, since the rows that expect an answer all have one.
            EXPECT_EQ(outcome.out, *row.secret + "\n") << label;
            EXPECT_EQ(outcome.err, "") << label;
            EXPECT_EQ(outcome.status, 0) << label;
            EXPECT_FALSE(fs::exists(home() / "config.json")) << label;
        } else {
            EXPECT_EQ(outcome.out.rfind("library      ", 0), 0u) << label;
            EXPECT_EQ(outcome.status, 0) << label;
            EXPECT_TRUE(fs::exists(home() / "config.json")) << label;
        }
    }
    // ssh passes its prompt as the argument; a broken settings file is neither read nor repaired.
    writeFile(home() / "config.json", "{ broken");
    auto environment = this->environment();
    environment["TAVRIN_ASKPASS_SECRET"] = "pw";
    environment["SSH_ASKPASS_REQUIRE"] = "force";
    // Taken as a command, this prompt would be unknown and end with status 1, so status 0 shows
    // that the answer comes before the arguments are looked at.
    const auto outcome = runTavrin({{"root@10.11.99.1's password: "}, environment, "", dir().path()});
    EXPECT_EQ(outcome.out, "pw\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(readFile(home() / "config.json"), "{ broken");
}

TEST_F(Flows, EveryOrdinaryRunRepairsTheSettingsFirst) {
    writeFile(home() / "config.json", "{ broken");
    // Even a run that fails on its command has put the settings right by then: the file parses
    // again and holds the default device address.
    const auto outcome = tavrin({"no-such-command"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tavrin: unknown command no-such-command\n\n" + tavrin::cli::usageText() + "\n");
    auto repaired = nlohmann::json::parse(readFile(home() / "config.json"));
    EXPECT_EQ(repaired["deviceHost"], "10.11.99.1");

    // A missing file is created in the same way, even by a plain request for help.
    fs::remove(home() / "config.json");
    EXPECT_EQ(tavrin({"help"}).status, 0);
    EXPECT_TRUE(fs::exists(home() / "config.json"));
}

}  // namespace
}  // namespace tavrin::test::cli
