// The setup window's step machine over a real model, with the tablet and cloud answers
// scripted: the screens and their buttons per tablet state, the connect guard, errors, and the
// last screen's actions.
#include "ModelHarness.h"
#include "ShellTests.h"
#include "app/shell/SetupWindow.h"

#include "mcp/Connect.h"

#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTest>

using tavrin::app::AppModel;
using tavrin::app::SetupSeams;
using tavrin::app::SetupWindow;
using tavrin::test::findText;
using Step = SetupWindow::Step;
using State = AppModel::DeviceState;

namespace {

// The scripted tablet and cloud: each connect is held until the test answers it.
struct Script {
    // The seams read this through `this` when they are called, so a test can change it while the
    // window is open.
    State state = State::checking;
    int checks = 0;
    bool rmapi = true;
    bool paired = false;
    // Grows by one entry per call, so its size counts the connects. The inner optional keeps "no
    // password given" (nullopt) apart from an empty one.
    std::vector<std::optional<std::string>> devicePasswords;
    std::vector<std::optional<std::string>> cloudCodes;
    // One slot for both connects: a later connect overwrites the callback of an earlier one that
    // was not answered.
    SetupSeams::Done pending;

    // The lambdas capture `this`, so the Script must stay at one address and outlive the last call
    // of its seams. The test class holds it by unique_ptr for that reason.
    SetupSeams seams() {
        SetupSeams seams;
        seams.deviceState = [this] { return state; };
        seams.checkDevice = [this] { ++checks; };
        seams.connectDevice = [this](const std::optional<std::string>& password, SetupSeams::Done done) {
            devicePasswords.push_back(password);
            pending = std::move(done);
        };
        seams.connectCloud = [this](const std::optional<std::string>& code, SetupSeams::Done done) {
            cloudCodes.push_back(code);
            pending = std::move(done);
        };
        seams.rmapiFound = [this] { return rmapi; };
        seams.cloudPaired = [this] { return paired; };
        return seams;
    }
    // Ends the held connect: nullopt reports success, a text reports failure. A connect must be
    // pending, because calling an empty std::function throws. The callback is moved out before it
    // runs, so a new connect started from inside it could store its own.
    void answer(std::optional<QString> failure) {
        auto done = std::move(pending);
        // A moved-from std::function may still hold something, so the slot is emptied explicitly.
        pending = nullptr;
        done(failure);
    }
};

// Finds the heading by its object name. A missing label gives an empty string, so the comparison
// in the test fails with a readable message instead of dereferencing null.
QString titleOf(const SetupWindow& window) {
    auto* title = window.findChild<QLabel*>(QStringLiteral("title"));
    return title ? title->text() : QString();
}

// Replaces the field's text by editing rather than with setText, which does not emit textEdited.
// The field must exist, so callers put the window on a screen that shows one first. With an empty
// text, the deletion alone is the edit.
void typeSecret(SetupWindow& window, const QString& text) {
    window.secretField()->selectAll();
    window.secretField()->del();
    window.secretField()->insert(text);  // as typed: the field reports an edit
}

}  // namespace

class SetupWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test slot, so no state, connect history or pending callback
    // carries over from one test to the next.
    void init() {
        harness = std::make_unique<tavrin::test::ModelHarness>();
        script = std::make_unique<Script>();
    }
    void cleanup() {
        // Model work may still be running when a test ends, so the harness is destroyed after it
        // stops, with up to a minute to finish. The pointer is checked first because busy() is
        // called through it.
        if (harness->model) QTRY_VERIFY_WITH_TIMEOUT(!harness->model->busy(), 60000);
        harness.reset();
    }
    // Qt Test runs these slots in the order they are declared, with init() before and cleanup()
    // after each.
    void aNewWindowOffersTwoCards();
    void deviceScreenPerTabletState();
    void passwordConnectAndItsFailure();
    void aSecondConnectIsIgnoredWhileOneRuns();
    void cloudScreenPerToolState();
    void aConnectThatEndsAfterBackStillArrives();
    void doneScreenActions();

private:
    std::unique_ptr<tavrin::test::ModelHarness> harness;
    std::unique_ptr<Script> script;
};

