/*
 * Gives the tests a temporary folder and environment changes that are undone by destructors, the
 * paths of sample data and of the built program, and small file helpers. The helpers throw on
 * failure, so a test stops at the cause.
 */
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavrin::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tavrin-test-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
    // Errors go into ec because an exception leaving a destructor would end the process.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable before removing.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are left out, as changing permissions through one would reach a folder outside
        // this tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

ScopedEnvironment::ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
        const char* old = std::getenv(name.c_str());
        // Copied before the change, since setenv may invalidate the old pointer. nullopt marks a
        // variable that was unset, which differs from one set to empty text.
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

fs::path testdataDir() {
    // A variable that is set but empty counts as unset and falls back to the built-in path.
    if (const char* dir = std::getenv("TAVRIN_TESTDATA_DIR"); dir && *dir) return dir;
    return TAVRIN_TESTDATA_DIR;
}

fs::path inkSample(const std::string& relative) {
    return testdataDir() / "ink" / relative;
}

fs::path tavrinProgram() {
    return fs::path(TAVRIN_BINARY_DIR) / "tavrin";
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

unsigned fileMode(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
    // Drops the file type and keeps the setuid, setgid and sticky bits: 0100600 becomes 0600.
    return info.st_mode & 07777;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tavrin::test

// Fontconfig (under Cairo's text and font lookups) keeps process-wide caches it never frees.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
