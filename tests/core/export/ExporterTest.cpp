/*
 * Drives Exporter::apply() against a temporary folder and checks the report, the files on disk and
 * the manifest that links one run to the next. A file belongs to the exporter only while the
 * manifest lists it and its bytes still hash to the recorded value; otherwise it is kept as the
 * user's. An owned file is made again when its fingerprint changes or it is missing, and removed
 * when no longer wanted. Counting callbacks make needless work show as well.
 */
#include "core/export/Exporter.h"
#include "core/util/FileLock.h"
#include "core/util/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <functional>
#include <stdexcept>
#include <thread>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// A wanted file whose content and fingerprint the test sets; every make is counted.
struct Wanted {
    std::string path;
    std::string content;
    // Stands for the state of the source: a test writes "2" here to say that the source changed,
    // separately from the content.
    std::string fingerprint = "1";
};

class ExporterTest : public ::testing::Test {
protected:
    test::TempDir temp;
    fs::path folder = temp / "export";
    // Not reset by run(), so a test that counts a single run sets it to zero first.
    int makes = 0;
    std::string failingPath;  // make of this path throws

    // Builds a new Exporter for each call, so only the folder and its manifest carry anything
    // over.
    ExportReport run(const std::vector<Wanted>& wanted) {
        std::vector<ExportItem> items;
        for (const auto& w : wanted)
            items.push_back({w.path, w.fingerprint, [this, w] {
                                 ++makes;
                                 if (w.path == failingPath) throw std::runtime_error("cannot render");
                                 return w.content;
                             }});
        return Exporter(folder).apply(items);
    }
    Exporter::State manifest() const { return Exporter::loadState(folder); }
    std::string at(const std::string& path) const { return readFile(folder / path); }
};

using Paths = std::vector<std::string>;

// Steps below change entries by index: 2 is the day note, 3 the inbox note. The reports come back
// sorted by path, not in this order.
const std::vector<Wanted> notebook = {
    {"Work/Plan/Plan.pdf", "%PDF one"},
    {"Work/Plan/attachments/Plan p02.png", "png two"},
    {"Work/Plan/2024-03-05 Plan.md", "# day one"},
    {"Inbox/2024-03-06 Inbox.md", "# inbox"},
};