void SetupWindowTest::aNewWindowOffersTwoCards() {
    SetupWindow window(harness->start(), script->seams());
    window.show();
    QCOMPARE(window.windowTitle(), QStringLiteral("Set Up Tavrin"));
    QCOMPARE(window.step(), Step::choose);
    QCOMPARE(titleOf(window), QStringLiteral("Welcome to Tavrin"));
    QCOMPARE(window.width(), SetupWindow::windowWidth);
    // The cards are found by object name, which is "card:" followed by the card's title.
    auto* usb = window.findChild<tavrin::app::SourceCard*>(QStringLiteral("card:reMarkable over USB"));
    auto* cloud = window.findChild<tavrin::app::SourceCard*>(QStringLiteral("card:reMarkable cloud"));
    // Checked before the badge lookups, which go through both pointers.
    QVERIFY(usb && cloud);
    QVERIFY(usb->findChild<QLabel*>(QStringLiteral("badge")));
    QVERIFY(!cloud->findChild<QLabel*>(QStringLiteral("badge")));
    QVERIFY(tavrin::test::saveScreenshot(&window, QStringLiteral("setup-1-choose")));
    // A real click on the card, not goTo(), so the card's connection to the next step is tested
    // too.
    QTest::mouseClick(usb, Qt::LeftButton);
    QCOMPARE(window.step(), Step::device);
    QCOMPARE(script->checks, 1);  // entering the screen checks the tablet once
}

// Walks one open window through four tablet states. Which widgets exist depends on the state, so
// they are looked up again after each change and no pointer is kept across a signal.
void SetupWindowTest::deviceScreenPerTabletState() {
    SetupWindow window(harness->start(), script->seams());
    window.show();
    window.goTo(Step::device);
    struct Case {
        State state;
        const char* status;
        const char* mainTitle;
        bool checkAgain;
        // Whether the main button is enabled before anything is typed. It is true for the paired
        // state, which needs no password.
        bool enabledEmpty;
    };
    // The expected texts hold characters outside ASCII, such as "…", so they are decoded as UTF-8
    // where they are compared.
    for (const Case& c : {Case{State::checking, "Looking for the tablet…", "Connect", true, false},
                          Case{State::unreachable, "Tablet not found", "Connect", true, false},
                          Case{State::needsPassword, "Tablet found at 127.0.0.2", "Connect", false, false},
                          Case{State::paired, "Tablet found, Tavrin is paired", "Copy Notes", false, true}}) {
        script->state = c.state;
        // Changing the script tells the window nothing. This signal makes it read the state
        // through the seam again.
        emit harness->model->deviceStateChanged();
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("status"))->text(), QString::fromUtf8(c.status));
        QCOMPARE(window.mainButton()->text(), QString::fromUtf8(c.mainTitle));
        QCOMPARE(window.mainButton()->isEnabled(), c.enabledEmpty);
        // findText skips hidden widgets, so null means the user sees no such button, even if one
        // exists.
        auto* again = findText<QPushButton>(&window, QStringLiteral("Check Again"));
        QCOMPARE(again != nullptr, c.checkAgain);
        if (again) QVERIFY(again->isEnabled());
        // The field exists in the needsPassword state alone. In the other three states
        // secretField() must be null.
        QCOMPARE(window.secretField() != nullptr, c.state == State::needsPassword);
        const auto labels = window.findChildren<QLabel*>();
        // The label's raw text is matched, with the backslashes before the dots and the asterisks
        // around the menu path, not the text as it is drawn.
        QCOMPARE(
            std::any_of(labels.begin(), labels.end(),
                        [](QLabel* l) {
                            return l->text().startsWith(QStringLiteral("Nothing answers at 127\\.0\\.0\\.2")) &&
                                   l->text().contains(QStringLiteral("**Settings → Storage → USB web interface**"));
                        }),
            c.state == State::unreachable);
        if (c.state == State::unreachable) QVERIFY(tavrin::test::saveScreenshot(&window, "setup-2-device-unreachable"));
        if (c.state == State::needsPassword) {
            // The same button was checked as disabled with the field empty, so one typed text is
            // what enables it.
            typeSecret(window, QStringLiteral("pw"));
            QVERIFY(window.mainButton()->isEnabled());
            QVERIFY(tavrin::test::saveScreenshot(&window, "setup-2-device-password"));
        }
    }
    // Entering the screen has already added to the count, so the click is measured against the
    // value just before it.
    const int before = script->checks;
    // The loop ended in the paired state, which has no "Check Again" button, so the state goes
    // back to one that shows it.
    script->state = State::checking;
    emit harness->model->deviceStateChanged();
    QTest::mouseClick(findText<QPushButton>(&window, QStringLiteral("Check Again")), Qt::LeftButton);
    QCOMPARE(script->checks, before + 1);
    // In paired with the field empty the model gets no password at all.
    window.goTo(Step::device);
    script->state = State::paired;
    emit harness->model->deviceStateChanged();
    QTest::mouseClick(window.mainButton(), Qt::LeftButton);
    // Comparing the whole list checks two things at once: the click made exactly one connect, and
    // its password was nullopt rather than an empty string.
    QCOMPARE(script->devicePasswords, (std::vector<std::optional<std::string>>{std::nullopt}));
    // Success moves the window to the last screen without another click.
    script->answer(std::nullopt);
    QCOMPARE(window.step(), Step::done);
}

