/*
 * Runs eight threads against one NoteService that correct pages, add words and read the same
 * notebook at once, then checks the stored totals and texts.
 */
#include "NotesFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavrin {
namespace {
using test::markedPage;

// Read-modify-writes of one corrections file and of the vocabulary from several threads
// lose nothing.
TEST(Concurrency, CorrectionsAndVocabularyEditsFromManyThreads) {
    test::NotesHome home;
    std::vector<test::PageSpec> pages;
    for (int i = 1; i <= 8; ++i) pages.push_back({"p" + std::to_string(i), markedPage(i), std::nullopt});
    home.notebook({"nb", "Shared", "", pages, std::nullopt});
    auto service = home.service(std::make_shared<test::FakeRecognizer>(), 4);
    std::vector<std::thread> threads;
    // Thread t owns page t + 1, so the final texts are predictable although the threads share one
    // corrections file. Each word contains its thread and round, and 8 threads times 3 rounds give
    // the 24 words expected below.
    for (int t = 0; t < 8; ++t) {
        // t is captured by value, because the loop changes it while earlier threads are running.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                service->correct("Shared", t + 1, "text " + std::to_string(t), Correction::Author::user());
                service->addWord("word" + std::to_string(t) + "x" + std::to_string(round));
                service->read("Shared");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(CorrectionStore(home.home() / "corrections").corrections("nb").size(), 8u);
    EXPECT_EQ(CorrectionStore(home.home() / "corrections").vocabulary().added.size(), 24u);
    for (const auto& page : service->read("Shared")) EXPECT_EQ(page.text, "text " + std::to_string(page.number - 1));
}

}  // namespace
}  // namespace tavrin
