// The application model, headless: the job runner, launch, the tablet watch, the periodic
// sync, the HTTP endpoint, settings changes, pairing against a loopback sshd and a stand-in
// rmapi, and the page, key, vocabulary and folder operations on a real note service.
#include "ModelHarness.h"
#include "app/model/SingleInstance.h"
#include "core/sources/DeviceLink.h"
#include "mcp/Connect.h"
#include "support/ModelServer.h"
#include "support/TabletServer.h"

#include <sys/stat.h>
#include <QApplication>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavrin::AIEngine;
using tavrin::Configuration;
using tavrin::app::AppModel;
using tavrin::test::ModelHarness;

namespace {

// Set by main() before the first test; tabletPairing() skips itself with this text.
std::string tabletReason;  // why the loopback tablet cannot run; empty when it runs

// The activity titles the model shows, compared letter by letter. The two sync titles also serve
// to count syncs in a recorded list of activities, so a new wording in the model has to be
// repeated here.
const QString recognising = QStringLiteral("Recognising handwriting…");
const QString copying = QStringLiteral("Copying notes from the tablet…");
const QString syncingCloud = QStringLiteral("Syncing with the reMarkable cloud…");

// Runs the event loop until no job is left. Results may be published only after the model turns
// idle, so tests wait for those separately with QTRY_VERIFY. On a timeout the macro leaves this
// function, not the test that called it, which then carries on although it is already marked as
// failed.
void waitIdle(AppModel& model) {
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 60000);
}

// One HTTP request to the model's endpoint; the status code, or 0 when nothing answered.
int httpStatus(int port, const QByteArray& request) {
    // The waiting calls below block this thread without running its event loop, so the endpoint
    // has to answer from another thread.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    if (!socket.waitForConnected(3000)) return 0;
    socket.write(request);
    // Reading ends when the other side closes the connection or sends nothing for three seconds,
    // so a connection kept open adds that pause to the request.
    QByteArray answer;
    while (socket.waitForReadyRead(3000)) answer += socket.readAll();
    // "HTTP/1.1 401 Unauthorized" splits at the spaces and the second part gives 401. An empty
    // answer has one part and gives 0.
    const auto line = answer.left(answer.indexOf('\r')).split(' ');
    return line.size() > 1 ? line[1].toInt() : 0;
}

// A ping is a request that needs no notebook or session data. Between calls only the token
// differs, so a 200 or a 401 tells whether that token was accepted.
QByteArray mcpPost(const std::string& token) {
    const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Accept: application/json, text/event-stream\r\nAuthorization: Bearer " +
           QByteArray::fromStdString(token) + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

// A stand-in rmapi: "ls" reads the code and, when it is AB12cd34, writes a token; "mget"
// writes nothing and succeeds.
fs::path standInRmapi(const fs::path& dir) {
    // The script takes the code from standard input and the token file's path from RMAPI_CONFIG.
    // It lists a folder and exits with 0 whatever the code was, so the token file alone tells a
    // right code from a wrong one.
    const fs::path rmapi = dir / "bin" / "rmapi";
    tavrin::test::writeFile(rmapi,
                            "#!/bin/sh\n"
                            "if [ \"$1\" = ls ]; then read -r code;\n"
                            "  if [ \"$code\" = AB12cd34 ]; then printf 'devicetoken: abc' > \"$RMAPI_CONFIG\"; fi;\n"
                            "  echo '[d] Notes'; fi\n"
                            "exit 0\n");
    ::chmod(rmapi.c_str(), 0755);
    return rmapi;
}

}  // namespace

// Qt Test runs the slots in the order declared here; one ending in "_data" supplies the rows for
// the slot it is named after. Tests set the configuration and intervals on the harness first, and
// then let start() create the model.
class AppModelTest : public QObject {
    Q_OBJECT

private slots:
    void launchRecognisesAndDoesNotSync();
    void jobRunnerDropsClearsAndHandsOverAfterTheEnd();
    void syncTitleFollowsTheSource_data();
    void syncTitleFollowsTheSource();
    void tabletWatch_data();
    void tabletWatch();
    void periodicSyncFollowsTheSettings();
    void httpEndpointPorts();
    void httpEndpointRestartsWithANewToken();
    void settingsChanges_data();
    void settingsChanges();
    void settingsThatCannotBeSavedStayAsTheyWere();
    void tabletPairing();
    void cloudPairing();
    void pageChangesAndReadingAgain();
    void autoCorrectAllPublishesAfterTheJob();
    void keysModelsAndVocabulary();
    void clipboardAndClaudeDesktop();
    void folderChoices();
    void quittingDoesNotWaitForeverForAJob();
    void secondLaunchBringsTheFirstForward();
    void exportThroughTheCore();
    void aiThroughTheCoreAgainstALoopbackService();
};

// The first checks run before the event loop does, so they see what start() itself leaves behind:
// recognition already under way and the tablet's state still open.
void AppModelTest::launchRecognisesAndDoesNotSync() {
    ModelHarness harness;
    AppModel& model = harness.start();
    QCOMPARE(model.activity(), recognising);
    QVERIFY(model.busy());
    QCOMPARE(model.deviceState(), AppModel::DeviceState::checking);
    model.syncNow();  // dropped: the launch recognition runs
    QCOMPARE(model.activity(), recognising);
    waitIdle(model);
    // The status may be published after the job has ended, so it gets a wait of its own.
    QTRY_VERIFY(model.status().has_value());
    QCOMPARE(model.notebooks().size(), size_t{2});
    QVERIFY(!model.status()->lastSync);  // no sync ran
    QVERIFY(model.lastError().isNull());
    QCOMPARE(model.tavrinPath(), harness.dir / "bin" / "tavrin");
}

