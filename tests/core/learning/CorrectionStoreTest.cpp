/*
 * Fixes the stored form and the reading rules of page corrections, kept as one JSON file per
 * notebook, and of the vocabulary file beside them. Reading is forgiving, as missing or
 * undecodable files give an empty result, while a failed write throws. The vocabulary shares the
 * folder with the notebook files, so the store has to keep the two apart both when it names a file
 * and when it reads them all.
 */
#include "core/learning/CorrectionStore.h"
#include "core/learning/Learning.h"
#include "core/util/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// Giving a model makes the correction one by "ai", otherwise it is by "user". The slash in
// recognized is bound to show up escaped in the written file.
Correction correction(std::string text, bool confirmed = true, std::optional<std::string> model = std::nullopt) {
    Correction c;
    c.hash = "h";
    c.text = std::move(text);
    c.by = model ? "ai" : "user";
    c.model = std::move(model);
    c.confirmed = confirmed;
    c.recognized = "machine/reading";
    c.date = *IsoDate::parse("2025-03-01T09:30:00Z");
    return c;
}

TEST(CorrectionStore, MissingFolderReadsEmptyAndFirstStoreCreatesIt) {
    TempDir dir;
    CorrectionStore store(dir / "corrections");
    EXPECT_TRUE(store.corrections("nb").empty());
    EXPECT_TRUE(store.all().empty());
    EXPECT_EQ(store.vocabulary(), CorrectionStore::Vocabulary{});
    // Storing no pages still writes a file, with an empty pages object.
    store.store({}, "nb");
    EXPECT_TRUE(fs::is_directory(dir / "corrections"));
    EXPECT_EQ(test::readFile(dir / "corrections" / "nb.json"), "{\n  \"pages\": {}\n}");
    EXPECT_TRUE(store.corrections("nb").empty());
}

TEST(CorrectionStore, WritesThePrettySortedFormAndReadsItBack) {
    TempDir dir;
    CorrectionStore store(dir.path());
    Correction ai = correction("a/b", false, "ollama/llama3");
    ai.date += std::chrono::milliseconds(750);  // fractions are not stored
    CorrectionStore::Pages pages{{"p2", correction("two")}, {"p1", ai}};
    store.store(pages, "Work/Meeting");
    std::string bytes = test::readFile(dir / "Work_Meeting.json");
    // Members come in alphabetical order, p1 stands before p2 although it was given second,
    // slashes are escaped, and p2 gets no model line because it has no model.
    EXPECT_EQ(
        bytes,
        "{\n  \"pages\": {\n    \"p1\": {\n      \"by\": \"ai\",\n      \"confirmed\": false,\n"
        "      \"date\": \"2025-03-01T09:30:00Z\",\n      \"hash\": \"h\",\n      \"model\": \"ollama\\/llama3\",\n"
        "      \"recognized\": \"machine\\/reading\",\n      \"text\": \"a\\/b\"\n    },\n    \"p2\": {\n"
        "      \"by\": \"user\",\n      \"confirmed\": true,\n      \"date\": \"2025-03-01T09:30:00Z\",\n"
        "      \"hash\": \"h\",\n      \"recognized\": \"machine\\/reading\",\n      \"text\": \"two\"\n    }\n  }\n}");
    // Whole seconds are what survives, so the 750 ms are taken off again before comparing.
    ai.date -= std::chrono::milliseconds(750);
    EXPECT_EQ(store.corrections("Work/Meeting"), (CorrectionStore::Pages{{"p1", ai}, {"p2", correction("two")}}));
}

