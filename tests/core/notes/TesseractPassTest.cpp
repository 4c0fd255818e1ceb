/*
 * Takes the example library through the service with real Tesseract engines: recognise everything,
 * then check status, reading and search on the result. Later checks depend on indexAll having
 * filled the cache, which lives in a temporary folder along with the index, outside the example
 * library.
 */
#include "NotesFixture.h"
#include "core/recognition/TesseractRecognizer.h"
#include "core/util/Unicode.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {
namespace fs = std::filesystem;

// One real recognition run over the example library, with one Tesseract engine per worker.
TEST(TesseractPass, RecognisesTheExampleLibrary) {
    test::TempDir home;
    const fs::path library = fs::path(TAVRIN_SOURCE_DIR) / "examples/library";
    // Makes a new engine on each call, because one Tesseract instance must not be used by several
    // threads at once. The service gets its first from make() and can ask moreRecognizers for
    // others.
    auto make = [] {
        return std::make_shared<TesseractRecognizer>(std::vector<std::string>{"de-DE", "en-US"},
                                                     std::vector<std::string>{});
    };
    NoteService::Options options;
    options.workers = 3;
    options.moreRecognizers = make;
    NoteService service(Library(library, home / "cache"), NoteIndex(home / "index"), make(), nullptr, std::nullopt,
                        false, std::nullopt, nullptr, std::nullopt, options);

    auto report = service.indexAll();
    EXPECT_EQ(report.recognized, 6);
    // The streamed front() is evaluated just when the check fails, that is when the list has an
    // element.
    EXPECT_TRUE(report.failed.empty()) << report.failed.front();
    EXPECT_EQ(service.status().pendingPages, 0);

    auto meeting = service.read("Team meeting");
    ASSERT_EQ(meeting.size(), 2u);
    // Folded, so capital letters in the recognised text do not matter. Single words are looked for
    // instead of the full text, which leaves room for misread characters elsewhere.
    const std::string folded = Unicode::folded(meeting[0].text);
    for (const char* word : {"budget", "hiring", "website"}) EXPECT_NE(folded.find(word), std::string::npos) << word;
    EXPECT_FALSE(meeting[0].sketch);
    EXPECT_TRUE(meeting[1].sketch);

    auto diary = service.read("/Personal/Tagebuch");
    // Ink that yields no text is marked as a sketch with empty raw text, and it still counts as
    // recognised: nothing was pending above.
    EXPECT_TRUE(diary[1].hasInk && diary[1].sketch && diary[1].raw.empty());

    auto hits = service.search("budget", 5);
    ASSERT_FALSE(hits.hits.empty());
    EXPECT_EQ(hits.hits[0].notebook.name, "Team meeting");
    EXPECT_EQ(hits.pendingPages, 0);
}

}  // namespace
}  // namespace tavrin