// Checks three rules of the job runner: a request made during a job is dropped, starting a job
// clears the last error, and a job's result is published after the model has turned idle.
void AppModelTest::jobRunnerDropsClearsAndHandsOverAfterTheEnd() {
    ModelHarness harness;
    harness.config.exportPath = (harness.dir / "export").string();
    AppModel& model = harness.start();
    waitIdle(model);

    model.syncNow();  // no source and no rmapi: the job fails
    waitIdle(model);
    QCOMPARE(model.lastError(), QString::fromStdString(tavrin::NoteService::Failure::noSyncMessage));

    // Keeps the export in its step until release(), so the two requests below are sure to arrive
    // while a job runs.
    harness.core->hold = true;
    // Records the signals in the order they arrive. One "busy" and one "idle" show that neither
    // dropped request ran later, and "export" at the end shows that the report came after the
    // job's end.
    std::vector<std::string> order;
    QObject::connect(&model, &AppModel::busyChanged, &model, [&] { order.push_back(model.busy() ? "busy" : "idle"); });
    QObject::connect(&model, &AppModel::lastExportChanged, &model, [&] { order.push_back("export"); });
    model.exportNow();
    QCOMPARE(model.activity(), QStringLiteral("Exporting notes…"));
    QVERIFY(model.lastError().isNull());  // cleared when the job starts
    model.syncNow();                      // dropped, not queued
    model.indexInBackground();
    harness.core->release();
    waitIdle(model);
    QTRY_VERIFY(model.lastExport().has_value());
    QCOMPARE(order, (std::vector<std::string>{"busy", "idle", "export"}));
    QCOMPARE(model.lastExport()->target, (harness.dir / "export").string());
    QVERIFY(model.lastError().isNull());
    QCOMPARE(harness.core->exports, 1);
    QVERIFY(model.activity().isNull());

    // A sync without an export report leaves the last export shown.
    model.syncNow();
    waitIdle(model);
    QVERIFY(model.lastExport().has_value());
}

// Without a chosen source the title is the cloud's, the same as for a source set to the cloud.
void AppModelTest::syncTitleFollowsTheSource_data() {
    QTest::addColumn<int>("source");  // -1: not set
    QTest::addColumn<QString>("title");
    QTest::newRow("not set") << -1 << syncingCloud;
    QTest::newRow("cloud") << int(Configuration::Source::cloud) << syncingCloud;
    QTest::newRow("tablet") << int(Configuration::Source::device) << copying;
}

// The title is read straight after syncNow(), before the event loop runs. The sync itself is
// expected to fail, since the title is already set when it starts.
void AppModelTest::syncTitleFollowsTheSource() {
    QFETCH(int, source);
    QFETCH(QString, title);
    ModelHarness harness;
    if (source >= 0) harness.config.source = Configuration::Source(source);
    AppModel& model = harness.start();
    waitIdle(model);
    model.syncNow();
    QCOMPARE(model.activity(), title);
    waitIdle(model);
    QVERIFY(!model.lastError().isEmpty());  // nothing answers at 127.0.0.2, and no rmapi
}

// The last column counts changes from unplugged to plugged in after launch. The steps out, in, in,
// out, in, in hold two of them and so give 2 syncs. A tablet present at launch and still there
// afterwards gives 0.
void AppModelTest::tabletWatch_data() {
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("syncOnConnect");
    QTest::addColumn<bool>("pluggedAtLaunch");
    QTest::addColumn<QStringList>("steps");  // "in" or "out", one per 150 ms
    QTest::addColumn<int>("syncs");
    const int device = int(Configuration::Source::device), cloud = int(Configuration::Source::cloud);
    QTest::newRow("plugged in at launch") << device << true << true << QStringList{"in", "in"} << 0;
    QTest::newRow("plugged in later: one sync") << device << true << false << QStringList{"in", "in", "in"} << 1;
    QTest::newRow("unplugged and plugged in again")
        << device << true << true << QStringList{"out", "in", "in", "out", "in", "in"} << 2;
    QTest::newRow("cloud source") << cloud << true << false << QStringList{"in", "in"} << 0;
    QTest::newRow("sync on connect off") << device << false << false << QStringList{"in", "in"} << 0;
}

// Plays the steps by changing the list of network addresses that the harness gives the model, then
// counts the syncs that started.
void AppModelTest::tabletWatch() {
    QFETCH(int, source);
    QFETCH(bool, syncOnConnect);
    QFETCH(bool, pluggedAtLaunch);
    QFETCH(QStringList, steps);
    QFETCH(int, syncs);
    ModelHarness harness;
    harness.config.source = Configuration::Source(source);
    harness.config.syncOnConnect = syncOnConnect;
    // With a tick every 10 ms and a wait of 60 ms, about six ticks pass before a sync may start;
    // they must not start one each. A step lasts 150 ms, which leaves room for the whole wait.
    harness.intervals.tabletWatch = 10ms;
    harness.intervals.plugInWait = 60ms;  // several ticks fall into each wait
    if (pluggedAtLaunch) *harness.addresses = {"192.168.0.4", "10.11.99.2"};
    AppModel& model = harness.start();
    QCOMPARE(model.tabletWasConnected(), pluggedAtLaunch);
    waitIdle(model);
    // Recording begins after the launch recognition, so the list holds what the steps cause.
    auto seen = harness.recordActivity();
    for (const auto& step : steps) {
        *harness.addresses = step == "in" ? std::vector<std::string>{"10.11.99.3"} : std::vector<std::string>{};
        // The wait runs the event loop, which lets the watch tick. Waiting for idle afterwards
        // matters because a sync requested while another job runs would be dropped and missing
        // from the count.
        QTest::qWait(150);
        waitIdle(model);
    }
    // Both sync titles count, so a sync in the row with the cloud source would be noticed too.
    const auto started = std::count_if(seen->begin(), seen->end(),
                                       [](const QString& text) { return text == copying || text == syncingCloud; });
    QCOMPARE(int(started), syncs);
}