void SetupWindowTest::passwordConnectAndItsFailure() {
    SetupWindow window(harness->start(), script->seams());
    window.show();
    // Set before goTo(), so the screen is built with the password field at once and no signal is
    // needed.
    script->state = State::needsPassword;
    window.goTo(Step::device);
    // Return in the empty field still connects, without a password.
    QTest::keyClick(window.secretField(), Qt::Key_Return);
    QCOMPARE(script->devicePasswords.size(), size_t(1));
    QCOMPARE(script->devicePasswords[0], std::nullopt);
    // Ends the first attempt. Without an answer the window would still be working and the next
    // Return would be ignored.
    script->answer(QStringLiteral("The tablet refused the password."));
    // typeSecret asks the window for its field anew, so it works even if the failure replaced the
    // field.
    typeSecret(window, QStringLiteral("secret pw"));
    QTest::keyClick(window.secretField(), Qt::Key_Return);
    QCOMPARE(script->devicePasswords.back(), std::optional<std::string>("secret pw"));
    // The script holds the connect until it is answered, so the busy look can be checked here
    // without a race: working, main button disabled, progress bar present.
    QVERIFY(window.working());
    QVERIFY(!window.mainButton()->isEnabled());
    QVERIFY(window.findChild<QProgressBar*>(QStringLiteral("progress")));
    // Taken before the answer, so the one extra check counted below comes from the failure itself.
    const int checks = script->checks;
    script->answer(QStringLiteral("The tablet refused the password."));
    QCOMPARE(window.step(), Step::device);
    QVERIFY(!window.working());
    // The window's stored secret and the text in the field are checked separately, because
    // clearing one does not prove the other is cleared.
    QCOMPARE(window.secret(), QString());
    QCOMPARE(window.secretField()->text(), QString());
    auto* error = window.findChild<QLabel*>(QStringLiteral("error"));
    QVERIFY(error);
    QCOMPARE(error->text(), QStringLiteral("The tablet refused the password."));
    QVERIFY(error->styleSheet().contains(QStringLiteral("#d03232")));
    QCOMPARE(script->checks, checks + 1);  // a fresh tablet check
    QVERIFY(tavrin::test::saveScreenshot(&window, "setup-2-device-error"));
    // Back, then the cloud: no code, no error from the tablet attempt.
    QTest::mouseClick(findText<QPushButton>(&window, QStringLiteral("Back")), Qt::LeftButton);
    QCOMPARE(window.step(), Step::choose);
    // Goes to the other source in the same window, to show that neither the typed secret nor the
    // error is carried across screens.
    window.goTo(Step::cloud);
    QCOMPARE(window.secretField()->text(), QString());
    QVERIFY(!window.findChild<QLabel*>(QStringLiteral("error")));
}

