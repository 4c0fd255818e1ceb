/*
 * Builds small notebook libraries in temporary folders and checks what a scan lists, which page
 * files it points to and what it leaves in the cache. The helpers write a notebook store to disk,
 * pack it with the real zip program or assemble an archive byte by byte, and set file times. The
 * time and size of an archive decide whether it is unpacked again, so tests that look at this set
 * the time after the last write and before the scan. The later tests plant links, FIFOs and
 * oversized content, and expect the scan to finish and to keep listing the good notebooks.
 */
#include "core/ink/InkFile.h"
#include "core/ink/LinesFile.h"
#include "core/library/Library.h"
#include "core/library/XochitlStore.h"
#include "core/util/Paths.h"
#include "core/util/ProcessRunner.h"
#include "core/util/Sha256.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <functional>
#include <future>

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
    // The braces become an object whose "pages" is the array ["p1"]: nlohmann makes an object of a
    // list only if each element is a pair that starts with a string.
    writeFile(folder / (id + ".content"), json{{"pages", {"p1"}}}.dump());
    writeFile(folder / id / "p1.rm", "ink of " + name);
}

// Zips everything in `contents` (links stored as links) into `archive` with the real zip.
void zipFolder(const fs::path& contents, const fs::path& archive) {
    // The two paths travel as $1 and $2 ("sh" fills $0), so blanks or quotes in them need no
    // escaping. The archive path is made absolute because the shell changes folder before zip
    // runs.
    auto result = ProcessRunner::run("/bin/sh", {"-c", "cd \"$1\" && /usr/bin/zip -q -r -y \"$2\" .", "sh",
                                                 contents.string(), fs::absolute(archive).string()});
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(result.status, 0) << result.output;
}

void archiveOf(const fs::path& archive, const std::string& id, const std::string& name) {
    // The store is written to a folder of its own, so that only the archive appears in the
    // library; a loose store there would be listed itself.
    TempDir contents;
    storeDocument(contents.path(), id, name);
    zipFolder(contents.path(), archive);
}

// Keeps the order of the scan, so comparing the result also checks the sorting.
std::vector<std::string> paths(const std::vector<Notebook>& notebooks) {
    std::vector<std::string> result;
    for (const auto& notebook : notebooks) result.push_back(notebook.path());
    return result;
}

