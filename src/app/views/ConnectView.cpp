/*
 * Lays out the ways to connect a client and refills them whenever the model changes. The
 * constructor builds the groups once; buttons and the HTTP switch act on the model directly, and
 * its signals bring the outcome back through redraw(). Each CopyRow keeps the value to copy apart
 * from the text on display, which lets the token be masked and long paths wrap without altering
 * what is copied.
 */
#include "app/views/ConnectView.h"

#include "app/views/ViewParts.h"

#include "app/views/Icons.h"
#include "mcp/Connect.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrin::app {

CopyRow::CopyRow(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    label_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    // Room for two lines: a line spacing of 15 gives 15 * 2 + 4 = 34 pixels.
    label_->setMaximumHeight(QFontMetrics(label_->font()).lineSpacing() * 2 + 4);
    // Ignores the label's own width hint, so a long command does not force the page wider.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(label_, 1);
    copy_ = new QToolButton(this);
    copy_->setIcon(icon(Symbol::copy));
    copy_->setAutoRaise(true);
    copy_->setToolTip(QStringLiteral("Copy"));
    row->addWidget(copy_);
    // Copies text_ as it is at the time of the click and not the label's text, which may hold dots
    // or added break marks.
    connect(copy_, &QToolButton::clicked, this, [this] { model_.copy(text_); });
}

// An empty `shown` means the value itself is displayed.
void CopyRow::setText(const QString& text, const QString& shown) {
    text_ = text;
    // Long commands wrap anywhere, not only at blanks: paths have none.
    QString display = shown.isEmpty() ? text : shown;
    // Puts a zero-width space after each slash, as a place where the line may break. Only the
    // display copy gets them; in text_ they would end up in pasted commands.
    label_->setText(display.replace(QLatin1Char('/'), QStringLiteral("/\u200b")));
    label_->setToolTip(text);
}

// Takes the added break marks out again, so the result can be compared with the string given to
// setText.
QString CopyRow::shownText() const {
    return label_->text().remove(QChar(0x200b));
}

namespace {

// The new layout attaches itself to the box; callers reach it through box->layout().
QGroupBox* section(const QString& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    new QVBoxLayout(box);
    return box;
}

}  // namespace

// A port of 0 or more from the model wins over the setting; a negative one means there is none to
// show. The setting is then clamped: 70000 gives 65535 and -5 gives 0.
int64_t ConnectView::shownPort(const AppModel& model) {
    if (model.httpPort() >= 0) return model.httpPort();
    return std::clamp<int64_t>(model.config().httpPort, 0, 65535);
}

