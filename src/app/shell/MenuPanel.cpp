/*
 * Draws the tray panel from a snapshot of the model and words the age of the last sync. A model
 * signal or a show event leads to refresh(), which reads a PanelState and passes it to render()
 * with the current time; render() then replaces the whole body widget under the outer layout.
 * Buttons call the functions in PanelActions and change nothing in the panel themselves. What an
 * action alters in the model comes back through the same signals.
 */
#include "app/shell/MenuPanel.h"

#include "app/shell/Icons.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

namespace tavrin::app {

namespace {

constexpr int panelWidth = 300;

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A label on the left, its value on the right; the value label is named "value:<label>".
QLabel* labelledRow(QVBoxLayout* layout, const QString& label, const QString& value, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label, parent));
    row->addStretch(1);
    auto* valueLabel = new QLabel(value, parent);
    // The name lets a value be found by its label, for example "value:Last sync".
    valueLabel->setObjectName(QStringLiteral("value:") + label);
    row->addWidget(valueLabel);
    layout->addLayout(row);
    return valueLabel;
}

// A push button styled as a link, so it keeps the clicked signal and keyboard handling of a real
// button.
QPushButton* linkButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; text-align: left; }"));
    return button;
}

// The action is captured by copy, so the connection does not depend on the caller's function
// object. An empty action makes the click do nothing. With the button as context, the connection
// ends when the button is deleted.
void connectAction(QPushButton* button, const std::function<void()>& action) {
    QObject::connect(button, &QPushButton::clicked, button, [action] {
        if (action) action();
    });
}

}  // namespace

// Copies the fields the panel draws into a plain value, so render() can also be given a state that
// did not come from the model.
PanelState PanelState::of(const AppModel& model, const Updates& updates) {
    PanelState state;
    state.status = model.status();
    state.lastExport = model.lastExport();
    state.exportFolderSet = model.config().exportPath.has_value();
    state.sourceSet = model.config().source.has_value();
    state.httpRunning = model.httpRunning();
    state.httpPort = model.httpPort();
    state.activity = model.activity();
    state.lastError = model.lastError();
    state.updatesOffered = updates.offered();
    return state;
}

MenuPanel::MenuPanel(AppModel& model, Updates& updates, PanelActions actions, bool popup, QWidget* parent)
    : QWidget(parent, popup ? Qt::Popup : Qt::Window), model_(model), updates_(updates), actions_(std::move(actions)) {
    setWindowTitle(QStringLiteral("Tavrin"));
    setWindowIcon(Icons::symbol(QStringLiteral("pencil.and.scribble")));
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSizeConstraint(QLayout::SetFixedSize);  // the height follows the content
    // The braced list needs one element type, so a signal with a different signature cannot join
    // it and needs its own connect. Nothing is connected for `updates_`: a change there shows at
    // the next refresh.
    for (auto signal : {&AppModel::statusChanged, &AppModel::lastExportChanged, &AppModel::configChanged,
                        &AppModel::httpRunningChanged, &AppModel::httpPortChanged, &AppModel::activityChanged,
                        &AppModel::lastErrorChanged})
        connect(&model_, signal, this, &MenuPanel::refresh);
    // Builds the first body now, so the panel has its contents and size before it is first shown.
    refresh();
}

void MenuPanel::refresh() {
    render(PanelState::of(model_, updates_), std::chrono::system_clock::now());
}

void MenuPanel::showEvent(QShowEvent* event) {
    refresh();  // the relative "Last sync" phrase is worked out each time the panel shows
    QWidget::showEvent(event);
}

