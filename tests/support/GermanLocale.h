#pragma once
// A German UTF-8 locale built for the test run (Debian ships only C and POSIX compiled), so
// that tests can show that no output depends on the locale.
#include <filesystem>
#include <optional>

namespace tavrin::test {

// The folder to give as LOCPATH, holding "de_DE.UTF-8"; absent when localedef cannot build it.
std::optional<std::filesystem::path> germanLocaleFolder();

// Switches the whole process to the German locale until destroyed; `active` says whether it could.
class GermanLocale {
public:
    GermanLocale();
    ~GermanLocale();
    bool active() const { return active_; }

private:
    bool active_ = false;
};

}  // namespace tavrin::test