void SetupWindowTest::aSecondConnectIsIgnoredWhileOneRuns() {
    SetupWindow window(harness->start(), script->seams());
    window.show();
    script->state = State::paired;
    window.goTo(Step::device);
    // Called directly rather than clicked: the main button is disabled during a connect, so clicks
    // could not show that the methods themselves refuse a second start.
    window.connectDevice();
    window.connectDevice();
    window.connectCloud();  // one guard for both
    // Three calls, one recorded connect. The two refused ones did not reach the seams, so the
    // pending callback is still the first one's.
    QCOMPARE(script->devicePasswords.size(), size_t(1));
    QVERIFY(script->cloudCodes.empty());
    // Back stays usable during a connect. What happens after leaving this way is tested in
    // aConnectThatEndsAfterBackStillArrives.
    QVERIFY(findText<QPushButton>(&window, QStringLiteral("Back"))->isEnabled());
    script->answer(std::nullopt);
    QVERIFY(!window.working());
    QCOMPARE(window.step(), Step::done);
}

void SetupWindowTest::cloudScreenPerToolState() {
    SetupWindow window(harness->start(), script->seams());
    window.show();
    // Without the tool: the not-found text, and no pairing even with a token ("Sync Notes").
    script->rmapi = false;
    // With a token no code is needed, so the disabled button below can be put down to the missing
    // tool alone.
    script->paired = true;
    window.goTo(Step::cloud);
    QCOMPARE(titleOf(window), QStringLiteral("Connect the cloud"));
    QCOMPARE(window.mainButton()->text(), QStringLiteral("Sync Notes"));
    QVERIFY(!window.mainButton()->isEnabled());
    const auto labels = window.findChildren<QLabel*>();
    // Matches the start of the text up to the opening bracket and leaves the install instructions
    // that follow free to change.
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text().startsWith(QStringLiteral("rmapi was not found. Install ["));
    }));
    QVERIFY(tavrin::test::saveScreenshot(&window, "setup-3-cloud-no-rmapi"));
    // With the tool but no token: "Pair" for exactly 8 perceived characters.
    script->rmapi = true;
    script->paired = false;
    // Going to the step the window is already on rebuilds it from the seams. No signal is emitted
    // for changes to the tool or the token here.
    window.goTo(Step::cloud);
    QCOMPARE(window.mainButton()->text(), QStringLiteral("Pair"));
    // Spaces count, so "abcd efg" passes with 8. Seven and nine letters fail. The fourth code is 9
    // UTF-16 units, but its last "e" and the combining accent are perceived as one character,
    // which makes 8.
    for (const auto& [code, enabled] :
         std::vector<std::pair<QString, bool>>{{"abcd efg", true},
                                               {"abcdefg", false},
                                               {"abcdefghi", false},
                                               {QString::fromUtf8("abcdefge\u0301"), true},
                                               {"", false}}) {
        typeSecret(window, code);
        // The message names the code that failed, since all five share this line.
        QVERIFY2(window.mainButton()->isEnabled() == enabled, qPrintable(code));
    }
    // The loop ended with an empty field. This code is valid again and must reach the seam
    // unchanged, capitals included.
    typeSecret(window, QStringLiteral("ABCD1234"));
    QVERIFY(tavrin::test::saveScreenshot(&window, "setup-3-cloud-code"));
    QTest::keyClick(window.secretField(), Qt::Key_Return);
    QCOMPARE(script->cloudCodes.back(), std::optional<std::string>("ABCD1234"));
    script->answer(QStringLiteral("rmapi did not accept the code."));
    // A failed pairing stays on its own screen. Unlike the tablet password, which is cleared after
    // a failure, the code remains in the field.
    QCOMPARE(window.step(), Step::cloud);
    QCOMPARE(window.secretField()->text(), QStringLiteral("ABCD1234"));  // kept for correction
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("error"))->text(),
             QStringLiteral("rmapi did not accept the code."));
    // Paired: "Sync Notes" with the field gone; the model gets the empty code.
    script->paired = true;
    window.goTo(Step::cloud);
    QVERIFY(!window.secretField());
    QCOMPARE(window.mainButton()->text(), QStringLiteral("Sync Notes"));
    QVERIFY(window.mainButton()->isEnabled());
    QVERIFY(findText<QLabel>(&window, QStringLiteral("rmapi is paired with your account.")));
    QTest::mouseClick(window.mainButton(), Qt::LeftButton);
    // A paired cloud connect passes an empty string, while a paired tablet connect passes nullopt.
    // The two seams differ here, and the optional shows which was sent.
    QCOMPARE(script->cloudCodes.back(), std::optional<std::string>(""));
    script->answer(std::nullopt);
    QCOMPARE(window.step(), Step::done);
}

