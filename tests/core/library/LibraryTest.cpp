#include "core/library/Library.h"
#include "core/util/ProcessRunner.h"
#include "core/util/Sha256.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace tavrin {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::readFile;
using test::TempDir;
using test::writeFile;

// A one-notebook store in `folder`, with one page holding ink.
void storeDocument(const fs::path& folder, const std::string& id, const std::string& name,
                   const std::string& parent = "") {
    writeFile(folder / (id + ".metadata"), json{{"visibleName", name}, {"parent", parent}}.dump());
    writeFile(folder / (id + ".content"), json{{"pages", {"p1"}}}.dump());
    writeFile(folder / id / "p1.rm", "ink of " + name);
}

// Zips everything in `contents` (links stored as links) into `archive` with the real zip.
void zipFolder(const fs::path& contents, const fs::path& archive) {
    auto result = ProcessRunner::run("/bin/sh", {"-c", "cd \"$1\" && /usr/bin/zip -q -r -y \"$2\" .", "sh",
                                                 contents.string(), fs::absolute(archive).string()});
    ASSERT_EQ(result.status, 0) << result.output;
}

void archiveOf(const fs::path& archive, const std::string& id, const std::string& name) {
    TempDir contents;
    storeDocument(contents.path(), id, name);
    zipFolder(contents.path(), archive);
}

std::vector<std::string> paths(const std::vector<Notebook>& notebooks) {
    std::vector<std::string> result;
    for (const auto& notebook : notebooks) result.push_back(notebook.path());
    return result;
}

void setModified(const fs::path& file, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class LibraryTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path root = dir / "library";
    fs::path cache = dir / "home" / "cache";
    Library library{root, cache};

    void SetUp() override { fs::create_directories(root); }
};

TEST(NotebookRecord, PathAndJson) {
    struct Case {
        const char* folder;
        const char* expected;
    };
    for (auto [folder, expected] : std::vector<Case>{{"/", "/Ideas"}, {"/Work", "/Work/Ideas"}, {"/Work/2024", "/Work/2024/Ideas"}}) {
        Notebook notebook;
        notebook.name = "Ideas";
        notebook.folder = folder;
        EXPECT_EQ(notebook.path(), expected);
    }
    Notebook notebook{"id1", "Ideas", "/", "notebook", dateFromUnixSeconds(1718123456), {}};
    notebook.pages = {{"p1", 1, "/lib/id1/p1.rm", dateFromUnixSeconds(1718123400)}, {"p2", 2, std::nullopt, std::nullopt}};
    json encoded = notebook;
    EXPECT_EQ(encoded["modified"], "2024-06-11T16:30:56Z");
    EXPECT_EQ(encoded["pages"][0]["file"], "/lib/id1/p1.rm");
    EXPECT_FALSE(encoded["pages"][1].contains("file") || encoded["pages"][1].contains("modified"));
    EXPECT_EQ(encoded.get<Notebook>(), notebook);
}

