/*
 * Covers what the service reports about a library and how it draws single pages. The status tests
 * write notebooks, cache entries or a stamp file into a fresh home and then ask a new service, so
 * its answers come from what is on disk. The image test reads the picture size out of the returned
 * PNG bytes instead of decoding them.
 */
#include "NotesFixture.h"
#include "core/ink/LinesFile.h"
#include "core/sources/CloudSync.h"
#include "core/sources/DeviceSync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace tavrin {
namespace {
using test::markedPage;
using test::NotesHome;

// Four of Alpha's five pages have ink. a1 is up to date; a2, a4 and a5 are pending, a5 because
// nothing was cached for it.
TEST(Status, CountsInkedAndPendingPages) {
    NotesHome home;
    home.notebook({"a",
                   "Alpha",
                   "",
                   {{"a1", markedPage(1), std::nullopt},
                    {"a2", markedPage(2), std::nullopt},
                    {"a3", std::nullopt, std::nullopt},
                    {"a4", markedPage(4), std::nullopt},
                    {"a5", markedPage(5), std::nullopt}},
                   std::nullopt});
    // A notebook without pages still counts as a notebook.
    home.notebook({"b", "Beta", "", {}, std::nullopt});
    test::cacheCurrent(home, "a", "a1", "one");
    test::cacheCurrent(home, "a", "a2", "two", std::nullopt);  // lacks the outside share
    test::cacheCurrent(home, "a", "a4", "four");
    test::writeFile(home.inkFile("a", "a4"), markedPage(40));  // changed since recognition
    auto status = home.service(std::make_shared<test::FakeRecognizer>())->status();
    // Four workers must reach the same status as the default service.
    EXPECT_EQ(home.service(std::make_shared<test::FakeRecognizer>(), 4)->status(), status);
    EXPECT_EQ(status.library, home.library().string());
    EXPECT_EQ(status.notebooks, 2);
    EXPECT_EQ(status.pagesWithInk, 4);
    EXPECT_EQ(status.pendingPages, 3);
    EXPECT_FALSE(status.lastSync);
    EXPECT_EQ(status.source, "none");
}

TEST(Status, ReadsTheLastSyncStamp) {
    // The whole text must be a number: a leading space or a trailing newline is enough to refuse
    // it. "inf" and "1e300" do parse as floating point but fit no date, so they give none either.
    const std::vector<std::pair<std::string, std::optional<int64_t>>> cases{
        {"1734700000.123456", 1734700000123},
        {"1734700000", 1734700000000},
        {"not a number", std::nullopt},
        {" 1734700000", std::nullopt},
        {"1734700000\n", std::nullopt},
        {"", std::nullopt},
        {"inf", std::nullopt},
        {"1e300", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        NotesHome home;
        test::writeFile(home.indexFolder() / "last-sync", text);
        auto lastSync = home.service(std::make_shared<test::FakeRecognizer>())->status().lastSync;
        // ASSERT rather than EXPECT, because the lines below dereference lastSync and must not be
        // reached when it is empty.
        ASSERT_EQ(lastSync.has_value(), expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(lastSync->time_since_epoch()).count(),
                      *expected);
        }
    }
}

TEST(Status, DescribesTheSource) {
    test::TempDir dir;
    // The sources are just constructed, never run; describe needs no more than their type and, for
    // a device, the address in its link.
    DeviceSync device(DeviceLink("127.0.0.1", dir / "ssh"), dir / "lib");
    CloudSync cloud(dir / "rmapi", dir / "mirror");
    EXPECT_EQ(NoteService::describe(&device), "device 127.0.0.1");
    EXPECT_EQ(NoteService::describe(&cloud), "cloud");
    EXPECT_EQ(NoteService::describe(nullptr), "none");
}

TEST(PageImage, ClampsTheScaleAndDrawsBlankPages) {
    NotesHome home;
    home.notebook({"a",
                   "Alpha",
                   "",
                   {{"a1", markedPage(1), std::nullopt},
                    {"a2", std::nullopt, std::nullopt},
                    {"a3", std::string("not ink"), std::nullopt}},
                   std::nullopt});
    auto service = home.service(std::make_shared<test::FakeRecognizer>());
    // In a PNG the width follows the 8-byte signature and the 4-byte length and 4-byte type of the
    // first chunk, so it starts at byte 16 and the height at 20. Both are big-endian.
    auto size = [](const std::string& png) {
        auto be32 = [&](size_t at) {
            // The cast to uint8_t comes first: a plain char may be signed, and a byte above 127
            // would otherwise spread its sign bits over the higher bytes.
            return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
                   (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
        };
        return std::pair<uint32_t, uint32_t>(be32(16), be32(20));
    };
    // Scale 1 gives 1404 by 1872. Smaller or negative scales stop at a tenth, 140 by 187, and 5
    // stops at double size. NaN compares false with everything, so it tests the clamp separately;
    // it must land at the lower end.
    const std::vector<std::pair<double, std::pair<uint32_t, uint32_t>>> cases{
        {0, {140, 187}}, {-3, {140, 187}}, {std::nan(""), {140, 187}}, {1, {1404, 1872}}, {5, {2808, 3744}}};
    for (const auto& [scale, expected] : cases) EXPECT_EQ(size(service->pageImage("Alpha", 1, scale)), expected);
    // A page without an ink file is drawn blank at the requested size, whereas one whose ink
    // cannot be parsed throws.
    EXPECT_EQ(size(service->pageImage("Alpha", 2, 0.5)), (std::pair<uint32_t, uint32_t>(702, 936)));
    EXPECT_THROW(service->pageImage("Alpha", 3, 1), LinesFile::ParseError);
    // Pages count from 1 and the notebook has three, so 0 and 4 lie just outside either end.
    for (int64_t page : {0, 4}) EXPECT_THROW(service->pageImage("Alpha", page, 1), NoteService::Failure);
}

}  // namespace
}  // namespace tavrin
