/*
 * Compiles a German locale into a temporary folder with localedef, once per process, and makes the
 * C library look there through LOCPATH. A GermanLocale object switches on construction and sets
 * the "C" locale on destruction.
 */
#include "support/GermanLocale.h"

#include "core/util/ProcessRunner.h"
#include "support/TestSupport.h"

#include <clocale>
#include <cstdlib>
#include <memory>

namespace tavrin::test {

std::optional<std::filesystem::path> germanLocaleFolder() {
    // Static, because the returned path must stay valid after the call; the initialiser of `built`
    // below fills it.
    static std::unique_ptr<TempDir> folder;
    static std::optional<std::filesystem::path> built = []() -> std::optional<std::filesystem::path> {
        folder = std::make_unique<TempDir>();
        try {
            ProcessRunner::run("/usr/bin/localedef",
                               {"-i", "de_DE", "-f", "UTF-8", (folder->path() / "de_DE.UTF-8").string()});
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // A run that threw nothing counts only if this file exists. A failure is remembered as
        // well, so localedef is not tried again.
        if (!std::filesystem::exists(folder->path() / "de_DE.UTF-8" / "LC_NUMERIC")) return std::nullopt;
        return folder->path();
    }();
    return built;
}

GermanLocale::GermanLocale() {
    auto folder = germanLocaleFolder();
    if (!folder) return;
    ::setenv("LOCPATH", folder->c_str(), 1);
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

GermanLocale::~GermanLocale() {
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
}

}  // namespace tavrin::test
