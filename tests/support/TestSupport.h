#pragma once
// Helpers shared by the tests: private temporary folders and the paths of sample data.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tavrin::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets environment variables for the life of the object and restores them afterwards.
class ScopedEnvironment {
public:
    // A value of nullopt unsets the variable.
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values);
    ~ScopedEnvironment();

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// The shared sample data folder (../shared/testdata), and the real ink samples under it.
std::filesystem::path testdataDir();
std::filesystem::path inkSample(const std::string& relative);

// The built tavrin program.
std::filesystem::path tavrinProgram();

void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The permission bits of a file or folder (following links), such as 0600.
unsigned fileMode(const std::filesystem::path& path);
std::string readFile(const std::filesystem::path& path);

}  // namespace tavrin::test