// Builds the body anew instead of patching it, so no widget can keep a value from an earlier
// state. The call may come from a click on a button in the old body, which retire() allows for by
// deleting later.
void MenuPanel::render(const PanelState& state, Date now) {
    retire(body_);
    body_ = new QWidget(this);
    // With the width fixed, wrapped text such as a long error makes the panel taller, not wider.
    body_->setFixedWidth(panelWidth);
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* symbol = new QLabel(body_);
    symbol->setPixmap(Icons::symbol(QStringLiteral("pencil.and.scribble")).pixmap(22, 22));
    header->addWidget(symbol);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto* name = new QLabel(QStringLiteral("Tavrin"), body_);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    titles->addWidget(name);
    auto* tagline = caption(QStringLiteral("reMarkable notes for MCP clients"), body_);
    tagline->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(tagline);
    header->addLayout(titles);
    header->addStretch(1);
    layout->addLayout(header);
    layout->addWidget(divider(body_));

    if (state.status) {
        const LibraryStatus& status = *state.status;
        labelledRow(layout, QStringLiteral("Notebooks"), QString::number(status.notebooks), body_);
        // A page with ink counts as recognised once it is no longer pending: 40 pages with ink and
        // 3 pending read "37 of 40".
        labelledRow(
            layout, QStringLiteral("Pages recognised"),
            QStringLiteral("%1 of %2")
                .arg(QString::number(status.pagesWithInk - status.pendingPages), QString::number(status.pagesWithInk)),
            body_);
        labelledRow(layout, QStringLiteral("Last sync"),
                    status.lastSync ? relativePhrase(*status.lastSync, now) : QStringLiteral("never"), body_);
    }
    if (state.lastExport)
        labelledRow(layout, QStringLiteral("Last export"),
                    QStringLiteral("%1 files updated").arg(QString::number(state.lastExport->written.size())), body_);
    // This tests the setting, not the last report, so the link is there as soon as a folder is
    // set, even before a first export.
    if (state.exportFolderSet) {
        auto* show = linkButton(QStringLiteral("Show Exported Notes in the File Manager"), body_);
        connectAction(show, actions_.showExport);
        layout->addWidget(show);
    }
    auto* http = labelledRow(
        layout, QStringLiteral("HTTP endpoint"),
        state.httpRunning ? QStringLiteral("on :") + QString::number(state.httpPort) : QStringLiteral("off"), body_);
    http->setStyleSheet(state.httpRunning ? QStringLiteral("color: #2e9d3a;") : QString());
    // The style sheet's green is for the running endpoint; the muted palette role is set only for
    // "off", where the style sheet is empty.
    if (!state.httpRunning) http->setForegroundRole(QPalette::PlaceholderText);

    if (!state.activity.isNull()) {
        auto* row = new QHBoxLayout;
        auto* spinner = new QProgressBar(body_);
        spinner->setRange(0, 0);  // indeterminate
        spinner->setTextVisible(false);
        spinner->setFixedSize(40, 8);
        row->addWidget(spinner);
        auto* text = caption(state.activity, body_);
        text->setObjectName(QStringLiteral("activity"));
        row->addWidget(text, 1);
        layout->addLayout(row);
    }
    if (!state.lastError.isNull()) {
        auto* error = caption(state.lastError, body_);
        error->setObjectName(QStringLiteral("lastError"));
        error->setStyleSheet(QStringLiteral("color: #d03232;"));
        error->setWordWrap(true);
        // Keeps an error text that contains angle brackets from being read as rich text.
        error->setTextFormat(Qt::PlainText);
        layout->addWidget(error);
    }
    layout->addWidget(divider(body_));

    auto* buttons = new QHBoxLayout;
    auto* syncNow = new QPushButton(QStringLiteral("Sync Now"), body_);
    // A null activity means that no job runs; while one does, no further sync can be started from
    // here.
    syncNow->setEnabled(state.activity.isNull());
    connectAction(syncNow, actions_.syncNow);
    buttons->addWidget(syncNow);
    buttons->addStretch(1);
    auto* open = new QPushButton(QStringLiteral("Open Tavrin"), body_);
    connectAction(open, actions_.openMain);
    buttons->addWidget(open);
    layout->addLayout(buttons);

    // Both titles lead to the same action; only the wording depends on whether a source is
    // configured.
    auto* setup = linkButton(
        state.sourceSet ? QStringLiteral("Connect Tablet or Cloud…") : QStringLiteral("Set Up Tavrin…"), body_);
    connectAction(setup, actions_.openSetup);
    layout->addWidget(setup);
    if (state.updatesOffered) {
        auto* updates = linkButton(QStringLiteral("Check for Updates…"), body_);
        connectAction(updates, actions_.checkForUpdates);
        layout->addWidget(updates);
    }
    auto* quit = linkButton(QStringLiteral("Quit Tavrin"), body_);
    QFont small = quit->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    quit->setFont(small);
    connectAction(quit, actions_.quit);
    layout->addWidget(quit);

    outer_->addWidget(body_);
    // A layout leaves hidden widgets out of its size, and a child made under a visible parent
    // starts hidden. show() therefore comes before adjustSize(), or the panel would be sized
    // without its new body.
    body_->show();
    adjustSize();
}

// Finds the largest unit that fits the distance and lets ICU word it for the default locale. ICU
// takes a negative amount as the past, which is why the difference is then minus now.
QString MenuPanel::relativePhrase(Date then, Date now) {
    using namespace std::chrono;
    const double seconds = duration_cast<duration<double>>(then - now).count();
    const double magnitude = std::fabs(seconds);
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Ordered from largest to smallest, because the loop stops at the first fit. Years and months
    // have fixed lengths of 365 and 30 days, so 360 days give 360 / 30 = 12 months, not a year.
    static const Unit units[] = {{365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
                                 {7 * 86400.0, UDAT_REL_UNIT_WEEK},   {86400.0, UDAT_REL_UNIT_DAY},
                                 {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE}};
    // Stays in use when no unit fits, that is below 60 seconds: 45.7 seconds ago gives -45.
    double amount = std::trunc(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Unit& candidate : units) {
        if (magnitude >= candidate.seconds) {
            // Truncation goes towards zero. 300 seconds ago is -300 / 60 = -5 minutes; 36 hours
            // ago is -1.5 days, cut to -1, which ICU words as "yesterday" in English.
            amount = std::trunc(seconds / candidate.seconds);
            unit = candidate.unit;
            break;
        }
    }
    UErrorCode error = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, error);
    icu::UnicodeString phrase;
    if (U_SUCCESS(error)) formatter.format(amount, unit, phrase, error);
    // ICU reports failure through `error`, so this one test covers both making the formatter and
    // formatting.
    if (U_FAILURE(error)) return QStringLiteral("%1 seconds ago").arg(static_cast<long long>(-seconds));
    // The buffer need not end in a zero, so the length is passed too; fromUtf16 copies the text
    // before `phrase` goes away.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(phrase.getBuffer()), phrase.length());
}

}  // namespace tavrin::app