void SetupWindowTest::aConnectThatEndsAfterBackStillArrives() {
    SetupWindow window(harness->start(), script->seams());
    window.show();
    // With a token, and the tool present by default, the main button is enabled at once and no
    // code has to be typed.
    script->paired = true;
    window.goTo(Step::cloud);
    QTest::mouseClick(window.mainButton(), Qt::LeftButton);
    QTest::mouseClick(findText<QPushButton>(&window, QStringLiteral("Back")), Qt::LeftButton);
    QCOMPARE(window.step(), Step::choose);
    QVERIFY(window.working());  // only the end of the connect resets it
    // The answer arrives while the first screen is showing, and success still takes the window to
    // the last one.
    script->answer(std::nullopt);
    QCOMPARE(window.step(), Step::done);
    // A window closed before its connect ends is simply gone.
    auto* closing = new SetupWindow(*harness->model, script->seams());
    closing->goTo(Step::cloud);
    closing->connectCloud();
    // The script still holds this window's callback after the delete.
    delete closing;
    // There is nothing left to compare. The test passes if the callback notices that its window
    // has gone and does not touch it.
    script->answer(QStringLiteral("too late"));
}

void SetupWindowTest::doneScreenActions() {
    // Set before start(), so the model begins with it. The path is long enough that the label must
    // shorten it, and it ends in "years" so the kept tail can be recognised.
    harness->config.exportPath = (harness->dir / "a rather long folder name" / "that goes on and on" /
                                  "Exported handwritten notes of many years")
                                     .string();
    AppModel& model = harness->start();
    // The order matters: the path is removed from the one model that both rounds share, so the
    // round that needs it comes first.
    for (const bool withPath : {true, false}) {
        if (!withPath) model.update([](tavrin::Configuration& c) { c.exportPath.reset(); });
        // The QPointer turns null when the window is deleted, which is how the end of the loop
        // sees that "Done" really closed it.
        QPointer<SetupWindow> window = new SetupWindow(model, script->seams());
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        window->goTo(Step::done);
        QCOMPARE(titleOf(*window), QStringLiteral("You're set up"));
        QVERIFY(!findText<QPushButton>(window, QStringLiteral("Back")));
        QVERIFY(findText<QPushButton>(
            window, withPath ? QStringLiteral("Change Export Folder…") : QStringLiteral("Choose Export Folder…")));
        // Without an export folder the label must be absent, not just empty.
        auto* path = window->findChild<QLabel*>(QStringLiteral("exportPath"));
        QCOMPARE(path != nullptr, withPath);
        if (path) {
            QVERIFY(path->text().contains(QStringLiteral("…")));  // shortened in the middle
            QVERIFY(path->text().endsWith(QStringLiteral("years")));
        }
        QTest::mouseClick(findText<QPushButton>(window, QStringLiteral("Copy Claude Code Command")), Qt::LeftButton);
        // The expected command is built from the model's own program path, so the test does not
        // depend on where the build lives. The harness's clipboard is read instead of the
        // desktop's.
        QCOMPARE(*harness->clipboard,
                 QString::fromStdString(tavrin::mcp::Connect::claudeCodeCommand(model.tavrinPath().string())));
        auto* notice = window->findChild<QLabel*>(QStringLiteral("notice"));
        QVERIFY(notice);
        QCOMPARE(notice->text(), QStringLiteral("Copied."));
        if (withPath) QVERIFY(tavrin::test::saveScreenshot(window, "setup-4-done"));
        QTest::mouseClick(window->mainButton(), Qt::LeftButton);  // "Done"
        // WA_DeleteOnClose deletes the window from the event loop, not inside close(), so the test
        // keeps processing events until the pointer is null.
        QTRY_VERIFY(!window);
    }
}

// Runs this class as its own Qt Test session. The result is 0 when the tests pass, and main() adds
// it to those of the other classes.
int tavrin::test::runSetupWindowTests(int argc, char** argv) {
    SetupWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SetupWindowTest.moc"