ConnectView::ConnectView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = ViewParts::scrollingPage(this);
    // The groups and labels are made children of the widget that carries the layout, not of this
    // view.
    QWidget* content = layout->parentWidget();

    auto* intro = new QLabel(QStringLiteral("Tavrin serves your handwriting to any MCP client. The clients start "
                                            "Tavrin's tavrin command themselves, so the notes are available even "
                                            "when this window is closed."),
                             content);
    intro->setWordWrap(true);
    intro->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(intro);

    auto* desktop = section(QStringLiteral("Claude Desktop"), content);
    auto* desktopRow = new QHBoxLayout;
    auto* desktopText = new QLabel(
        QStringLiteral("Adds Tavrin to claude_desktop_config.json and keeps a backup of the previous file."), desktop);
    desktopText->setWordWrap(true);
    desktopRow->addWidget(desktopText, 1);
    claudeDesktop_ = new QPushButton(QStringLiteral("Add to Claude Desktop"), desktop);
    desktopRow->addWidget(claudeDesktop_);
    desktop->layout()->addItem(desktopRow);
    layout->addWidget(desktop);

    auto* code = section(QStringLiteral("Claude Code"), content);
    claudeCode_ = new CopyRow(model_, code);
    code->layout()->addWidget(claudeCode_);
    layout->addWidget(code);

    auto* stdio = section(QStringLiteral("Other stdio clients"), content);
    stdio_ = new CopyRow(model_, stdio);
    stdio->layout()->addWidget(stdio_);
    layout->addWidget(stdio);

    auto* http = section(QStringLiteral("Streamable HTTP"), content);
    http_ = new QCheckBox(QStringLiteral("Serve on 127.0.0.1 while Tavrin runs"), http);
    http->layout()->addWidget(http_);
    address_ = new CopyRow(model_, http);
    http->layout()->addWidget(address_);
    token_ = new CopyRow(model_, http);
    http->layout()->addWidget(token_);
    auto* tokenButtons = new QHBoxLayout;
    showToken_ = new QCheckBox(QStringLiteral("Show"), http);
    newToken_ = new QPushButton(QStringLiteral("New Token"), http);
    tokenButtons->addWidget(showToken_);
    tokenButtons->addStretch();
    tokenButtons->addWidget(newToken_);
    http->layout()->addItem(tokenButtons);
    layout->addWidget(http);

    notice_ = new QLabel(content);
    notice_->setStyleSheet(QStringLiteral("color: #2e7d32;"));
    notice_->setWordWrap(true);
    // Notices and errors are shown literally, so a message holding markup characters stays
    // readable.
    notice_->setTextFormat(Qt::PlainText);
    error_ = new QLabel(content);
    error_->setStyleSheet(QStringLiteral("color: #c62828;"));
    error_->setWordWrap(true);
    error_->setTextFormat(Qt::PlainText);
    layout->addWidget(notice_);
    layout->addWidget(error_);
    layout->addStretch();

    connect(claudeDesktop_, &QPushButton::clicked, &model_, &AppModel::installInClaudeDesktop);
    // `clicked` is not sent by the setChecked in redraw(), so a configuration change is not
    // written back.
    connect(http_, &QCheckBox::clicked, this,
            [this](bool on) { model_.update([on](Configuration& config) { config.httpEnabled = on; }); });
    connect(newToken_, &QPushButton::clicked, &model_, &AppModel::regenerateToken);
    // Showing the token is a state of this view alone and is not stored; the toggle only redraws
    // the row.
    connect(showToken_, &QCheckBox::toggled, this, &ConnectView::redraw);
    // The port signal is needed beside configChanged, because the address shows the model's actual
    // port when it has one.
    for (auto signal :
         {&AppModel::configChanged, &AppModel::noticeChanged, &AppModel::lastErrorChanged, &AppModel::httpPortChanged})
        connect(&model_, signal, this, &ConnectView::redraw);
    redraw();
}

// Fills every row from the model's current state, so it can run after any signal, in any order.
void ConnectView::redraw() {
    const Configuration& config = model_.config();
    const std::string tavrin = model_.tavrinPath().string();
    claudeCode_->setText(QString::fromStdString(mcp::Connect::claudeCodeCommand(tavrin)));
    stdio_->setText(QString::fromStdString(tavrin) + QStringLiteral(" mcp"));
    http_->setChecked(config.httpEnabled);
    address_->setText(QString::fromStdString(mcp::Connect::httpEndpoint(shownPort(model_))));
    const QString header = QStringLiteral("Authorization: Bearer ") + QString::fromStdString(config.httpToken);
    // One dot per character, 24 at most: a token of 10 characters gives 10 dots, one of 64 gives
    // 24, and an empty one gives none.
    const QString masked = QStringLiteral("Authorization: Bearer ") +
                           QString(int(std::min<size_t>(config.httpToken.size(), 24)), QChar(0x2022));
    // The full header is passed in both cases, so the copy button works while the token is masked.
    token_->setText(header, showToken_->isChecked() ? header : masked);
    // A null string hides the label; an empty but non-null one would leave it in place.
    notice_->setVisible(!model_.notice().isNull());
    notice_->setText(model_.notice());
    error_->setVisible(!model_.lastError().isNull());
    error_->setText(model_.lastError());
}

// isHidden tells whether the label itself was hidden by redraw(). isVisible would also be false
// while the tab or window is not showing, and the notice would seem to be gone.
QString ConnectView::noticeText() const {
    return notice_->isHidden() ? QString() : notice_->text();
}
QString ConnectView::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

}  // namespace tavrin::app