void setModified(const fs::path& file, time_t seconds) {
    // Access and modification time both get zero nanoseconds, which makes the time in a stamp end
    // in ".0".
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class LibraryTest : public ::testing::Test {
protected:
    // Members are initialized in this order, and the paths and the library below are built from
    // the ones above them, so the order must stay.
    TempDir dir;
    fs::path root = dir / "library";
    // Lies beside the library and is not created here, so a test can tell whether a scan made it.
    fs::path cache = dir / "home" / "cache";
    Library library{root, cache};

    void SetUp() override { fs::create_directories(root); }
};

TEST(NotebookRecord, PathAndJson) {
    struct Case {
        const char* folder;
        const char* expected;
    };
    // The root folder is the special case: joining it like the others would give "//Ideas".
    for (auto [folder, expected] :
         std::vector<Case>{{"/", "/Ideas"}, {"/Work", "/Work/Ideas"}, {"/Work/2024", "/Work/2024/Ideas"}}) {
        Notebook notebook;
        notebook.name = "Ideas";
        notebook.folder = folder;
        EXPECT_EQ(notebook.path(), expected);
    }
    Notebook notebook{"id1", "Ideas", "/", "notebook", dateFromUnixSeconds(1718123456), {}};
    notebook.pages = {{"p1", 1, "/lib/id1/p1.rm", dateFromUnixSeconds(1718123400)},
                      {"p2", 2, std::nullopt, std::nullopt}};
    json encoded = notebook;
    EXPECT_EQ(encoded["modified"], "2024-06-11T16:30:56Z");
    EXPECT_EQ(encoded["pages"][0]["file"], "/lib/id1/p1.rm");
    // Absent values are left out of the JSON, not written as null, and the round trip below must
    // still bring them back as absent.
    EXPECT_FALSE(encoded["pages"][1].contains("file") || encoded["pages"][1].contains("modified"));
    EXPECT_EQ(encoded.get<Notebook>(), notebook);
}

TEST_F(LibraryTest, EmptyOrMissingLibraryGivesNothing) {
    EXPECT_TRUE(library.scan().empty());
    EXPECT_TRUE(Library(dir / "missing", cache).scan().empty());
    // Without an archive to unpack, a scan must not even create the cache folder.
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(LibraryTest, RootIsStandardized) {
    // The folder "a" is never created, so the path has to come out clean without it existing.
    EXPECT_EQ(Library(dir / "a" / ".." / "library" / "." / "", cache).root, root);
    // A relative cache path is kept as it was given.
    EXPECT_EQ(Library(dir / "x", "rel/cache").cache, "rel/cache");
}

TEST_F(LibraryTest, StoreCopiesKeepTheirOwnFoldersWhereverTheyLie) {
    // The same store is tried as the library itself and two folders deep. The paths come out
    // alike, because a store's folders come from its own metadata: "Backups/Old" does not show up
    // in them.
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
    // Once the root is a store, what lies beside its files is not looked at. The cache that was
    // never created shows that the archive was not even unpacked.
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
    // The extension is compared without regard to case, and a leading dot hides a file or
    // everything under a folder.
    const std::vector<Case> cases{
        {"Notes.ZIP", "/Notes"},       {"Inbox/Scans/Scan.rmdoc", "/Inbox/Scans/Scan"},
        {"Notes.rm", std::nullopt},    {"Notes.pdf", std::nullopt},
        {".Hidden.zip", std::nullopt}, {".hidden/Inside.zip", std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::create_directories((root / c.file).parent_path());
        // Each file is a genuine archive whatever its name, so the ones that are left out are left
        // out because of the name.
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
    // The ink lies at <cache folder>/<id>/p1.rm, so two steps up from it is the folder of the
    // archive.
    EXPECT_EQ(scan.pages[0].file->parent_path().parent_path(), library.cacheFolder(root / "Inbox/Scans/Scan.rmdoc"));
}

TEST_F(LibraryTest, ArchiveIsUnpackedAgainOnlyWhenItChanges) {
    const fs::path archive = root / "Book.zip";
    archiveOf(archive, "b1", "Book");
    // Fixes the time so that the stamp text can be predicted.
    setModified(archive, 1718123456);
    ASSERT_EQ(library.scan().size(), 1u);
    const fs::path folder = library.cacheFolder(archive);
    EXPECT_EQ(readFile(folder / ".stamp"), "1718123456.0-" + std::to_string(fs::file_size(archive)));
    // Unpacking again clears the folder, so this extra file survives only if the archive was left
    // alone.
    const fs::path marker = folder / "marker";

    writeFile(marker, "");
    ASSERT_EQ(library.scan().size(), 1u);
    EXPECT_TRUE(fs::exists(marker)) << "an unchanged archive is not unpacked again";

    // One second later with the same size: the time alone must be enough.
    setModified(archive, 1718123457);
    ASSERT_EQ(library.scan().size(), 1u);
    EXPECT_FALSE(fs::exists(marker)) << "a touched archive refills its cache folder";

    writeFile(marker, "");
    // Built elsewhere and copied over, because zip would add to an archive that already exists in
    // place of replacing it.
    archiveOf(dir / "other.zip", "b2", "A much longer name to change the size");
    fs::copy_file(dir / "other.zip", archive, fs::copy_options::overwrite_existing);
    // Copying renewed the time, so it is put back to the value of the last scan; now only the size
    // differs.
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
    // The stamp vouches for a completed unpacking, so a failed one must not leave it behind.
    EXPECT_FALSE(fs::exists(library.cacheFolder(root / "Broken.zip") / ".stamp"));
    archiveOf(dir / "fixed.zip", "b", "Broken");
    fs::copy_file(dir / "fixed.zip", root / "Broken.zip", fs::copy_options::overwrite_existing);
    EXPECT_EQ(paths(library.scan()), (std::vector<std::string>{"/Broken", "/Good"}));
}

TEST_F(LibraryTest, UnzipWarningsCountAsSuccess) {
    archiveOf(dir / "clean.zip", "w", "Warned");
    // Bytes in front of the archive make unzip warn and end with status 1.
    writeFile(root / "Warned.zip", "JUNK" + readFile(dir / "clean.zip"));
    // Runs unzip by hand first: if it did not end with status 1 for this archive, the scan below
    // would prove nothing about warnings.
    auto rerun = ProcessRunner::run("/usr/bin/unzip",
                                    {"-q", "-o", (root / "Warned.zip").string(), "-d", (dir / "probe").string()});
    ASSERT_EQ(rerun.status, 1);
    EXPECT_EQ(paths(library.scan()), (std::vector<std::string>{"/Warned"}));
}

TEST_F(LibraryTest, RealSampleArchiveUnpacksButHoldsNoMetadata) {
    const fs::path sample = test::inkSample("lines-are-rusty/test_rm_notebook.zip");
    fs::copy_file(sample, root / "sample.zip");
    // Nothing is listed because the sample has no metadata file to name a notebook; the direct
    // call below shows that unpacking itself works.
    EXPECT_TRUE(library.scan().empty());
    auto folder = library.unpack(root / "sample.zip");
    ASSERT_TRUE(folder);
    const std::string id = "b46bbfdd-aeb0-42d7-9c5d-7443132bdfe3";
    EXPECT_EQ(fs::file_size(*folder / id / "0.rm"), 417531u);
    EXPECT_TRUE(fs::exists(*folder / (id + ".content")));
    struct stat info {};
    ASSERT_EQ(::stat((root / "sample.zip").c_str(), &info), 0);
    // The time is turned into a double in the same form that stampText takes; 362292 is the size
    // of the archive in bytes.
    const double seconds = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    EXPECT_EQ(readFile(*folder / ".stamp"), Library::stampText(seconds, 362292));
}

TEST_F(LibraryTest, CacheFolderIsKeyedByTheArchivePath) {
    const fs::path archive = root / "A.zip";
    // The key is the first 24 hex digits of the hash of the full path, so archives of the same
    // name in different folders get different cache folders.
    const std::string key = Sha256::hex(archive.string()).substr(0, 24);
    EXPECT_EQ(library.cacheFolder(archive), cache / "archives" / key);
    // The path is cleaned before it is hashed, so another spelling of it finds the same folder.
    EXPECT_EQ(library.cacheFolder(root / "x" / ".." / "A.zip"), cache / "archives" / key);
}

TEST(LibraryStamp, Text) {
    struct Case {
        double seconds;
        uintmax_t size;
        const char* expected;
    };
    // Whole seconds keep a ".0". Doubles of this size lie about 0.00000024 apart, so the last row
    // can hold only seven decimals of the nine it is given.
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
    // After the first scan the cache holds an unpacked store. Walking into it would list the book
    // a second time here.
    EXPECT_EQ(inside.scan().size(), 1u);
}

TEST_F(LibraryTest, SortsInFileNameOrderAndKeepsDuplicates) {
    for (const char* name : {"Notes 10", "Banana", "Notes 2", "apple"}) {
        TempDir contents;
        archiveOf(root / (std::string(name) + ".zip"), "same-id", name);
    }
    storeDocument(root / "Store", "same-id", "apple");
    auto notebooks = library.scan();
    // Upper and lower case sort together and numbers sort by value, so 2 comes before 10. Neither
    // the shared id nor the shared path of the two "apple" notebooks merges them.
    EXPECT_EQ(paths(notebooks), (std::vector<std::string>{"/apple", "/apple", "/Banana", "/Notes 2", "/Notes 10"}));
    for (const auto& notebook : notebooks) EXPECT_EQ(notebook.id, "same-id");
}

TEST_F(LibraryTest, FailuresEndTheScan) {
    archiveOf(root / "Book.zip", "b", "Book");
    // The cache folder would have to lie below this plain file, so it cannot be created. Unlike a
    // bad archive, which is skipped, such an error reaches the caller.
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
    // A link to an archive inside the library is followed. It is listed as "/Sub/Real": the folder
    // is where the link lies, and the name comes from the notebook's metadata, not from "Alias".
    fs::create_symlink(root / "Real.zip", root / "Sub" / "Alias.zip");
    // Following this link would lead back to the root again and again.
    fs::create_directory_symlink(root, root / "Sub" / "Loop");
    fs::create_directory_symlink(outside / "store", root / "Linked");
    fs::create_symlink(dir / "nowhere.zip", root / "Dangling.zip");
    auto notebooks = library.scan();
    EXPECT_EQ(paths(notebooks), (std::vector<std::string>{"/Real", "/Sub/Real"}));
}

TEST_F(LibraryTest, LinksInsideAnArchiveAreRemoved) {
    TempDir contents;
    storeDocument(contents.path(), "l", "Linked");
    // The ink is replaced by a link to a file outside, and zip stores it as a link, so unpacking
    // would bring it back.
    fs::remove(contents / "l" / "p1.rm");
    fs::create_symlink("/etc/passwd", contents / "l" / "p1.rm");
    fs::create_directory_symlink("/etc", contents / "etc");
    zipFolder(contents.path(), root / "Linked.zip");
    auto notebooks = library.scan();
    ASSERT_EQ(notebooks.size(), 1u);
    // The page itself stays listed, only without a file.
    EXPECT_FALSE(notebooks[0].pages.at(0).file);
    const fs::path folder = library.cacheFolder(root / "Linked.zip");
    // symlink_status looks at the link itself, so even a link whose target is gone would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "etc")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "l" / "p1.rm")));
    struct stat info {};
    ::stat(folder.c_str(), &info);
    // Only the owner may enter the unpacked folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Writes the lowest byte first, as zip wants it: 0x04034b50 in four bytes becomes 50 4B 03 04.
// Bits beyond the width are dropped.
void appendLittle(std::string& bytes, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A real zip bomb: `entries` deflated entries of 1 MiB of zeros each (about 1 KiB apiece), so
// a small file that unzip would really unpack to `entries` MiB.
void zipBomb(const fs::path& archive, int entries) {
    const std::string zeros(1 << 20, '\0');
    // Leaves room for the worst case, so that one deflate call can finish the stream.
    std::string deflated(compressBound(zeros.size()) + 64, '\0');
    z_stream stream{};
    // The negative window size asks for raw deflate data without the zlib header, which is what a
    // zip entry holds.
    ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
    stream.avail_out = static_cast<uInt>(deflated.size());
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    deflated.resize(stream.total_out);
    deflateEnd(&stream);
    // The checksum covers the unpacked bytes, not the deflated ones.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));

    std::string local, central;
    for (int i = 0; i < entries; ++i) {
        const std::string name = "zeros/" + std::to_string(i);
        // Counted from the start of the archive, which holds because the local part is written
        // first.
        const uint64_t offset = local.size();
        // The two headers share this run of fields in the same order; the central one has a field
        // more in front and several behind.
        auto fields = [&](std::string& into) {
            appendLittle(into, 20, 2);  // version needed
            appendLittle(into, 0, 2);   // flags
            appendLittle(into, 8, 2);   // deflate
            appendLittle(into, 0, 4);   // time and date
            appendLittle(into, crc, 4);
            appendLittle(into, deflated.size(), 4);
            appendLittle(into, zeros.size(), 4);
            appendLittle(into, name.size(), 2);
            appendLittle(into, 0, 2);  // extra
        };
        appendLittle(local, 0x04034b50, 4);
        fields(local);
        local += name + deflated;
        appendLittle(central, 0x02014b50, 4);
        appendLittle(central, 20, 2);  // made by
        fields(central);
        appendLittle(central, 0, 2);  // comment
        appendLittle(central, 0, 2);  // disk
        appendLittle(central, 0, 2);  // internal attributes
        appendLittle(central, 0, 4);  // external attributes
        appendLittle(central, offset, 4);
        central += name;
    }
    std::string end;
    appendLittle(end, 0x06054b50, 4);
    // These four bytes are two fields, the number of this disk and that of the disk where the
    // directory starts.
    appendLittle(end, 0, 4);
    // The number of entries is written twice, for this disk and in total, in 16 bits each, so it
    // may not exceed 65535.
    appendLittle(end, entries, 2);
    appendLittle(end, entries, 2);
    appendLittle(end, central.size(), 4);
    // The central directory starts where the local part ends, so the length of that part is its
    // offset.
    appendLittle(end, local.size(), 4);
    appendLittle(end, 0, 2);
    writeFile(archive, local + central + end);
}

void makeFifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// A file of `size` bytes that takes no room on disk.
void sparseFile(const fs::path& path, off_t size) {
    // Truncating can only resize a file that exists, so an empty one is made first and then
    // stretched into a hole.
    writeFile(path, "");
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// The scan, given up after a generous wait so that a walk blocked in open fails the test in
// place of hanging it; every FIFO is then opened for writing, which lets the walk go on.
std::optional<std::vector<Notebook>> scanWithoutHanging(const Library& library) {
    auto scan = std::async(std::launch::async, [&] { return library.scan(); });
    if (scan.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return scan.get();
    std::error_code error;
    // A non-blocking open for writing succeeds only if a reader is waiting on the FIFO; closing it
    // again gives that reader an end of file.
    for (fs::recursive_directory_iterator it(library.root, error), end; !error && it != end; it.increment(error))
        if (it->is_fifo(error)) ::close(::open(it->path().c_str(), O_WRONLY | O_NONBLOCK));
    // The task refers to the caller's library, so it has to end before this function returns.
    scan.wait();
    return std::nullopt;
}

TEST_F(LibraryTest, HostileLibraryContentIsSkippedWithoutHangOrEscape) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& root)> plant;
        // What the scan must show; the library also holds a good store notebook "/Good".
        std::function<void(const std::vector<Notebook>& notebooks, const fs::path& root)> check;
    };
    // Looks at the paths themselves, so a page that points out of the library fails even if its
    // notebook has a harmless name.
    const auto pageFilesStayInside = [](const std::vector<Notebook>& notebooks, const fs::path& root) {
        for (const auto& notebook : notebooks)
            for (const auto& page : notebook.pages)
                if (page.file) {
                    EXPECT_TRUE(Paths::liesInside(*page.file, root)) << page.file->string();
                }
    };
    const auto onlyGood = [&](const std::vector<Notebook>& notebooks, const fs::path& root) {
        EXPECT_EQ(paths(notebooks), (std::vector<std::string>{"/Good"}));
        pageFilesStayInside(notebooks, root);
    };
    const std::vector<Case> cases{
        {"notebook ids naming the store or the folder above it",
         [](const fs::path& root) {
             // With these ids the page folder would be "Store/.." or "Store/.", which is why ink
             // is placed at both spots: a scan that took them as notebooks would find it.
             for (std::string id : {"..", "."}) {
                 writeFile(root / "Store" / (id + ".metadata"), json{{"visibleName", "Escape" + id}}.dump());
                 writeFile(root / "Store" / (id + ".content"), json{{"pages", {"secret"}}}.dump());
             }
             writeFile(root / "secret.rm", "ink beside the store");
             writeFile(root / "Store" / "secret.rm", "ink in the store");
         },
         onlyGood},
        {"FIFOs named as notebook files and as an ink file",
         [](const fs::path& root) {
             makeFifo(root / "Store" / "fifo.metadata");
             writeFile(root / "Store" / "half.metadata", json{{"visibleName", "Half"}}.dump());
             makeFifo(root / "Store" / "half.content");
             writeFile(root / "Store" / "piped.metadata", json{{"visibleName", "Piped"}}.dump());
             writeFile(root / "Store" / "piped.content", json{{"pages", {"p1"}}}.dump());
             makeFifo(root / "Store" / "piped" / "p1.rm");
         },
         [&](const std::vector<Notebook>& notebooks, const fs::path&) {
             // The effect depends on which file is a FIFO: without readable metadata there is no
             // notebook, without readable content it has no pages, and without readable ink the
             // page has no file.
             EXPECT_EQ(paths(notebooks), (std::vector<std::string>{"/Good", "/Half", "/Piped"}));
             for (const auto& notebook : notebooks) {
                 if (notebook.name == "Half") {
                     EXPECT_TRUE(notebook.pages.empty());
                 }
                 if (notebook.name == "Piped") {
                     EXPECT_FALSE(notebook.pages.at(0).file);
                 }
             }
         }},
        {"a FIFO named as an archive", [](const fs::path& root) { makeFifo(root / "Inbox" / "Pipe.zip"); },
         [&](const std::vector<Notebook>& notebooks, const fs::path& root) {
             onlyGood(notebooks, root);
             // A second library with the same root and cache is asked for the folder name, so the
             // cache path here must match the one used in the loop below.
             EXPECT_FALSE(fs::exists(
                 Library(root, root.parent_path() / "home" / "cache").cacheFolder(root / "Inbox" / "Pipe.zip")));
         }},
        {"an ink file above 64 MiB",
         [](const fs::path& root) {
             writeFile(root / "Store" / "big.metadata", json{{"visibleName", "Big"}}.dump());
             writeFile(root / "Store" / "big.content", json{{"pages", {"p1"}}}.dump());
             // One byte above the limit, as a sparse file, so the test writes no real data.
             sparseFile(root / "Store" / "big" / "p1.rm", static_cast<off_t>(InkFile::maxSize) + 1);
         },
         [](const std::vector<Notebook>& notebooks, const fs::path&) {
             ASSERT_EQ(paths(notebooks), (std::vector<std::string>{"/Big", "/Good"}));
             const auto& page = notebooks[0].pages.at(0);
             // The scan does not judge the size of the ink; the limit takes effect when the file
             // is read.
             ASSERT_TRUE(page.file);
             EXPECT_THROW(InkFile::read(*page.file), LinesFile::ParseError);
         }},
        {"a notebook declaring more than 100,000 pages",
         [](const fs::path& root) {
             json pages = json::array();
             // The loop includes its end, so it declares six pages more than the limit. The first
             // maxPages are kept, which makes "p" followed by maxPages - 1 the last id.
             for (size_t i = 0; i <= XochitlStore::maxPages + 5; ++i) pages.push_back("p" + std::to_string(i));
             writeFile(root / "Store" / "huge.metadata", json{{"visibleName", "Huge"}}.dump());
             writeFile(root / "Store" / "huge.content", json{{"pages", pages}}.dump());
         },
         [](const std::vector<Notebook>& notebooks, const fs::path&) {
             ASSERT_EQ(paths(notebooks), (std::vector<std::string>{"/Good", "/Huge"}));
             const auto& pages = notebooks[1].pages;
             ASSERT_EQ(pages.size(), XochitlStore::maxPages);
             EXPECT_EQ(pages.back().id, "p" + std::to_string(XochitlStore::maxPages - 1));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, so nothing planted by one can affect the next.
        TempDir place;
        const fs::path library = place / "library";
        // The good notebook is there before anything is planted, so each check also shows that the
        // rest of the library is still listed.
        storeDocument(library / "Store", "good", "Good");
        c.plant(library);
        auto notebooks = scanWithoutHanging(Library(library, place / "home" / "cache"));
        ASSERT_TRUE(notebooks) << "the scan blocked";
        c.check(*notebooks, library);
    }
}

TEST_F(LibraryTest, ArchiveDeclaringMoreThanTheCapIsNeverUnpackedAndStaysSkipped) {
    const fs::path bomb = root / "Bomb.zip";
    zipBomb(bomb, 2100);  // 2100 MiB declared in about 2 MB
    archiveOf(root / "Good.zip", "g", "Good");
    // The archive itself is below 4 MiB, so its own size is no reason to turn it away; what it
    // declares is.
    ASSERT_LT(fs::file_size(bomb), 4u << 20);
    EXPECT_EQ(paths(library.scan()), (std::vector<std::string>{"/Good"}));
    const fs::path folder = library.cacheFolder(bomb);
    // A single entry means that not even part of the archive was written out.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "only .failed";
    // The new time makes the archive count as changed, so it is examined once more and the note of
    // the failure now carries a time known to the test.
    setModified(bomb, 1718123456);
    library.scan();
    EXPECT_EQ(readFile(folder / ".failed"), "1718123456.0-" + std::to_string(fs::file_size(bomb)));

    // The same trick as with the stamp: the file survives only if the folder is not cleared for
    // another attempt.
    writeFile(folder / "marker", "");
    EXPECT_EQ(paths(library.scan()), (std::vector<std::string>{"/Good"}));
    EXPECT_TRUE(fs::exists(folder / "marker")) << "a rejected archive is not tried again while unchanged";

    // Below the cap the same kind of archive is unpacked: the check reads the real sizes.
    zipBomb(bomb, 3);
    library.scan();
    // Entry 2 is the last of the three, so its full size shows that unpacking ran to the end.
    EXPECT_EQ(fs::file_size(folder / "zeros" / "2"), 1u << 20);
    // Success must remove the old note, or the archive would carry both verdicts.
    EXPECT_FALSE(fs::exists(folder / ".failed"));
}

}  // namespace
}  // namespace tavrin
