/*
 * Leads the user through connecting a source: choose, then device or cloud, then done. What must
 * last between screens (step_, secret_, error_, working_) lives in the window; render() discards
 * the current screen and builds a new one from those fields and the model. goTo() moves between
 * steps, while connectDevice() and connectCloud() start a job whose callback records the result
 * and renders again. Questions and jobs go to a function in seams_ where one is set, else to the
 * model or, for the cloud pairing, to CloudSync.
 */
#include "app/shell/SetupWindow.h"

#include "app/shell/Icons.h"
#include "core/sources/CloudSync.h"
#include "core/util/Unicode.h"
#include "mcp/Connect.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tavrin::app {

namespace {

constexpr int padding = 28;
const char* const rmapiHome = "https://github.com/ddvk/rmapi";
const char* const oneTimeCodePage = "https://my.remarkable.com/device/desktop/connect";

// The plain format keeps host names, paths and failure messages literal, with no markup read out
// of them.
QLabel* plainText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// For fixed texts with bold words or links; a clicked link opens outside the application. Data put
// into such a text has to pass through escapedMarkdown() first.
QLabel* markdownText(const QString& markdown, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::MarkdownText);
    label->setText(markdown);
    label->setWordWrap(true);
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    return label;
}

// Data inside a Markdown text stays literal.
QString escapedMarkdown(const QString& text) {
    // A single pass over the input, so the backslashes added here are not escaped again: my_tablet
    // becomes my\_tablet.
    QString escaped;
    for (const QChar c : text) {
        if (QStringLiteral("\\`*_{}[]()<>#+-.!|~").contains(c)) escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// Scales the font the widget has at this moment, so two calls on one widget multiply. Weight is
// set in every call: leaving `bold` out turns bold off.
void setPointScale(QWidget* widget, double scale, bool bold = false) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    widget->setFont(font);
}

QLabel* secondary(QLabel* label) {
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Sets the label's whole style sheet, so it replaces one set before.
QLabel* coloured(QLabel* label, const char* colour) {
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    return label;
}

QProgressBar* smallSpinner(QWidget* parent) {
    auto* spinner = new QProgressBar(parent);
    // Equal limits of 0 make the bar show that it is busy instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 8);
    spinner->setObjectName(QStringLiteral("progress"));
    return spinner;
}

QLabel* symbolLabel(const char* symbol, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::symbol(QString::fromLatin1(symbol)).pixmap(size, size));
    return label;
}

}  // namespace

