#pragma once
// One TavrinApp per home folder: a lock file in the home folder marks the running one, and a
// local socket lets a second launch ask it to come forward before the second one exits.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <filesystem>

namespace tavrin::app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const std::filesystem::path& home, QObject* parent = nullptr);

    // True when this process now holds the home folder; otherwise the running one is asked to
    // come forward and the result is false. A lock left by a process that died is taken over.
    bool claim();

    // The local socket's name for a home folder.
    static QString serverName(const std::filesystem::path& home);

signals:
    // A later launch for the same home folder asked this one to come forward.
    void activationRequested();

private:
    std::filesystem::path home_;
    QLockFile lock_;
    QLocalServer server_;
};

}  // namespace tavrin::app