// The first half examines the timer without letting it fire; the second uses a very short period
// and counts real syncs.
void AppModelTest::periodicSyncFollowsTheSettings() {
    ModelHarness harness;
    // A "minute" lasts 10 seconds here, so an interval of 5 gives the 50 seconds checked below,
    // long enough not to run out during these checks.
    harness.intervals.minute = 10s;
    AppModel& model = harness.start();
    QVERIFY(!model.syncTimerActive());  // 0 minutes: none
    // A negative interval means no periodic sync, just like 0.
    model.update([](Configuration& c) { c.syncIntervalMinutes = -3; });
    QVERIFY(!model.syncTimerActive());
    model.update([](Configuration& c) { c.syncIntervalMinutes = 5; });
    QVERIFY(model.syncTimerActive());
    QCOMPARE(model.syncTimerInterval(), std::chrono::milliseconds(50s));

    // A change restarts the period; an equal change does not.
    QTest::qWait(400);
    // After the pause about 49.6 of the 50 seconds remain. The equal update lets the time run on,
    // so the remainder cannot grow. The real change restarts the period near 50 seconds, which is
    // more than before, even though it concerns another setting.
    const int before = model.syncTimerRemaining();
    model.update([](Configuration& c) { c.syncIntervalMinutes = 5; });
    QCOMPARE(model.syncTimerRemaining() <= before, true);
    model.update([](Configuration& c) { c.syncOnConnect = false; });
    QVERIFY(model.syncTimerRemaining() > before);

    // Each firing runs a sync (here a short period, so it fires during the test).
    waitIdle(model);
    ModelHarness quick;
    // Two "minutes" of 20 ms give a period of 40 ms. With no source and no rmapi each sync fails,
    // but its title is still recorded.
    quick.intervals.minute = 20ms;
    quick.config.syncIntervalMinutes = 2;
    AppModel& fast = quick.start();
    waitIdle(fast);
    auto seen = quick.recordActivity();
    // Two syncs are needed to show that the timer repeats, since one could come from a timer that
    // fires once.
    QTRY_VERIFY_WITH_TIMEOUT(std::count(seen->begin(), seen->end(), syncingCloud) >= 2, 10000);
    waitIdle(fast);
}

