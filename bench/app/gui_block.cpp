// The longest time the GUI thread is blocked while the application model runs its jobs: a
// 1 ms timer on the GUI thread records the largest gap between two of its firings while the
// model recognises a library of 64 unread pages (real Tesseract), syncs it against a stand-in
// rmapi, and exports it. Goal: no gap above 16 ms (one frame).
#include "app/model/AppModel.h"
#include "core/sources/CloudSync.h"
#include "support/FixtureLibrary.h"
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using tavrin::app::AppModel;

namespace {

// Runs the event loop until the model is idle; returns the longest gap between timer firings.
double longestBlockWhile(AppModel& model, QApplication& application) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;  // from the first firing on: the loop's own start-up is not a block
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) longest = std::max(longest, now - last);
        last = now;
    });
    probe.start(1);
    while (model.busy()) application.processEvents(QEventLoop::WaitForMoreEvents, 50);
    return static_cast<double>(longest) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    tavrin::test::TempDir dir;
    tavrin::test::ScopedEnvironment environment{{{"TAVRIN_HOME", (dir / "home").string()},
                                                 {"HOME", (dir / "user").string()},
                                                 {"RMAPI_CONFIG", (dir / "rmapi.conf").string()}}};
    tavrin::test::writeFile(dir / "rmapi.conf", "devicetoken: abc");
    const fs::path rmapi = dir / "bin" / "rmapi";
    tavrin::test::writeFile(rmapi, "#!/bin/sh\nexit 0\n");
    ::chmod(rmapi.c_str(), 0755);

    const fs::path library = dir / "home" / "mirror";
    {
        tavrin::test::FixtureLibrary fixture(library, dir / "home" / "index");
        std::vector<tavrin::test::FixtureLibrary::Page> pages;
        for (int n = 1; n <= 64; ++n) pages.push_back({"Seite " + std::to_string(n) + " Notizen vom Montag"});
        fixture.addNotebook("book", "Book", pages);
        tavrin::test::writeFile(library / tavrin::CloudSync::markerName, "");
    }
    fs::remove_all(dir / "home" / "index");  // every page waits for recognition

    tavrin::app::AppSeams seams;
    seams.loadConfiguration = [&] {
        tavrin::Configuration config;
        config.source = tavrin::Configuration::Source::cloud;
        config.rmapiPath = rmapi.string();
        config.exportPath = (dir / "export").string();
        config.syncIntervalMinutes = 0;
        return config;
    };
    seams.localAddresses = [] { return std::vector<std::string>{}; };
    AppModel model(seams);
    const double recognition = longestBlockWhile(model, application);
    model.syncNow();
    const double sync = longestBlockWhile(model, application);
    model.exportNow();
    const double exporting = longestBlockWhile(model, application);
    QElapsedTimer settle;  // the list refresh after the last job
    settle.start();
    while (settle.elapsed() < 500) application.processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("longest GUI-thread block: recognition of 64 pages %.1f ms, sync %.1f ms, export %.1f ms\n",
                recognition, sync, exporting);
    std::printf(
        "recognised %lld of %lld pages; last error: %s\n",
        static_cast<long long>(model.status() ? model.status()->pagesWithInk - model.status()->pendingPages : -1),
        static_cast<long long>(model.status() ? model.status()->pagesWithInk : -1),
        model.lastError().isNull() ? "none" : model.lastError().toStdString().c_str());
    return 0;
}