TEST_F(ExporterTest, Scenarios) {
    struct Step {
        const char* name;
        std::function<std::vector<Wanted>()> prepare;  // changes the folder, returns the wanted files
        Paths written, removed, keptEdited;
        int64_t unchanged;
        int makes;
    };
    // Each step starts from the folder and manifest the step before it left, so neither the order
    // nor the contents can be changed alone.
    const std::vector<Step> steps = {
        {"first export",
         [] { return notebook; },
         {"Inbox/2024-03-06 Inbox.md", "Work/Plan/2024-03-05 Plan.md", "Work/Plan/Plan.pdf",
          "Work/Plan/attachments/Plan p02.png"},
         {},
         {},
         0,
         4},
        {"nothing changed", [] { return notebook; }, {}, {}, {}, 4, 0},
        {"a note edited by hand",
         [&] {
             writeFile(folder / "Work/Plan/2024-03-05 Plan.md", "# day one, with my own line");
             auto wanted = notebook;
             wanted[2].fingerprint = "2";  // even a changed source does not overwrite it
             return wanted;
         },
         {},
         {},
         {"Work/Plan/2024-03-05 Plan.md"},
         3,
         0},
        {"the written bytes restored",
         [&] {
             // The hash matches again, so the file returns to the exporter. It is then made once
             // because the manifest still holds fingerprint "1", which means the entry outlived
             // the edited step.
             writeFile(folder / "Work/Plan/2024-03-05 Plan.md", "# day one");
             auto wanted = notebook;
             wanted[2].fingerprint = "2";
             wanted[2].content = "# day one, new";
             return wanted;
         },
         {"Work/Plan/2024-03-05 Plan.md"},
         {},
         {},
         3,
         1},
        {"a deleted file written again",
         [&] {
             fs::remove(folder / "Work/Plan/Plan.pdf");
             auto wanted = notebook;
             wanted[2].fingerprint = "2";
             wanted[2].content = "# day one, new";
             return wanted;
         },
         {"Work/Plan/Plan.pdf"},
         {},
         {},
         3,
         1},
        {"the user's own file at a wanted path",
         [&] {
             writeFile(folder / "Work/Plan/2024-03-07 Plan.md", "mine");
             auto wanted = notebook;
             wanted[2] = {"Work/Plan/2024-03-05 Plan.md", "# day one, new", "2"};
             wanted.push_back({"Work/Plan/2024-03-07 Plan.md", "# day three"});
             return wanted;
         },
         {},
         {},
         {"Work/Plan/2024-03-07 Plan.md"},
         4,
         0},
        {"a page moved to another day",
         [&] {
             // With the user's file gone, nothing of the user's holds the folder open when the
             // last step empties it.
             fs::remove(folder / "Work/Plan/2024-03-07 Plan.md");
             auto wanted = notebook;
             wanted[2] = {"Work/Plan/2024-03-04 Plan.md", "# day zero"};
             return wanted;
         },
         {"Work/Plan/2024-03-04 Plan.md"},
         {"Work/Plan/2024-03-05 Plan.md"},
         {},
         3,
         1},
        {"a notebook no longer exported",
         [&] {
             // Lies in a folder about to lose its last exported file. The check after the loop
             // shows that it does not hold the folder back.
             writeFile(folder / "Work/Plan/attachments/.DS_Store", "finder");
             return std::vector<Wanted>{notebook[3]};
         },
         {},
         {"Work/Plan/2024-03-04 Plan.md", "Work/Plan/Plan.pdf", "Work/Plan/attachments/Plan p02.png"},
         {},
         1,
         0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        makes = 0;
        const auto wanted = step.prepare();
        const auto report = run(wanted);
        EXPECT_EQ(report.target, folder.string());
        EXPECT_EQ(report.written, step.written);
        EXPECT_EQ(report.removed, step.removed);
        EXPECT_EQ(report.keptEdited, step.keptEdited);
        EXPECT_EQ(report.unchanged, step.unchanged);
        EXPECT_EQ(makes, step.makes);
        // The manifest holds exactly the wanted files the exporter wrote and still owns.
        for (const auto& w : wanted) {
            // Kept files are skipped here, because the manifest may still hold an entry with the
            // older hash or none at all.
            const bool kept =
                std::find(step.keptEdited.begin(), step.keptEdited.end(), w.path) != step.keptEdited.end();
            if (kept) continue;
            ASSERT_TRUE(manifest().files.count(w.path)) << w.path;
            EXPECT_EQ(manifest().files.at(w.path).sha256, Exporter::sha(at(w.path))) << w.path;
        }
    }
    // Emptied folders went, one after the other, up to the export folder, which stays.
    EXPECT_FALSE(fs::exists(folder / "Work"));
    EXPECT_TRUE(fs::exists(folder / "Inbox/2024-03-06 Inbox.md"));
    EXPECT_EQ(manifest().files.size(), 1u);
}

TEST_F(ExporterTest, EditedStaleFileIsReportedOnceAndStays) {
    run(notebook);
    writeFile(folder / "Inbox/2024-03-06 Inbox.md", "# inbox, edited");
    const Paths kept = {"Inbox/2024-03-06 Inbox.md"};
    EXPECT_EQ(run({}).keptEdited, kept);
    // The first empty run reports the file and drops its entry, so this second one no longer knows
    // of it.
    EXPECT_TRUE(run({}).keptEdited.empty());
    EXPECT_EQ(at("Inbox/2024-03-06 Inbox.md"), "# inbox, edited");
    EXPECT_TRUE(manifest().files.empty());
    EXPECT_EQ(readFile(folder / ".tavrin-export.json"), "{\n  \"files\": {}\n}");
}

TEST_F(ExporterTest, ManifestIsPrettySortedWithEscapedSlashes) {
    run({notebook[3], notebook[0]});
    const auto text = readFile(folder / ".tavrin-export.json");
    const std::string sha = Exporter::sha("# inbox");
    EXPECT_EQ(text.rfind("{\n  \"files\": {\n    \"Inbox\\/2024-03-06 Inbox.md\": {\n      \"fingerprint\"", 0), 0u)
        << text;
    EXPECT_NE(text.find("\"sha256\": \"" + sha + "\""), std::string::npos);
    EXPECT_LT(text.find("Inbox"), text.find("Work"));
}

TEST_F(ExporterTest, BrokenManifestCountsAsEmpty) {
    const std::vector<std::string> broken = {
        "not json",
        R"({"files":{"Inbox/2024-03-06 Inbox.md":{"fingerprint":"1"}}})",
        R"({"other":{}})",
    };
    for (const auto& text : broken) {
        SCOPED_TRACE(text);
        // Each text needs a fresh export, as the file kept in the round before is no longer owned.
        fs::remove_all(folder);
        run({notebook[3]});
        writeFile(folder / ".tavrin-export.json", text);
        makes = 0;
        const auto report = run({notebook[3]});
        // The file holds just what the exporter wrote, but without a usable record it cannot be
        // told from the user's own, so it is kept and not taken over.
        EXPECT_EQ(report.keptEdited, Paths{"Inbox/2024-03-06 Inbox.md"});
        EXPECT_EQ(makes, 0);
        EXPECT_TRUE(manifest().files.empty());
    }
}

TEST_F(ExporterTest, ManifestCannotReachOutsideTheFolder) {
    // Files outside the export folder, named by an edited manifest with their true hashes.
    writeFile(temp / "outside.txt", "precious");
    writeFile(temp / "elsewhere" / "kept.txt", "precious too");
    fs::create_directories(folder);
    // Nothing in the text of a path through this link shows that it leaves the folder; that takes
    // a look at the disk.
    fs::create_directory_symlink(temp / "elsewhere", folder / "link");
    // The true hash makes each entry look owned and unedited, so the path alone has to keep these
    // files from being deleted.
    const std::string sha = Exporter::sha("precious");
    nlohmann::json files = nlohmann::json::object();
    for (const auto& path : {std::string("../outside.txt"), (temp / "outside.txt").string(), std::string("a/./b"),
                             std::string("a//b"), std::string(""), std::string("a/../../outside.txt")})
        files[path] = {{"fingerprint", "1"}, {"sha256", sha}};
    files["link/kept.txt"] = {{"fingerprint", "1"}, {"sha256", Exporter::sha("precious too")}};
    // The explicit length keeps what follows the NUL; without it the key would end at "nul".
    files[std::string("nul\0/x", 7)] = {{"fingerprint", "1"}, {"sha256", sha}};
    writeFile(folder / ".tavrin-export.json", nlohmann::json{{"files", files}}.dump());

    // A wanted file through the link is never written either.
    const auto report = run({{"link/kept.txt", "replaced"}, notebook[3]});
    EXPECT_TRUE(report.removed.empty());
    EXPECT_EQ(report.keptEdited, Paths{"link/kept.txt"});
    EXPECT_EQ(report.written, Paths{"Inbox/2024-03-06 Inbox.md"});
    EXPECT_EQ(readFile(temp / "outside.txt"), "precious");
    EXPECT_EQ(readFile(temp / "elsewhere" / "kept.txt"), "precious too");
    EXPECT_EQ(manifest().files.size(), 1u);
    EXPECT_TRUE(Exporter::plainRelativePath("Work/Plan/x.md"));
}

TEST_F(ExporterTest, FailurePartWayRecordsWhatWasWritten) {
    run({notebook[0], notebook[3]});
    failingPath = "Work/Plan/2024-03-05 Plan.md";
    // The PDF changed and is written, the note's make fails: the stale inbox note stays.
    auto wanted = std::vector<Wanted>{{"Work/Plan/Plan.pdf", "%PDF new", "2"}, notebook[2]};
    // Items are worked in the given order: in path order the note would come first and the PDF
    // would not have been written.
    EXPECT_THROW(run(wanted), std::runtime_error);
    EXPECT_EQ(at("Work/Plan/Plan.pdf"), "%PDF new");
    // The manifest is saved even though apply() throws. Without that the new PDF would look edited
    // on the next run, as its bytes would not match the old hash.
    EXPECT_EQ(manifest().files.at("Work/Plan/Plan.pdf").fingerprint, "2");

    failingPath.clear();
    makes = 0;
    const auto report = run(wanted);
    EXPECT_EQ(report.written, Paths{"Work/Plan/2024-03-05 Plan.md"});
    EXPECT_EQ(report.removed, Paths{"Inbox/2024-03-06 Inbox.md"});
    EXPECT_TRUE(report.keptEdited.empty());
    EXPECT_EQ(report.unchanged, 1);
    EXPECT_EQ(makes, 1);
}

TEST_F(ExporterTest, DeleteFailurePartWayKeepsThatEntry) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may delete anywhere";
    run({notebook[0], notebook[3]});
    // A folder the exporter cannot delete from: the stale PDF stays and stays recorded.
    fs::permissions(folder / "Work/Plan", fs::perms::owner_write, fs::perm_options::remove);
    // EXPECT and not ASSERT, so that the next line still gives the write permission back; the
    // retry needs it.
    EXPECT_THROW(run({notebook[3]}), fs::filesystem_error);
    fs::permissions(folder / "Work/Plan", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(manifest().files.count("Work/Plan/Plan.pdf"));
    EXPECT_EQ(run({notebook[3]}).removed, Paths{"Work/Plan/Plan.pdf"});
}

TEST_F(ExporterTest, ExportsIntoOneFolderTakeTurns) {
    run({notebook[3]});
    std::optional<ExportReport> second;
    // Declared outside the block because the join has to come after the lock is released; joining
    // inside would wait forever.
    std::thread other;
    {
        FileLock held(folder / Exporter::lockName);
        other = std::thread([&] { second = run({notebook[3], notebook[0]}); });
        // Time for the thread to reach the lock. A slow thread can only hide a missing lock, not
        // fail the test by itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // While another export holds the folder, nothing is written.
        EXPECT_FALSE(fs::exists(folder / "Work/Plan/Plan.pdf"));
    }
    other.join();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->written, Paths{"Work/Plan/Plan.pdf"});
    EXPECT_EQ(manifest().files.size(), 2u);
}

TEST_F(ExporterTest, FolderThatCannotBeCreatedFails) {
    writeFile(temp / "file", "x");
    // A regular file stands where the parent folder should be. The zero count shows that the
    // folder is made before any content is.
    folder = temp / "file" / "export";
    EXPECT_THROW(run(notebook), fs::filesystem_error);
    EXPECT_EQ(makes, 0);
}

}  // namespace
}  // namespace tavrin
