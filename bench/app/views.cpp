// The views on a large library: 200 notebooks with 4,000 recognised pages. Measures how long
// the Library tab takes to be ready (built, listed and painted), then scrolls a 100-page
// notebook from top to bottom while a 1 ms GUI-thread timer records the longest gap between
// two of its firings (goal: no block above 16 ms, one frame), and checks that the thumbnails
// held stay under the cache's cap.
#include "app/model/AppModel.h"
#include "app/views/LazyRowList.h"
#include "app/views/LibraryView.h"
#include "app/views/NotebookView.h"
#include "app/views/ThumbnailCache.h"
#include "support/FixtureLibrary.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using tavrin::app::AppModel;

namespace {

// Keeps the event loop turning for the whole time given, even when nothing is pending, so timers
// and queued work still run.
void settle(QApplication& application, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) application.processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this must be set before
    // it; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    tavrin::test::TempDir dir;
    qputenv("XDG_CONFIG_HOME", (dir / "xdg").string().c_str());
    QApplication application(argc, argv);
    tavrin::test::ScopedEnvironment environment{
        {{"TAVRIN_HOME", (dir / "home").string()}, {"HOME", (dir / "user").string()}}};

    const fs::path library = dir / "library";
    {
        // The inner scope ends the fixture's life before the model opens the library.
        tavrin::test::FixtureLibrary fixture(library, dir / "home" / "index");
        for (int book = 0; book < 200; ++book) {
            // Book 0 is the one scrolled later and gets 100 pages. The other 199 share 3900: 3900
            // / 199 is 19 with 119 left over, so books 1 to 119 get 20 pages and books 120 to 199
            // get 19, which is 2380 + 1520 = 3900.
            const int count = book == 0 ? 100 : 3900 / 199 + (book <= 3900 % 199 ? 1 : 0);
            std::vector<tavrin::test::FixtureLibrary::Page> pages;
            for (int n = 1; n <= count; ++n)
                pages.push_back({"Seite " + std::to_string(n) + " Notizen vom Montag über das Budget"});
            // The same twelve folder ids come round again and again; book 13 lands in folder1, as
            // book 1 did.
            fixture.addFolder("folder" + std::to_string(book % 12), "Folder " + std::to_string(book % 12));
            fixture.addNotebook("book" + std::to_string(book), "Book " + std::to_string(book), pages,
                                "folder" + std::to_string(book % 12));
        }
    }

    tavrin::app::AppSeams seams;
    // The lambda holds dir and library by reference, so both must outlive the model.
    seams.loadConfiguration = [&] {
        tavrin::Configuration config;
        config.libraryPath = library.string();
        config.syncIntervalMinutes = 0;
        config.deviceHost = "127.0.0.2";
        config.rmapiPath = (dir / "no-rmapi").string();
        return config;
    };
    seams.localAddresses = [] { return std::vector<std::string>{}; };
    // The loop below waits for a first status as well as for idleness, so the model's own loading
    // is finished before the tab is timed.
    AppModel model(seams);
    while (!model.status() || model.busy()) application.processEvents(QEventLoop::WaitForMoreEvents, 50);
    int64_t pages = 0;
    for (const auto& notebook : model.notebooks()) pages += int64_t(notebook.pages.size());

    // The Library tab: built, listed and painted once.
    QElapsedTimer clock;
    clock.start();
    tavrin::app::LibraryView view(model);
    view.resize(1100, 680);
    view.show();
    application.processEvents();
    // repaint() paints at once instead of queueing an update, so the painting falls inside the
    // measured time.
    view.repaint();
    const double ready = double(clock.nsecsElapsed()) / 1e6;

    // Scrolling the 100-page notebook, thumbnails rendered as they come into view.
    const qint64 cap = 24ll << 20;
    tavrin::app::ThumbnailCache::shared().setCapacity(cap);
    view.select(QStringLiteral("book0"));
    tavrin::app::NotebookView* notebook = view.notebookView();
    while (notebook->loading()) application.processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Lets the work of opening the notebook die down before the probe starts, so the gaps belong
    // to the scrolling.
    settle(application, 300);

    // Both are in nanoseconds. last stays -1 until the first firing, which therefore only sets the
    // mark: firings at 5, 6 and 28 ms give gaps of 1 and 22, and longest ends at 22 ms.
    qint64 last = -1, longest = 0;
    QElapsedTimer gaps;
    gaps.start();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = gaps.nsecsElapsed();
        if (last >= 0) longest = std::max(longest, now - last);
        last = now;
    });
    probe.start(1);
    QScrollBar* bar = notebook->rows()->verticalScrollBar();
    QTimer scroller;
    // 60 units every 16 ms at best; setValue clamps at the maximum, so extra firings at the bottom
    // do no harm.
    QObject::connect(&scroller, &QTimer::timeout, [&] { bar->setValue(bar->value() + 60); });
    scroller.start(16);
    QElapsedTimer scrolling;
    scrolling.start();
    // Reaching the bottom isn't enough: the loop also waits until 100 rows are built. The limit of
    // 120 seconds ends the run if either never happens.
    while ((bar->value() < bar->maximum() || notebook->rows()->builtRows() < 100) && scrolling.elapsed() < 120000)
        application.processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double scrollSeconds = double(scrolling.elapsed()) / 1000;
    scroller.stop();
    // The probe still runs during this second, so a block caused by late work after the last
    // scroll step counts too.
    settle(application, 1000);
    probe.stop();

    const auto& cache = tavrin::app::ThumbnailCache::shared();
    std::printf("library: %zu notebooks, %lld pages\n", model.notebooks().size(), static_cast<long long>(pages));
    std::printf("library tab ready: %.1f ms (goal 300 ms)\n", ready);
    std::printf("scrolled 100 pages in %.1f s, rows built %d; longest GUI-thread block %.1f ms (goal 16 ms)\n",
                scrollSeconds, notebook->rows()->builtRows(), double(longest) / 1e6);
    std::printf("thumbnails rendered %d, held %.1f MiB of a %.1f MiB cap\n", cache.renders(),
                double(cache.bytesHeld()) / (1 << 20), double(cap) / (1 << 20));
    // Only the cache's cap decides the exit status; the time goals are printed and missing them
    // doesn't fail the run.
    return cache.bytesHeld() <= cap ? 0 : 1;
}