void AppModelTest::httpEndpointPorts() {
    // Holds a port picked by the system for the whole test, so the first row is sure to find it in
    // use.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    struct Row {
        int64_t configured;
        int listened;  // -1: not listening; 0: a port the system chose
    };
    // One port that is taken, one above the range and one below it. 70000 is brought down to
    // 65535, the highest port there is, and -1 up to 0, which lets the system choose.
    for (const Row& row : {Row{taken.serverPort(), -1}, Row{70000, 65535}, Row{-1, 0}}) {
        ModelHarness harness;
        harness.config.httpEnabled = true;
        harness.config.httpPort = row.configured;
        AppModel& model = harness.start();
        QVERIFY(!model.httpRunning());  // starts in a later step
        if (row.listened < 0) {
            // The endpoint starts in a later step of the event loop, so its failure also shows up
            // only after a wait.
            QTRY_VERIFY(!model.lastError().isEmpty());
            QCOMPARE(model.lastError(),
                     QStringLiteral("Port %1 is not available: Address already in use").arg(row.configured));
            QVERIFY(!model.httpRunning());
            QCOMPARE(model.httpPort(), -1);
        } else {
            QTRY_VERIFY(model.httpRunning());
            // For a port chosen by the system the number is not known beforehand, so that row
            // checks only that there is one.
            if (row.listened > 0) QCOMPARE(model.httpPort(), row.listened);
            QVERIFY(model.httpPort() > 0);
            // The request carries no token, so "/health" has to answer without one.
            QCOMPARE(httpStatus(model.httpPort(), "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), 200);
            // The settings keep the configured number, and so does the endpoint text built
            // from them; the model publishes the port listened on for the views.
            QCOMPARE(model.config().httpPort, row.configured);
            QCOMPARE(tavrin::mcp::Connect::httpEndpoint(model.config()),
                     "http://127.0.0.1:" + std::to_string(row.configured) + "/mcp");
        }
        waitIdle(model);
    }
}

// A new token has to take effect at once: the endpoint goes down within the call and comes back
// with the new token in a later step.
void AppModelTest::httpEndpointRestartsWithANewToken() {
    ModelHarness harness;
    harness.config.httpEnabled = true;
    // With port 0 the system may choose another port after the restart, so each request asks the
    // model for the current one.
    harness.config.httpPort = 0;
    AppModel& model = harness.start();
    QTRY_VERIFY(model.httpRunning());
    const std::string oldToken = model.config().httpToken;
    QCOMPARE(httpStatus(model.httpPort(), mcpPost(oldToken)), 200);
    model.regenerateToken();
    QVERIFY(!model.httpRunning());
    QTRY_VERIFY(model.httpRunning());
    QVERIFY(model.config().httpToken != oldToken);
    // The old token is tried after the restart too, to show that it has been replaced and not
    // joined by the new one.
    QCOMPARE(httpStatus(model.httpPort(), mcpPost(oldToken)), 401);
    QCOMPARE(httpStatus(model.httpPort(), mcpPost(model.config().httpToken)), 200);
    // Switching off takes effect within the call, and -1 stands for no port.
    model.update([](Configuration& c) { c.httpEnabled = false; });
    QVERIFY(!model.httpRunning());
    QCOMPARE(model.httpPort(), -1);
    waitIdle(model);
}

using Change = std::function<void(Configuration&)>;
// Lets a function be a column of test data. The macro has to stand outside any function and before
// the first use as a column.
Q_DECLARE_METATYPE(Change)

void AppModelTest::settingsChanges_data() {
    // "saved" means that the change makes the settings differ, so they are written and announced.
    // "rebuilt" means that the note service is replaced as well. Sync on connect, token, port and
    // interval are saved but leave the service in place.
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("rebuilt");
    // The engine picker: a different engine drops the model and address first.
    const auto pickEngine = [](AIEngine engine) {
        // The engine is captured by value, because the row is used long after this helper has
        // returned.
        return Change([engine](Configuration& c) {
            // Choosing Ollama again keeps the model and address, so the settings stay equal and
            // nothing is saved. Choosing OpenAI clears both, since they belong to the engine
            // chosen before.
            if (engine != c.ai.engine) {
                c.ai.model.reset();
                c.ai.baseURL.reset();
            }
            c.ai.engine = engine;
        });
    };
    QTest::newRow("same engine") << pickEngine(AIEngine::ollama) << false << false;
    QTest::newRow("other engine") << pickEngine(AIEngine::openai) << true << true;
    QTest::newRow("sync on connect") << Change([](Configuration& c) { c.syncOnConnect = false; }) << true << false;
    QTest::newRow("token") << Change([](Configuration& c) { c.httpToken = std::string(64, 'a'); }) << true << false;
    QTest::newRow("port") << Change([](Configuration& c) { c.httpPort = -1; }) << true << false;
    QTest::newRow("interval") << Change([](Configuration& c) { c.syncIntervalMinutes = 30; }) << true << false;
    QTest::newRow("languages") << Change([](Configuration& c) { c.languages = {"en-US"}; }) << true << true;
    QTest::newRow("export off") << Change([](Configuration& c) { c.exportPath.reset(); }) << true << true;
    QTest::newRow("pdf") << Change([](Configuration& c) { c.exportPDF = false; }) << true << true;
    QTest::newRow("ai on sync") << Change([](Configuration& c) { c.ai.onSync = true; }) << true << true;
    QTest::newRow("source") << Change([](Configuration& c) { c.source = Configuration::Source::cloud; }) << true
                            << true;
    QTest::newRow("host") << Change([](Configuration& c) { c.deviceHost = "127.0.0.3"; }) << true << true;
    // The harness names a library folder, so going back to the default is a real change.
    QTest::newRow("library default") << Change([](Configuration& c) { c.libraryPath.reset(); }) << true << true;
}

// Applies one change to a running model and compares its effects with the row: the file, the
// signals, the note service, the endpoint and the sync timer.
void AppModelTest::settingsChanges() {
    QFETCH(Change, change);
    QFETCH(bool, saved);
    QFETCH(bool, rebuilt);
    ModelHarness harness;
    // The starting values make the rows count: an export folder that can be switched off, a model
    // and address that can be dropped, an endpoint that can restart and a timer whose restart can
    // be measured.
    harness.config.ai.engine = AIEngine::ollama;
    harness.config.ai.model = "llama";
    harness.config.ai.baseURL = "http://127.0.0.1:1";
    harness.config.exportPath = (harness.dir / "export").string();
    harness.config.httpEnabled = true;
    harness.config.httpPort = 0;
    harness.config.syncIntervalMinutes = 5;
    harness.intervals.minute = 10s;
    AppModel& model = harness.start();
    QTRY_VERIFY(model.httpRunning());
    waitIdle(model);
    // Lets the timer run down a little; otherwise a restarted period could not be told from one
    // that went on.
    QTest::qWait(300);

    const auto service = model.service();
    const int remaining = model.syncTimerRemaining();
    // Applying the same change to a copy gives the expected settings, so anything the model
    // altered beyond the change would show up as a difference.
    Configuration expected = model.config();
    change(expected);
    QSignalSpy configSpy(&model, &AppModel::configChanged);
    QSignalSpy httpSpy(&model, &AppModel::httpRunningChanged);
    model.update(change);

    // The harness starts the model without a settings file, so the file's existence tells whether
    // this change was saved.
    QCOMPARE(fs::exists(Configuration::file()), saved);
    QCOMPARE(configSpy.count(), saved ? 1 : 0);
    QCOMPARE(model.config(), expected);
    QCOMPARE(model.service() != service, rebuilt);
    QCOMPARE(httpSpy.count() > 0, saved);  // restarted on every change that is not equal
    // Every saved change restarts the period, including those that have nothing to do with
    // syncing. The interval is above 0 in each row, so the timer keeps running.
    QCOMPARE(model.syncTimerRemaining() > remaining, saved && model.config().syncIntervalMinutes > 0);
    if (saved) {
        // Reading the file back shows that the saved form holds the whole configuration.
        QCOMPARE(tavrin::Configuration::load(), expected);
        QTRY_VERIFY(model.httpRunning());
    }
    waitIdle(model);
}

void AppModelTest::settingsThatCannotBeSavedStayAsTheyWere() {
    ModelHarness harness;
    AppModel& model = harness.start();
    waitIdle(model);
    // The home folder's place is taken by a file, so "config.json" cannot be written.
    tavrin::test::writeFile(harness.home.parent_path() / "blocker", "x");
    // Points the home folder to a path below a regular file. No folder can be made there, which
    // gives the "Not a directory" in the message.
    tavrin::test::ScopedEnvironment blocked{
        {{"TAVRIN_HOME", (harness.home.parent_path() / "blocker" / "home").string()}}};
    const auto service = model.service();
    const Configuration before = model.config();
    model.update([](Configuration& c) { c.languages = {"en-US"}; });
    QCOMPARE(model.lastError(), QStringLiteral("Could not save settings: Not a directory"));
    // A failed save leaves both the settings and the service alone, so the model does not run on
    // settings that would be gone after the next launch.
    QCOMPARE(model.config(), before);
    QCOMPARE(model.service(), service);
}

// Takes one model through the pairing states in order: no server, a wrong password, the right
// password, and then no password because the key is installed.
void AppModelTest::tabletPairing() {
    if (!tabletReason.empty()) QSKIP(tabletReason.c_str());
    using tavrin::test::TabletServer;
    // Removes pairings left on the server, since a key that is still accepted would skip the
    // password steps. The call at the end does the same for whatever runs next.
    TabletServer::revokeAll();
    ModelHarness harness;
    harness.tavrinPath = TabletServer::askpass();
    AppModel& model = harness.start();
    waitIdle(model);

    model.checkDevice();  // 127.0.0.2 has no SSH server
    QTRY_COMPARE(model.deviceState(), AppModel::DeviceState::unreachable);
    // The outer optional is filled when the callback has run; the inner one holds the error text
    // and is empty on success. Two levels are needed to tell "no answer yet" from "no error".
    std::optional<std::optional<QString>> outcome;
    model.connectDevice(std::string(TabletServer::password), [&](std::optional<QString> text) { outcome = text; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 20000);
    QCOMPARE(*outcome, std::optional<QString>(
                           QString::fromStdString(tavrin::DeviceLink::Failure::notReachable("127.0.0.2").what())));

    // Changing the host does not by itself provide the new state that is checked here, so the test
    // asks for a check of the tablet.
    model.update([](Configuration& c) { c.deviceHost = "127.0.0.1"; });
    model.checkDevice();
    QTRY_COMPARE_WITH_TIMEOUT(model.deviceState(), AppModel::DeviceState::needsPassword, 20000);
    outcome.reset();
    model.connectDevice(std::string("wrong password"), [&](std::optional<QString> text) { outcome = text; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
    QCOMPARE(*outcome,
             std::optional<QString>(QString::fromStdString(tavrin::DeviceLink::Failure::wrongPassword().what())));
    QCOMPARE(model.deviceState(), AppModel::DeviceState::needsPassword);
    // A failed attempt must not make the tablet the source, or later syncs would go to a device
    // that lets nobody in.
    QVERIFY(model.config().source != Configuration::Source::device);

    // Recording starts right before the pairing, so the first title in the list belongs to the job
    // that a successful pairing starts.
    auto seen = harness.recordActivity();
    outcome.reset();
    model.connectDevice(std::string(TabletServer::password), [&](std::optional<QString> text) { outcome = text; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
    QCOMPARE(*outcome, std::optional<QString>());
    QCOMPARE(model.deviceState(), AppModel::DeviceState::paired);
    QCOMPARE(model.config().source, std::optional(Configuration::Source::device));
    QVERIFY(!seen->empty() && seen->front() == copying);
    waitIdle(model);

    // Paired: no password is needed any more.
    outcome.reset();
    model.connectDevice(std::nullopt, [&](std::optional<QString> text) { outcome = text; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
    QCOMPARE(*outcome, std::optional<QString>());
    model.checkDevice();
    QTRY_COMPARE_WITH_TIMEOUT(model.deviceState(), AppModel::DeviceState::paired, 20000);
    waitIdle(model);
    TabletServer::revokeAll();
}

// Tries the same steps with no rmapi, a code that is too short, the right code and finally no
// code.
void AppModelTest::cloudPairing() {
    ModelHarness harness;
    AppModel& model = harness.start();
    waitIdle(model);
    std::optional<std::optional<QString>> outcome;
    // Clears the outcome before each attempt, so an answer from the one before cannot pass for the
    // new one, and returns once the callback has run.
    const auto connect = [&](std::optional<std::string> code) {
        outcome.reset();
        model.connectCloud(code, [&](std::optional<QString> text) { outcome = text; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 20000);
    };

    QVERIFY(!model.rmapiFound());
    connect("AB12cd34");
    QCOMPARE(*outcome, std::optional(QString::fromStdString(tavrin::NoteService::Failure::noSyncMessage)));
    QVERIFY(!model.config().source);

    const fs::path rmapi = standInRmapi(harness.dir.path());
    model.update([&](Configuration& c) { c.rmapiPath = rmapi.string(); });
    QVERIFY(model.rmapiFound());
    // Seven characters are refused with a message about the length, and the source stays unset.
    connect("AB12cd3");
    QCOMPARE(*outcome, std::optional(QStringLiteral("The one-time code has 8 characters.")));
    QVERIFY(!model.config().source);

    auto seen = harness.recordActivity();
    connect("AB12cd34");
    QCOMPARE(*outcome, std::optional<QString>());
    QCOMPARE(model.config().source, std::optional(Configuration::Source::cloud));
    QVERIFY(!seen->empty() && seen->front() == syncingCloud);
    waitIdle(model);

    // Already paired: the code is not used.
    model.update([](Configuration& c) { c.source.reset(); });
    connect(std::nullopt);
    QCOMPARE(*outcome, std::optional<QString>());
    QCOMPARE(model.config().source, std::optional(Configuration::Source::cloud));
    waitIdle(model);
}

// Runs a change that succeeds and one that fails, both for reading again and for approving, and
// follows the result through the callback and the last error.
void AppModelTest::pageChangesAndReadingAgain() {
    ModelHarness harness;
    harness.core->failingPage = 2;
    AppModel& model = harness.start();
    waitIdle(model);
    // The outer optional tells whether the callback has run. The inner one holds the changed page,
    // or is empty after a failure, whose reason is then in lastError().
    std::optional<std::optional<tavrin::PageText>> result;
    const auto done = [&](std::optional<tavrin::PageText> page) { result = page; };

    model.readAgain("Plan", 1, done);
    QTRY_VERIFY(result.has_value());
    QVERIFY(result->has_value());
    QCOMPARE((*result)->text, std::string("AI Hallo Welt"));
    // A page read again gets a correction that is not yet confirmed; approving it below is what
    // confirms it.
    QVERIFY((*result)->correction && !(*result)->correction->confirmed);
    QTRY_VERIFY(model.learning().has_value());  // refreshed after a change

    result.reset();
    model.readAgain("Plan", 2, done);
    QTRY_VERIFY(result.has_value());
    QVERIFY(!result->has_value());
    QCOMPARE(model.lastError(), QStringLiteral("/Plan page 2: unreadable"));

    result.reset();
    model.changePage([](tavrin::NoteService& s) { return s.approve("Plan", 1); }, done);
    QTRY_VERIFY(result.has_value());
    QVERIFY(result->has_value() && (*result)->correction->confirmed);
    // The error from page 2 is gone, because a change that succeeds clears it.
    QVERIFY(model.lastError().isNull());

    result.reset();
    // Reading page 2 failed above, so it has no correction that could be approved.
    model.changePage([](tavrin::NoteService& s) { return s.approve("Plan", 2); }, done);
    QTRY_VERIFY(result.has_value());
    QVERIFY(!result->has_value());
    QCOMPARE(model.lastError(), QStringLiteral("Page 2 of Plan has no correction."));
}

// Runs the correction of unsure pages until none is left, and then once without a corrector.
void AppModelTest::autoCorrectAllPublishesAfterTheJob() {
    ModelHarness harness;
    harness.config.ai.engine = AIEngine::anthropic;
    harness.core->failingPage = 2;
    AppModel& model = harness.start();
    waitIdle(model);

    model.autoCorrectAll();
    QCOMPARE(model.activity(), QStringLiteral("Reading unsure pages again with Claude (Anthropic API)…"));
    waitIdle(model);
    // Diary 1 and Plan 1 are read again, Plan 2 fails; both lines stay after the job.
    QTRY_COMPARE(model.notice(), QStringLiteral("2 pages read again; see Review."));
    QCOMPARE(model.lastError(), QStringLiteral("/Plan page 2: unreadable"));

    // With the failure lifted, Plan 2 is the one page still unsure, so the next run reads 1 page
    // and the run after that none.
    harness.core->failingPage.reset();
    model.autoCorrectAll();
    waitIdle(model);
    QTRY_COMPARE(model.notice(), QStringLiteral("1 pages read again; see Review."));
    QVERIFY(model.lastError().isNull());
    model.autoCorrectAll();
    waitIdle(model);
    QTRY_COMPARE(model.notice(), QStringLiteral("No page needed reading again."));

    // Without a corrector the job fails as a whole, so it reports an error and leaves the earlier
    // notice as it is. The spy is created after the earlier runs and so counts this one alone.
    harness.core->noCorrector = true;
    QSignalSpy noticeSpy(&model, &AppModel::noticeChanged);
    model.autoCorrectAll();
    waitIdle(model);
    QCOMPARE(model.lastError().toStdString(), std::string(tavrin::NoteService::Failure::noCorrector().what()));
    QCOMPARE(noticeSpy.count(), 0);
}

void AppModelTest::keysModelsAndVocabulary() {
    ModelHarness harness;
    harness.config.ai.engine = AIEngine::openai;
    AppModel& model = harness.start();
    waitIdle(model);

    // The spaces and the line break stand for a key pasted carelessly; they are cut off before it
    // is stored. The key is in the store when the call returns, while its source is published
    // later.
    model.storeKey("  sk-test\n");
    QCOMPARE(harness.core->storedKey, std::optional<std::string>("sk-test"));
    QCOMPARE(model.notice(), QStringLiteral("Key stored in your login keyring."));
    QTRY_COMPARE(model.aiKeySource(), QStringLiteral("keychain"));
    model.removeKey();
    QTRY_VERIFY(model.aiKeySource().isNull());

    model.fetchModels();
    QTRY_COMPARE(model.aiModels(), (QStringList{"small", "large"}));
    // A failed request clears the list fetched before, so no models are offered that the service
    // did not confirm.
    harness.core->modelsFail = true;
    model.fetchModels();
    QTRY_VERIFY(model.aiModels().isEmpty());
    QCOMPARE(model.lastError(), QStringLiteral("The AI service did not answer."));

    model.addWord("Quarkus");
    // The learning data is optional and may be empty until it has been refreshed, so it is tested
    // before its vocabulary is counted.
    QTRY_VERIFY(model.learning() &&
                std::count(model.learning()->vocabulary.begin(), model.learning()->vocabulary.end(), "Quarkus") == 1);
    model.removeWord("Quarkus");
    QTRY_VERIFY(model.learning() &&
                std::count(model.learning()->vocabulary.begin(), model.learning()->vocabulary.end(), "Quarkus") == 0);
}

void AppModelTest::clipboardAndClaudeDesktop() {
    ModelHarness harness;
    // Set before launch, yet the wait below succeeds: the hold stops the export, not the launch
    // recognition.
    harness.core->hold = true;
    harness.config.exportPath = (harness.dir / "export").string();
    AppModel& model = harness.start();
    waitIdle(model);

    model.copy(QStringLiteral("claude mcp add"));
    QCOMPARE(*harness.clipboard, QStringLiteral("claude mcp add"));
    QCOMPARE(model.notice(), QStringLiteral("Copied."));

    model.exportNow();  // held: a job runs while Claude Desktop is set up
    // Setting up Claude Desktop is not a job, so it is neither dropped while the export runs nor
    // does it replace the export's title.
    model.installInClaudeDesktop();
    QCOMPARE(model.activity(), QStringLiteral("Exporting notes…"));
    QCOMPARE(model.notice(), QStringLiteral("Added to Claude Desktop. Restart Claude Desktop to load it."));
    const std::string file = tavrin::test::readFile(harness.dir / "xdg" / "Claude" / "claude_desktop_config.json");
    QVERIFY(file.find((harness.dir / "bin" / "tavrin").string()) != std::string::npos);

    // Half an array is not valid JSON. The comparison covers only the start of the message, since
    // the rest depends on the parser's wording.
    tavrin::test::writeFile(harness.dir / "xdg" / "Claude" / "claude_desktop_config.json", "[1,");
    model.installInClaudeDesktop();
    QVERIFY(model.lastError().startsWith(QStringLiteral("Could not update Claude Desktop's config: ")));
    // Without the release the export would stay in its step and the wait would run into its
    // timeout.
    harness.core->release();
    waitIdle(model);
}

// The harness answers the folder dialog with chosenFolder and records the folders that would be
// shown, so no window opens.
void AppModelTest::folderChoices() {
    ModelHarness harness;
    AppModel& model = harness.start();
    waitIdle(model);

    model.showExportInFileManager();  // no export folder: nothing happens
    QVERIFY(harness.shownFolders->empty());
    model.chooseExportFolder();  // cancelled
    QVERIFY(!model.config().exportPath);

    // A folder that already holds other files is not used directly. The export goes into
    // "reMarkable" inside it, and a notice says so.
    const fs::path busyFolder = harness.dir / "Documents";
    tavrin::test::writeFile(busyFolder / "letter.txt", "x");
    *harness.chosenFolder = busyFolder;
    model.chooseExportFolder();
    QCOMPARE(model.config().exportPath, std::optional((busyFolder / "reMarkable").string()));
    QCOMPARE(model.notice(),
             QStringLiteral("Documents already holds other files; exporting into reMarkable inside it."));
    // Choosing a folder starts an export at once, without a further request.
    QCOMPARE(model.activity(), QStringLiteral("Exporting notes…"));
    waitIdle(model);
    QTRY_VERIFY(model.lastExport().has_value());

    const fs::path empty = harness.dir / "Empty";
    // An empty folder is used as it is, so no notice is due. The spy is created after the notice
    // for the first folder and expects none.
    fs::create_directories(empty);
    *harness.chosenFolder = empty;
    QSignalSpy noticeSpy(&model, &AppModel::noticeChanged);
    model.chooseExportFolder();
    QCOMPARE(model.config().exportPath, std::optional(empty.string()));
    QCOMPARE(noticeSpy.count(), 0);
    QCOMPARE(model.activity(), QStringLiteral("Exporting notes…"));
    waitIdle(model);

    // The chosen folder is deleted first, to show that it is made again before the file manager is
    // asked to open it.
    fs::remove_all(empty);
    model.showExportInFileManager();
    QCOMPARE(*harness.shownFolders, std::vector<fs::path>{empty});
    QVERIFY(fs::is_directory(empty));

    *harness.chosenFolder = harness.library;
    const auto service = model.service();
    model.chooseLibrary();
    QCOMPARE(model.config().libraryPath, std::optional(harness.library.string()));
    QVERIFY(model.service() == service);  // the same folder: the settings stay equal
    *harness.chosenFolder = harness.dir / "Other";
    // Nothing in this test creates "Other". The choice is saved all the same, the service is
    // rebuilt and the list of notebooks becomes empty.
    model.chooseLibrary();
    QCOMPARE(model.config().libraryPath, std::optional((harness.dir / "Other").string()));
    QVERIFY(model.service() != service);
    QTRY_VERIFY(model.notebooks().empty());
    waitIdle(model);
}

// Shutting down waits for a running job, but no longer than the time given, and returns whether
// the job has ended.
void AppModelTest::quittingDoesNotWaitForeverForAJob() {
    ModelHarness harness;
    harness.core->hold = true;
    harness.config.exportPath = (harness.dir / "export").string();
    AppModel& model = harness.start();
    waitIdle(model);
    model.exportNow();
    const auto started = std::chrono::steady_clock::now();
    QVERIFY(!model.shutdown(200ms));  // the job is still in its step
    // The limit is far above the 200 ms asked for, so a slow machine does not fail the test but a
    // wait without end does.
    QVERIFY(std::chrono::steady_clock::now() - started < 5s);
    model.syncNow();  // no jobs after shutdown
    // The title is still the export's, which shows that the sync was refused and that the held job
    // has not ended.
    QCOMPARE(model.activity(), QStringLiteral("Exporting notes…"));
    harness.core->release();
    // Shutdown may be called again; once the job is released, it ends within the time given.
    QVERIFY(model.shutdown(10s));
    harness.model.reset();  // the job's result has nowhere to go and is dropped
}

// One instance may hold a home folder. A second claim fails and, in failing, asks the first one to
// come forward.
void AppModelTest::secondLaunchBringsTheFirstForward() {
    tavrin::test::TempDir dir;
    const fs::path home = dir / "home";
    tavrin::app::SingleInstance first(home);
    QVERIFY(first.claim());
    QSignalSpy asked(&first, &tavrin::app::SingleInstance::activationRequested);
    tavrin::app::SingleInstance second(home);
    QVERIFY(!second.claim());
    // The request reaches the first instance through the event loop, so it is waited for and not
    // expected at once.
    QTRY_COMPARE(asked.count(), 1);
    // Claims count per home folder, so another home can be held at the same time.
    tavrin::app::SingleInstance elsewhere(dir / "other home");
    QVERIFY(elsewhere.claim());

    // A lock whose process is gone is taken over.
    const fs::path stale = dir / "stale";
    // The lock file lists process id, program and host. The id is far above the highest that Linux
    // gives out, so no such process exists. The host has to be this machine's, because a process
    // on another one could not be looked up.
    tavrin::test::writeFile(stale / "TavrinApp.lock",
                            "999999999\nTavrinApp\n" + QSysInfo::machineHostName().toStdString() + "\n");
    tavrin::app::SingleInstance after(stale);
    QVERIFY(after.claim());
}

// Exports with the real core in place of the harness's fake one and checks the files on disk.
void AppModelTest::exportThroughTheCore() {
    ModelHarness harness;
    harness.fakeCore = false;
    harness.config.exportPath = (harness.dir / "export").string();
    AppModel& model = harness.start();
    waitIdle(model);
    model.exportNow();
    waitIdle(model);
    QVERIFY(model.lastError().isNull());
    QTRY_VERIFY(model.lastExport().has_value());
    QVERIFY(!model.lastExport()->written.empty());
    // The report names files relative to the export folder.
    for (const auto& file : model.lastExport()->written) QVERIFY(fs::exists(harness.dir / "export" / file));

    model.exportNow();  // nothing changed: nothing is written again
    waitIdle(model);
    // Until the new report is published the model still shows the first one, whose list is not
    // empty, hence the wait.
    QTRY_VERIFY(model.lastExport()->written.empty());
    QVERIFY(model.lastExport()->unchanged > 0);
}

// Sends the AI requests of the real core to a scripted server on this machine, covering the key's
// source, the list of models, a page that is read and one that is refused.
void AppModelTest::aiThroughTheCoreAgainstALoopbackService() {
    using tavrin::test::RecordedRequest;
    using tavrin::test::ScriptedAnswer;
    // The order of the checks matters: the list of models is recognised by its path, then a body
    // holding "zweite" gets an error, and anything else gets the fixed text. The word singles out
    // page 2 of "Plan", whose failure is checked at the end.
    tavrin::test::ModelServer server([](const RecordedRequest& request) {
        if (request.path == "/v1/models") return ScriptedAnswer{200, R"({"data":[{"id":"gpt-a"},{"id":"gpt-b"}]})"};
        if (request.body.find("zweite") != std::string::npos) return ScriptedAnswer{500, R"({"error":"overloaded"})"};
        return ScriptedAnswer{200, R"({"choices":[{"message":{"content":"Read by the model"}}]})"};
    });
    // The key comes from the environment, and the model names that variable as its source below.
    // It is set before the model starts.
    tavrin::test::ScopedEnvironment key{{{"OPENAI_API_KEY", "sk-test"}}};
    ModelHarness harness;
    harness.fakeCore = false;
    harness.config.ai.engine = AIEngine::openai;
    harness.config.ai.baseURL = server.baseURL();
    harness.config.ai.model = "gpt-a";
    AppModel& model = harness.start();
    waitIdle(model);

    model.refreshAI();
    // The source of the key is published after the call has returned, so it is waited for.
    QTRY_COMPARE(model.aiKeySource(), QStringLiteral("environment OPENAI_API_KEY"));
    model.fetchModels();
    QTRY_COMPARE(model.aiModels(), (QStringList{"gpt-a", "gpt-b"}));

    std::optional<std::optional<tavrin::PageText>> result;
    model.readAgain("Plan", 1, [&](std::optional<tavrin::PageText> page) { result = page; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    QVERIFY2(result->has_value(), qPrintable(model.lastError()));
    QCOMPARE((*result)->text, std::string("Read by the model"));

    result.reset();
    model.readAgain("Plan", 2, [&](std::optional<tavrin::PageText> page) { result = page; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    QVERIFY(!result->has_value());
    // The message joins the notebook and page, the status code and the "error" text from the
    // server's answer.
    QCOMPARE(model.lastError(), QStringLiteral("/Plan page 2: The model service answered 500: overloaded"));
}

int main(int argc, char** argv) {
    // The private network namespace of the loopback tablet must be made before any thread.
    tabletReason = tavrin::test::TabletServer::start();
    // Qt reads the platform when the application object is created, so it is set before that. The
    // default, "offscreen", needs no display; a value already in the environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    AppModelTest test;
    // The exit code is 0 when no test failed.
    return QTest::qExec(&test, argc, argv);
}

#include "AppModelTest.moc"