TEST_F(LibraryTest, EmptyOrMissingLibraryGivesNothing) {
    EXPECT_TRUE(library.scan().empty());
    EXPECT_TRUE(Library(dir / "missing", cache).scan().empty());
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(LibraryTest, RootIsStandardized) {
    EXPECT_EQ(Library(dir / "a" / ".." / "library" / "." / "", cache).root, root);
    EXPECT_EQ(Library(dir / "x", "rel/cache").cache, "rel/cache");
}

TEST_F(LibraryTest, StoreCopiesKeepTheirOwnFoldersWhereverTheyLie) {
    for (const fs::path& store : {root, root / "Backups" / "Old"}) {
        fs::remove_all(root);
        writeFile(store / "f.metadata", json{{"type", "CollectionType"}, {"visibleName", "Work"}}.dump());
        storeDocument(store, "n1", "Ideas", "f");
        storeDocument(store, "n2", "Top");
        auto notebooks = library.scan();
        EXPECT_EQ(paths(notebooks), (std::vector<std::string>{"/Top", "/Work/Ideas"})) << store;
        EXPECT_EQ(notebooks[1].pages.at(0).file, store / "n1" / "p1.rm");
    }
}

TEST_F(LibraryTest, StoreFolderHidesArchivesAndSubfoldersBesideIt) {
    storeDocument(root, "n1", "Only");
    archiveOf(root / "Beside.zip", "z1", "Zipped");
    storeDocument(root / "Sub", "n2", "Nested");
    EXPECT_EQ(paths(library.scan()), (std::vector<std::string>{"/Only"}));
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(LibraryTest, ArchivesByExtensionTakeTheirFolderFromTheWalk) {
    struct Case {
        fs::path file;
        std::optional<std::string> path;  // absent: ignored
    };
    const std::vector<Case> cases{
        {"Notes.ZIP", "/Notes"},         {"Inbox/Scans/Scan.rmdoc", "/Inbox/Scans/Scan"},
        {"Notes.rm", std::nullopt},      {"Notes.pdf", std::nullopt},
        {".Hidden.zip", std::nullopt},   {".hidden/Inside.zip", std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::create_directories((root / c.file).parent_path());
        archiveOf(root / c.file, "doc" + std::to_string(++n), c.file.stem().string());
    }
    std::vector<std::string> expected;
    for (const auto& c : cases)
        if (c.path) expected.push_back(*c.path);
    std::sort(expected.begin(), expected.end());
    auto notebooks = library.scan();
    EXPECT_EQ(paths(notebooks), expected);
    const auto& scan = notebooks[0].path() == "/Inbox/Scans/Scan" ? notebooks[0] : notebooks[1];
    EXPECT_EQ(readFile(*scan.pages.at(0).file), "ink of Scan");
    EXPECT_EQ(scan.pages[0].file->parent_path().parent_path(), library.cacheFolder(root / "Inbox/Scans/Scan.rmdoc"));
}

TEST_F(LibraryTest, ArchiveIsUnpackedAgainOnlyWhenItChanges) {
    const fs::path archive = root / "Book.zip";
    archiveOf(archive, "b1", "Book");
    setModified(archive, 1718123456);
    ASSERT_EQ(library.scan().size(), 1u);
    const fs::path folder = library.cacheFolder(archive);
    EXPECT_EQ(readFile(folder / ".stamp"), "1718123456.0-" + std::to_string(fs::file_size(archive)));
    const fs::path marker = folder / "marker";

    writeFile(marker, "");
    ASSERT_EQ(library.scan().size(), 1u);
    EXPECT_TRUE(fs::exists(marker)) << "an unchanged archive is not unpacked again";

    setModified(archive, 1718123457);
    ASSERT_EQ(library.scan().size(), 1u);
    EXPECT_FALSE(fs::exists(marker)) << "a touched archive refills its cache folder";

    writeFile(marker, "");
    archiveOf(dir / "other.zip", "b2", "A much longer name to change the size");
    fs::copy_file(dir / "other.zip", archive, fs::copy_options::overwrite_existing);
    setModified(archive, 1718123457);
    auto notebooks = library.scan();
    EXPECT_FALSE(fs::exists(marker));
    ASSERT_EQ(notebooks.size(), 1u);
    EXPECT_EQ(notebooks[0].id, "b2");
}

TEST_F(LibraryTest, RejectedArchiveIsSkippedAndTriedAgain) {
    writeFile(root / "Broken.zip", "this is no zip file");
    archiveOf(root / "Good.zip", "g", "Good");
    EXPECT_EQ(paths(library.scan()), (std::vector<std::string>{"/Good"}));
    EXPECT_FALSE(fs::exists(library.cacheFolder(root / "Broken.zip") / ".stamp"));
    archiveOf(dir / "fixed.zip", "b", "Broken");
    fs::copy_file(dir / "fixed.zip", root / "Broken.zip", fs::copy_options::overwrite_existing);
    EXPECT_EQ(paths(library.scan()), (std::vector<std::string>{"/Broken", "/Good"}));
}

TEST_F(LibraryTest, UnzipWarningsCountAsSuccess) {
    archiveOf(dir / "clean.zip", "w", "Warned");
    // Bytes in front of the archive make unzip warn and end with status 1.
    writeFile(root / "Warned.zip", "JUNK" + readFile(dir / "clean.zip"));
    auto rerun = ProcessRunner::run("/usr/bin/unzip", {"-q", "-o", (root / "Warned.zip").string(), "-d", (dir / "probe").string()});
    ASSERT_EQ(rerun.status, 1);
    EXPECT_EQ(paths(library.scan()), (std::vector<std::string>{"/Warned"}));
}

TEST_F(LibraryTest, RealSampleArchiveUnpacksButHoldsNoMetadata) {
    const fs::path sample = test::inkSample("lines-are-rusty/test_rm_notebook.zip");
    fs::copy_file(sample, root / "sample.zip");
    EXPECT_TRUE(library.scan().empty());
    auto folder = library.unpack(root / "sample.zip");
    ASSERT_TRUE(folder);
    const std::string id = "b46bbfdd-aeb0-42d7-9c5d-7443132bdfe3";
    EXPECT_EQ(fs::file_size(*folder / id / "0.rm"), 417531u);
    EXPECT_TRUE(fs::exists(*folder / (id + ".content")));
    struct stat info {};
    ASSERT_EQ(::stat((root / "sample.zip").c_str(), &info), 0);
    const double seconds = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    EXPECT_EQ(readFile(*folder / ".stamp"), Library::stampText(seconds, 362292));
}

TEST_F(LibraryTest, CacheFolderIsKeyedByTheArchivePath) {
    const fs::path archive = root / "A.zip";
    const std::string key = Sha256::hex(archive.string()).substr(0, 24);
    EXPECT_EQ(library.cacheFolder(archive), cache / "archives" / key);
    EXPECT_EQ(library.cacheFolder(root / "x" / ".." / "A.zip"), cache / "archives" / key);
}

TEST(LibraryStamp, Text) {
    struct Case {
        double seconds;
        uintmax_t size;
        const char* expected;
    };
    for (auto [seconds, size, expected] : std::vector<Case>{{1718123456.25, 48213, "1718123456.25-48213"},
                                                            {1718123456.0, 7, "1718123456.0-7"},
                                                            {0.0, 0, "0.0-0"},
                                                            {1718123456.123456789, 1, "1718123456.1234567-1"}})
        EXPECT_EQ(Library::stampText(seconds, size), expected);
}

TEST_F(LibraryTest, CacheInsideTheLibraryIsNeverWalked) {
    Library inside{root, root / "cache"};
    archiveOf(root / "Book.zip", "b", "Book");
    EXPECT_EQ(inside.scan().size(), 1u);
    EXPECT_EQ(inside.scan().size(), 1u);
}

TEST_F(LibraryTest, SortsInFileNameOrderAndKeepsDuplicates) {
    for (const char* name : {"Notes 10", "Banana", "Notes 2", "apple"}) {
        TempDir contents;
        archiveOf(root / (std::string(name) + ".zip"), "same-id", name);
    }
    storeDocument(root / "Store", "same-id", "apple");
    auto notebooks = library.scan();
    EXPECT_EQ(paths(notebooks), (std::vector<std::string>{"/apple", "/apple", "/Banana", "/Notes 2", "/Notes 10"}));
    for (const auto& notebook : notebooks) EXPECT_EQ(notebook.id, "same-id");
}

TEST_F(LibraryTest, FailuresEndTheScan) {
    archiveOf(root / "Book.zip", "b", "Book");
    writeFile(dir / "home", "a file where the home folder should be");
    EXPECT_THROW(library.scan(), fs::filesystem_error);
}

TEST_F(LibraryTest, SymbolicLinksNeverLeadOutOfTheLibrary) {
    TempDir outside;
    archiveOf(outside / "Secret.zip", "s", "Secret");
    storeDocument(outside / "store", "o", "OutsideStore");
    archiveOf(root / "Real.zip", "r", "Real");
    fs::create_directories(root / "Sub");
    fs::create_symlink(outside / "Secret.zip", root / "Secret.zip");
    fs::create_symlink(root / "Real.zip", root / "Sub" / "Alias.zip");
    fs::create_directory_symlink(root, root / "Sub" / "Loop");
    fs::create_directory_symlink(outside / "store", root / "Linked");
    fs::create_symlink(dir / "nowhere.zip", root / "Dangling.zip");
    auto notebooks = library.scan();
    EXPECT_EQ(paths(notebooks), (std::vector<std::string>{"/Real", "/Sub/Real"}));
}

TEST_F(LibraryTest, LinksInsideAnArchiveAreRemoved) {
    TempDir contents;
    storeDocument(contents.path(), "l", "Linked");
    fs::remove(contents / "l" / "p1.rm");
    fs::create_symlink("/etc/passwd", contents / "l" / "p1.rm");
    fs::create_directory_symlink("/etc", contents / "etc");
    zipFolder(contents.path(), root / "Linked.zip");
    auto notebooks = library.scan();
    ASSERT_EQ(notebooks.size(), 1u);
    EXPECT_FALSE(notebooks[0].pages.at(0).file);
    const fs::path folder = library.cacheFolder(root / "Linked.zip");
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "etc")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "l" / "p1.rm")));
    struct stat info {};
    ::stat(folder.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace tavrin