// Builds a button whose face is a layout of labels: symbol, title with an optional badge, detail
// text and chevron. The button's own text stays empty, so clicks, focus and keyboard use still
// come from QPushButton while the labels do the drawing.
SourceCard::SourceCard(const QString& icon, const QString& title, const QString& detail, bool recommended,
                       QWidget* parent)
    : QPushButton(parent), title_(title) {
    setObjectName(QStringLiteral("card:") + title);
    setCursor(Qt::PointingHandCursor);
    // Qt style sheets write the :: of a namespaced class name as two hyphens. Naming the class
    // keeps the border and background off the labels inside, and the selector has to change if the
    // class is renamed or moved.
    setStyleSheet(
        QStringLiteral("tavrin--app--SourceCard { background: palette(alternate-base); border: 1px solid "
                       "palette(mid); border-radius: 10px; text-align: left; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Icons::symbol(icon).pixmap(28, 28));
    symbol->setFixedWidth(40);
    symbol->setAlignment(Qt::AlignCenter);
    row->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    auto* titleLabel = plainText(title, this);
    titleLabel->setWordWrap(false);
    setPointScale(titleLabel, 1.0, true);
    titleRow->addWidget(titleLabel);
    if (recommended) {
        auto* badge = new QLabel(QStringLiteral("Recommended"), this);
        badge->setObjectName(QStringLiteral("badge"));
        setPointScale(badge, 0.75, true);
        badge->setStyleSheet(
            QStringLiteral("background: rgba(10, 100, 220, 38); border-radius: 7px; "
                           "padding: 2px 6px;"));
        titleRow->addWidget(badge);
    }
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    auto* detailLabel = secondary(plainText(detail, this));
    setPointScale(detailLabel, 0.92);
    texts->addWidget(detailLabel);
    row->addLayout(texts, 1);
    auto* chevron = symbolLabel("chevron.right", 14, this);
    row->addWidget(chevron);
    // Mouse events pass straight to the button as if no child lay on top of it. This runs after
    // the last child is made, because a child added later would not be covered.
    for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A push button takes its size hint from its own text and icon, both empty here, so the height
    // the layout needs is set by hand.
    setMinimumHeight(row->sizeHint().height());
}

SetupWindow::SetupWindow(AppModel& model, SetupSeams seams, QWidget* parent)
    : QDialog(parent), model_(model), seams_(std::move(seams)) {
    setWindowTitle(QStringLiteral("Set Up Tavrin"));
    setObjectName(QStringLiteral("setup"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/tavrin.svg")));
    frame_ = new QVBoxLayout(this);
    frame_->setContentsMargins(padding, padding, padding, padding);
    frame_->setSpacing(18);
    frame_->setSizeConstraint(QLayout::SetFixedSize);  // the window takes its size from its content
    // Each of these signals rebuilds the whole screen, even while the user is typing, which is why
    // render() puts the typed text and the focus back.
    for (auto signal : {&AppModel::deviceStateChanged, &AppModel::configChanged, &AppModel::noticeChanged})
        connect(&model_, signal, this, &SetupWindow::render);
    render();
}

// An empty seam function means that the real source answers. The two queries below follow the same
// rule.
AppModel::DeviceState SetupWindow::deviceState() const {
    return seams_.deviceState ? seams_.deviceState() : model_.deviceState();
}

bool SetupWindow::rmapiFound() const {
    return seams_.rmapiFound ? seams_.rmapiFound() : model_.rmapiFound();
}

// Reached through mainButtonEnabled() on edits of the code field as well as on each cloud screen,
// so the answer should come quickly.
bool SetupWindow::cloudPaired() const {
    return seams_.cloudPaired ? seams_.cloudPaired() : CloudSync::isPaired();
}

// Puts the dialog in front and asks for the keyboard focus each time it is shown, after the base
// class has done its own work.
void SetupWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

// Moves to a step with a clean start: an error or a typed secret from one step does not appear in
// the next. working_ is left alone, so a job still under way keeps the main button disabled until
// its callback runs.
void SetupWindow::goTo(Step step) {
    error_.reset();
    secret_.clear();
    step_ = step;
    // Each entry into the device step asks for a new check, as the cable may have been plugged in
    // since the last one. A later deviceStateChanged renders the result.
    if (step == Step::device) {
        if (seams_.checkDevice)
            seams_.checkDevice();
        else
            model_.checkDevice();
    }
    render();
}

// Starts the pairing or copying job and returns; the outcome arrives in `done`. The password is
// read from secret_ and not from the field, because the render() call below has already replaced
// the field by then.
void SetupWindow::connectDevice() {
    // Return in the password field calls this slot directly, without passing the button, so the
    // disabled button alone would not stop a second job.
    if (working_) return;
    working_ = true;
    render();
    std::optional<std::string> password;
    // An empty secret is passed as no password at all, as when the tablet is already paired and no
    // field is shown.
    if (!secret_.isEmpty()) password = secret_.toStdString();
    // The job can outlast the window. The guarded pointer turns null when the window is deleted,
    // and the callback then does nothing.
    QPointer<SetupWindow> self(this);
    SetupSeams::Done done = [self](std::optional<QString> failure) {
        if (!self) return;
        // On success `failure` is empty, so this also clears an error left by an earlier try. The
        // password is dropped either way and has to be typed again after a failure.
        self->error_ = failure;
        self->secret_.clear();
        self->working_ = false;
        // After a failure the step stays and the tablet is checked again, so that the status line
        // beside the error is not left over from before the attempt.
        if (failure) {
            if (self->seams_.checkDevice)
                self->seams_.checkDevice();
            else
                self->model_.checkDevice();
        } else {
            // step_ is set directly because goTo() would render by itself; the one render() below
            // serves both outcomes.
            self->step_ = Step::done;
        }
        self->render();
    };
    if (seams_.connectDevice)
        seams_.connectDevice(password, std::move(done));
    else
        model_.connectDevice(password, std::move(done));
}

// The cloud counterpart of connectDevice(), with the same guard against a second start and the
// same guarded pointer for a window that is gone when the job ends.
void SetupWindow::connectCloud() {
    if (working_) return;
    working_ = true;
    render();
    // The code is passed even when nothing was typed, then as an empty string; connectDevice()
    // passes no value in that case.
    const std::optional<std::string> code = secret_.toStdString();
    QPointer<SetupWindow> self(this);
    SetupSeams::Done done = [self](std::optional<QString> failure) {
        if (!self) return;
        // secret_ is kept here, so after a failure render() puts the typed code back into the
        // field and the user can correct it.
        self->error_ = failure;
        self->working_ = false;
        if (!failure) self->step_ = Step::done;
        self->render();
    };
    if (seams_.connectCloud)
        seams_.connectCloud(code, std::move(done));
    else
        model_.connectCloud(code, std::move(done));
}

// Decides from the step, the running job and the source's state whether the main button can be
// pressed. It only reads, so it can be called after each key stroke.
bool SetupWindow::mainButtonEnabled() const {
    switch (step_) {
        case Step::device: {
            const auto state = deviceState();
            if (working_ || state == AppModel::DeviceState::checking || state == AppModel::DeviceState::unreachable)
                return false;
            // Of the two states left, a paired tablet needs nothing more, while needsPassword
            // waits for at least one character.
            return !(state == AppModel::DeviceState::needsPassword && secret_.isEmpty());
        }
        case Step::cloud:
            if (working_ || !rmapiFound()) return false;
            // Without a pairing the code must be exactly 8 characters long, counted as the user
            // sees them and not as bytes: 7 or 9 leave the button disabled.
            return cloudPaired() || Unicode::graphemeCount(secret_.toStdString()) == 8;
        case Step::choose:
        case Step::done:
            break;
    }
    return true;
}

// The choose step has no main button, so the pointer may be null.
void SetupWindow::updateMainButton() {
    if (mainButton_) mainButton_->setEnabled(mainButtonEnabled());
}

// Replaces the screen with one built for step_. The build functions only add widgets and set
// mainButton_ and secretField_ where their step has them; the enabled state, typed text and focus
// are handled here, after the build, in one place for all steps.
void SetupWindow::render() {
    // Has to be read before the old screen is retired, since hiding the field takes its focus
    // away.
    const bool fieldHadFocus = secretField_ && secretField_->hasFocus();
    // Both point into the old screen. Clearing them first means that a step which makes no button
    // or field leaves null behind, not a pointer to a widget about to be deleted.
    mainButton_ = nullptr;
    secretField_ = nullptr;
    // render() may be running inside a signal of a button or field on this screen, so it is only
    // detached here and deleted later.
    retire(screen_);
    screen_ = new QWidget(this);
    // The content width is the window width less the 28 pixels of padding on either side, 56 in
    // all.
    screen_->setFixedWidth(windowWidth - 2 * padding);
    auto* layout = new QVBoxLayout(screen_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(step_ == Step::choose ? 18 : 14);
    switch (step_) {
        case Step::choose:
            buildChoose(layout);
            break;
        case Step::device:
            buildDevice(layout);
            break;
        case Step::cloud:
            buildCloud(layout);
            break;
        case Step::done:
            buildDone(layout);
            break;
    }
    frame_->addWidget(screen_);
    screen_->show();
    updateMainButton();
    if (secretField_) {
        // Restores what was typed before the rebuild. The field is new each time; secret_ is the
        // lasting copy.
        secretField_->setText(secret_);
        // textEdited reports only edits by the user, so setText() above does not come back through
        // here. An edit updates the button and does not render, which keeps the field and its
        // cursor in place while typing.
        connect(secretField_, &QLineEdit::textEdited, this, [this](const QString& text) {
            secret_ = text;
            updateMainButton();
        });
        // Takes the focus back if the old field had it, and also when the window is active, so a
        // field that has just appeared can be typed into at once.
        if (fieldHadFocus || isActiveWindow()) secretField_->setFocus();
    }
    // Runs last, once the new screen is in the layout and shown, because hidden widgets do not
    // count towards the size.
    adjustSize();
}

// Parents its labels to screen_, so like the other helpers it may run only after render() has made
// the new screen.
void SetupWindow::addHeader(QVBoxLayout* layout, const QString& title, const QString& subtitle) {
    auto* block = new QVBoxLayout;
    block->setSpacing(6);
    auto* titleLabel = plainText(title, screen_);
    titleLabel->setObjectName(QStringLiteral("title"));
    setPointScale(titleLabel, 1.5, true);
    block->addWidget(titleLabel);
    block->addWidget(secondary(plainText(subtitle, screen_)));
    layout->addLayout(block);
}

// Adds nothing when there is no error, so build functions call it without a test. The text stays
// until goTo() or the end of the next job clears it.
void SetupWindow::addError(QVBoxLayout* layout) {
    if (!error_) return;
    auto* line = coloured(plainText(*error_, screen_), "#d03232");
    line->setObjectName(QStringLiteral("error"));
    layout->addWidget(line);
}

void SetupWindow::buildChoose(QVBoxLayout* layout) {
    addHeader(layout, QStringLiteral("Welcome to Tavrin"),
              QStringLiteral("Tavrin reads your handwritten notes, recognises the writing on this computer and makes "
                             "it available to Claude and other MCP clients. Where should it get your notes from?"));
    auto* usb = new SourceCard(QStringLiteral("cable.connector"), QStringLiteral("reMarkable over USB"),
                               QStringLiteral("Copies notes straight from the tablet. Works offline, needs no cloud "
                                              "account."),
                               true, screen_);
    // The click leads to render(), which retires this very card during its own signal; retire()
    // delays the deletion for that reason.
    connect(usb, &QPushButton::clicked, this, [this] { goTo(Step::device); });
    layout->addWidget(usb);
    auto* cloud = new SourceCard(QStringLiteral("icloud"), QStringLiteral("reMarkable cloud"),
                                 QStringLiteral("Syncs from your reMarkable account with rmapi, wherever the tablet "
                                                "is."),
                                 false, screen_);
    connect(cloud, &QPushButton::clicked, this, [this] { goTo(Step::cloud); });
    layout->addWidget(cloud);
}

// Builds the device screen for one of four states: a status line, then a password field or a hint
// where the state calls for it, then the buttons.
void SetupWindow::buildDevice(QVBoxLayout* layout) {
    addHeader(layout, QStringLiteral("Connect over USB"),
              QStringLiteral("Connect the tablet with its USB cable and unlock it."));
    // Read once, so that the status line, the field, the hint and the buttons agree with each
    // other.
    const auto state = deviceState();
    const QString host = QString::fromStdString(model_.config().deviceHost);

    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    QString statusText;
    switch (state) {
        case AppModel::DeviceState::checking:
            status->addWidget(smallSpinner(screen_));
            statusText = QStringLiteral("Looking for the tablet…");
            break;
        case AppModel::DeviceState::unreachable:
            status->addWidget(symbolLabel("xmark.circle.fill", 16, screen_));
            statusText = QStringLiteral("Tablet not found");
            break;
        // The tablet has answered, so it gets the mark for success although a password is still
        // needed.
        case AppModel::DeviceState::needsPassword:
            status->addWidget(symbolLabel("checkmark.circle.fill", 16, screen_));
            statusText = QStringLiteral("Tablet found at ") + host;
            break;
        case AppModel::DeviceState::paired:
            status->addWidget(symbolLabel("checkmark.seal.fill", 16, screen_));
            statusText = QStringLiteral("Tablet found, Tavrin is paired");
            break;
    }
    auto* statusLabel = plainText(statusText, screen_);
    statusLabel->setObjectName(QStringLiteral("status"));
    statusLabel->setWordWrap(false);
    status->addWidget(statusLabel);
    status->addStretch(1);
    // This spinner stands for the connect job and is separate from the one shown while the tablet
    // is looked for.
    if (working_) status->addWidget(smallSpinner(screen_));
    layout->addLayout(status);

    if (state == AppModel::DeviceState::needsPassword) {
        layout->addWidget(markdownText(
            QStringLiteral("Tavrin logs in with a key of its own. To install it, enter the tablet's password once. "
                           "You find it on the tablet under **Settings → Help → Copyrights and licenses**, at the end "
                           "of “GPLv3 Compliance”."),
            screen_));
        // Only this state makes a field. In the others secretField_ stays null and render() skips
        // the text and focus steps.
        secretField_ = new QLineEdit(screen_);
        secretField_->setPlaceholderText(QStringLiteral("Password"));
        secretField_->setEchoMode(QLineEdit::Password);
        connect(secretField_, &QLineEdit::returnPressed, this, &SetupWindow::connectDevice);
        layout->addWidget(secretField_);
    }
    if (state == AppModel::DeviceState::unreachable) {
        // This text is Markdown, so the host is escaped; the status line above is plain text and
        // takes it as it is.
        auto* hint = secondary(markdownText(QStringLiteral("Nothing answers at ") + escapedMarkdown(host) +
                                                QStringLiteral(". Check the cable, unlock the tablet, and turn on "
                                                               "**Settings → Storage → USB web interface**."),
                                            screen_));
        setPointScale(hint, 0.92);
        layout->addWidget(hint);
    }
    addError(layout);

    auto* buttons = new QHBoxLayout;
    auto* back = new QPushButton(QStringLiteral("Back"), screen_);
    // Push buttons in a dialog are auto-default and would take over the Return key when focused.
    // Turning that off leaves Return to the main button.
    back->setAutoDefault(false);
    connect(back, &QPushButton::clicked, this, [this] { goTo(Step::choose); });
    buttons->addWidget(back);
    buttons->addStretch(1);
    // In these two states the main button is disabled, and a new check is the way forward.
    if (state == AppModel::DeviceState::checking || state == AppModel::DeviceState::unreachable) {
        auto* again = new QPushButton(QStringLiteral("Check Again"), screen_);
        again->setAutoDefault(false);
        connect(again, &QPushButton::clicked, this, [this] {
            if (seams_.checkDevice)
                seams_.checkDevice();
            else
                model_.checkDevice();
        });
        buttons->addWidget(again);
    }
    // A paired tablet needs no password, so the same slot goes straight to copying and the title
    // says so. Whether the button is enabled is settled in render(), after this function returns.
    mainButton_ = new QPushButton(
        state == AppModel::DeviceState::paired ? QStringLiteral("Copy Notes") : QStringLiteral("Connect"), screen_);
    mainButton_->setDefault(true);
    connect(mainButton_, &QPushButton::clicked, this, &SetupWindow::connectDevice);
    buttons->addWidget(mainButton_);
    layout->addLayout(buttons);
}

// Builds one of three bodies: how to get rmapi when it is missing, a confirmation when it is
// paired, or the field for a one-time code. A missing rmapi is tested first and wins even over an
// existing pairing.
void SetupWindow::buildCloud(QVBoxLayout* layout) {
    addHeader(layout, QStringLiteral("Connect the cloud"),
              QStringLiteral("Tavrin uses rmapi to reach your reMarkable account."));
    const bool found = rmapiFound();
    const bool paired = cloudPaired();
    if (!found) {
        layout->addWidget(markdownText(QStringLiteral("rmapi was not found. Install [ddvk/rmapi](%1), then come back.")
                                           .arg(QLatin1String(rmapiHome)),
                                       screen_));
    } else if (paired) {
        auto* row = new QHBoxLayout;
        row->addWidget(symbolLabel("checkmark.seal.fill", 16, screen_));
        row->addWidget(coloured(plainText(QStringLiteral("rmapi is paired with your account."), screen_), "#2e9d3a"),
                       1);
        layout->addLayout(row);
    } else {
        const QString page = QLatin1String(oneTimeCodePage);
        // The link shows the address without its scheme, while the target keeps it so that the
        // desktop can open it.
        QString shown = page;
        shown.remove(QStringLiteral("https://"));
        layout->addWidget(markdownText(
            QStringLiteral("Get a one-time code at [%1](%2) and enter it here.").arg(shown, page), screen_));
        secretField_ = new QLineEdit(screen_);
        secretField_->setPlaceholderText(QStringLiteral("One-time code"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The size is taken from the dialog's own font, because the system's fixed-width font can
        // come with a different one.
        mono.setPointSizeF(font().pointSizeF() * 1.25);
        secretField_->setFont(mono);
        connect(secretField_, &QLineEdit::returnPressed, this, &SetupWindow::connectCloud);
        layout->addWidget(secretField_);
    }
    addError(layout);

    auto* buttons = new QHBoxLayout;
    auto* back = new QPushButton(QStringLiteral("Back"), screen_);
    back->setAutoDefault(false);
    connect(back, &QPushButton::clicked, this, [this] { goTo(Step::choose); });
    buttons->addWidget(back);
    buttons->addStretch(1);
    if (working_) buttons->addWidget(smallSpinner(screen_));
    // The title depends on the pairing alone; when rmapi is missing the button is there but
    // disabled.
    mainButton_ = new QPushButton(paired ? QStringLiteral("Sync Notes") : QStringLiteral("Pair"), screen_);
    mainButton_->setDefault(true);
    connect(mainButton_, &QPushButton::clicked, this, &SetupWindow::connectCloud);
    buttons->addWidget(mainButton_);
    layout->addLayout(buttons);
}

// The last screen offers optional extras that act on the model directly. Their effects show up
// here through configChanged and noticeChanged, each of which renders this screen again.
void SetupWindow::buildDone(QVBoxLayout* layout) {
    addHeader(layout, QStringLiteral("You're set up"),
              QStringLiteral("Tavrin is copying your notes and recognising the handwriting now; the tray icon shows "
                             "the progress. It lives in the tray from here on."));
    const auto& exportPath = model_.config().exportPath;
    auto* filesHeading = plainText(QStringLiteral("Keep your notes as files (optional):"), screen_);
    setPointScale(filesHeading, 1.0, true);
    layout->addWidget(filesHeading);

    auto* exportRow = new QHBoxLayout;
    auto* choose = new QPushButton(
        exportPath ? QStringLiteral("Change Export Folder…") : QStringLiteral("Choose Export Folder…"), screen_);
    choose->setAutoDefault(false);
    // The model is the receiver and no result is awaited here; the path below is read afresh when
    // configChanged brings the next render.
    connect(choose, &QPushButton::clicked, &model_, &AppModel::chooseExportFolder);
    exportRow->addWidget(choose);
    if (exportPath) {
        auto* path = secondary(new QLabel(screen_));
        path->setObjectName(QStringLiteral("exportPath"));
        path->setTextFormat(Qt::PlainText);
        // Has to come before the text is cut, because the cut is measured with the label's font at
        // that time.
        setPointScale(path, 0.85);
        const QString full = QString::fromStdString(*exportPath);
        path->setToolTip(full);
        // The path gets what the row leaves: the content width less the button's width and 12
        // pixels. A longer path loses its middle, so that its start and its last folder stay
        // readable; the tooltip holds it in full.
        const int room = windowWidth - 2 * padding - choose->sizeHint().width() - 12;
        path->setText(path->fontMetrics().elidedText(full, Qt::ElideMiddle, room));
        exportRow->addWidget(path, 1);
    } else {
        exportRow->addStretch(1);
    }
    layout->addLayout(exportRow);
    auto* exportNote = secondary(plainText(
        QStringLiteral("A PDF per notebook and a Markdown note per day, updated whenever you plug the tablet in."),
        screen_));
    setPointScale(exportNote, 0.85);
    layout->addWidget(exportNote);

    auto* claudeHeading = plainText(QStringLiteral("Let Claude read your notes:"), screen_);
    setPointScale(claudeHeading, 1.0, true);
    layout->addWidget(claudeHeading);
    auto* claudeRow = new QHBoxLayout;
    auto* desktop = new QPushButton(QStringLiteral("Add to Claude Desktop"), screen_);
    desktop->setAutoDefault(false);
    connect(desktop, &QPushButton::clicked, &model_, &AppModel::installInClaudeDesktop);
    claudeRow->addWidget(desktop);
    auto* code = new QPushButton(QStringLiteral("Copy Claude Code Command"), screen_);
    code->setAutoDefault(false);
    // The command is put together at the click, from the path the model gives at that moment.
    connect(code, &QPushButton::clicked, this, [this] {
        model_.copy(QString::fromStdString(mcp::Connect::claudeCodeCommand(model_.tavrinPath().string())));
    });
    claudeRow->addWidget(code);
    claudeRow->addStretch(1);
    layout->addLayout(claudeRow);
    // A null notice means that there is nothing to report; otherwise the text shows until a later
    // render finds it gone.
    if (!model_.notice().isNull()) {
        auto* notice = coloured(plainText(model_.notice(), screen_), "#2e9d3a");
        notice->setObjectName(QStringLiteral("notice"));
        layout->addWidget(notice);
    }

    auto* closing = new QHBoxLayout;
    closing->addStretch(1);
    mainButton_ = new QPushButton(QStringLiteral("Done"), screen_);
    mainButton_->setDefault(true);
    // Closes the dialog without touching the model, so jobs already started go on.
    connect(mainButton_, &QPushButton::clicked, this, &QWidget::close);
    closing->addWidget(mainButton_);
    layout->addLayout(closing);
}

}  // namespace tavrin::app