TEST(CorrectionStore, UndecodableFilesReadAsNoCorrections) {
    TempDir dir;
    CorrectionStore store(dir.path());
    const std::string good =
        R"({"by":"user","confirmed":true,"date":"2025-03-01T09:30:00Z","hash":"h","recognized":"r","text":"t"})";
    for (
        std::string bad : {
            // In order: a numeric date, a date without a time, fractional seconds, a string for
            // confirmed, no recognized, a good page next to a bad one, and no pages at all. The
            // sixth shows that one bad page costs the whole file.
            std::string(R"({"pages":{"p":)") +
                R"({"by":"user","confirmed":true,"date":1740821400,"hash":"h","recognized":"r","text":"t"}}})",
            std::string(R"({"pages":{"p":)") +
                R"({"by":"user","confirmed":true,"date":"2025-03-01","hash":"h","recognized":"r","text":"t"}}})",
            std::string(R"({"pages":{"p":)") +
                R"({"by":"user","confirmed":true,"date":"2025-03-01T09:30:00.5Z","hash":"h","recognized":"r","text":"t"}}})",
            std::string(R"({"pages":{"p":)") +
                R"({"by":"user","confirmed":"yes","date":"2025-03-01T09:30:00Z","hash":"h","recognized":"r","text":"t"}}})",
            std::string(R"({"pages":{"p":)") +
                R"({"by":"user","confirmed":true,"date":"2025-03-01T09:30:00Z","hash":"h","text":"t"}}})",
            std::string(R"({"pages":{"ok":)") + good + R"(,"p":{"by":"user"}}})",
            std::string("{}"),
        }) {
        test::writeFile(dir / "nb.json", bad);
        EXPECT_TRUE(store.corrections("nb").empty()) << bad;
    }
    test::writeFile(dir / "nb.json", R"({"extra":1,"pages":{"p":)" + good + "}}");
    ASSERT_EQ(store.corrections("nb").size(), 1u);
    // model is optional: the good page lacks it and still decodes. The unknown member extra is
    // ignored.
    EXPECT_FALSE(store.corrections("nb").at("p").model);
}

TEST(CorrectionStore, AllReadsEveryNotebookFileButTheVocabularyAndSkipsDamage) {
    TempDir dir;
    CorrectionStore store(dir.path());
    store.store({{"p", correction("one")}}, "a");
    store.store({{"p", correction("two")}, {"q", correction("three")}}, "b");
    // None of the next three files may count: the first is not valid JSON, and the other two hold
    // a valid correction but do not end in lower-case .json. Reading either would add a second
    // "one".
    test::writeFile(dir / "broken.json", "{");
    test::writeFile(dir / "upper.JSON", test::readFile(dir / "a.json"));
    test::writeFile(dir / "notes.txt", test::readFile(dir / "a.json"));
    store.store(CorrectionStore::Vocabulary{{"Zettel"}, {}});
    std::vector<std::string> texts;
    for (const auto& c : store.all()) texts.push_back(c.text);
    // Sorting keeps the check independent of the order in which all() returns the corrections.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "three", "two"}));
}

TEST(CorrectionStore, VocabularyRoundTripAndPartialFile) {
    TempDir dir;
    CorrectionStore store(dir.path());
    CorrectionStore::Vocabulary vocabulary{{"Zettel", "a/b"}, {"foo"}};
    store.store(vocabulary);
    EXPECT_EQ(test::readFile(dir / "vocabulary.json"),
              "{\n  \"added\": [\n    \"Zettel\",\n    \"a\\/b\"\n  ],\n  \"removed\": [\n    \"foo\"\n  ]\n}");
    EXPECT_EQ(store.vocabulary(), vocabulary);
    // Both lists are required: with removed missing, even the x in added is dropped.
    test::writeFile(dir / "vocabulary.json", R"({"added":["x"]})");
    EXPECT_EQ(store.vocabulary(), CorrectionStore::Vocabulary{});
}

TEST(CorrectionStore, ANotebookNamedVocabularyNeverReplacesTheVocabulary) {
    TempDir dir;
    CorrectionStore store(dir.path());
    store.store(CorrectionStore::Vocabulary{{"Zettel"}, {}});
    store.store({{"p", correction("page text")}}, "vocabulary");
    EXPECT_EQ(store.vocabulary().added, std::vector<std::string>{"Zettel"});
    ASSERT_EQ(store.corrections("vocabulary").size(), 1u);
    // all() has to leave out the vocabulary file but not this notebook, so the notebook's page
    // must sit under another file name.
    EXPECT_EQ(store.all().size(), 1u);
}

TEST(CorrectionStore, StoreFailurePassesTheFileSystemError) {
    TempDir dir;
    test::writeFile(dir / "file", "x");
    // A folder cannot be created below a plain file, whatever rights the user has, so both kinds
    // of store fail.
    CorrectionStore store(dir / "file" / "corrections");  // parent is a file
    EXPECT_THROW(store.store({}, "nb"), fs::filesystem_error);
    EXPECT_THROW(store.store(CorrectionStore::Vocabulary{}), fs::filesystem_error);
}

}  // namespace
}  // namespace tavrin
