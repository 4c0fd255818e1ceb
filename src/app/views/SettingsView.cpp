/*
 * Builds one form over the application's configuration and keeps it in step with the model. The
 * constructor makes the widgets and wires them: a user's change goes into AppModel::update or a
 * model operation, and the model's signals come back to redraw, which writes the model's present
 * state into the controls. Because redraw sets the controls itself, the handlers listen to signals
 * that fire for user actions, which keeps it from writing back. The text fields' handlers clear
 * the modified flag before redraw, as showUnlessEditing leaves alone a field that is both focused
 * and modified.
 */
#include "app/views/SettingsView.h"

#include "app/views/ViewParts.h"
#include "core/util/Unicode.h"

#include "app/views/AISettingsSection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrin::app {

namespace {

// A path in one line, shortened in the middle when it does not fit.
class PathLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The whole path is kept because the label's own text may be the shortened form; the tooltip
    // gives it in full.
    void setPath(const QString& path) {
        path_ = path;
        setToolTip(path);
        elide();
    }
    // QLabel would ask for the width of its text; a fixed 60 lets the layout make the label
    // narrower, and resizeEvent then shortens the path to fit.
    QSize minimumSizeHint() const override { return QSize(60, QLabel::minimumSizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    QString path_;
    void elide() { QLabel::setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, std::max(width(), 60))); }
};

QFormLayout* formSection(const QString& title, QWidget* parent, QVBoxLayout* into) {
    auto* box = new QGroupBox(title, parent);
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    into->addWidget(box);
    return form;
}

// Shows `text` unless the user is editing the field.
void showUnlessEditing(QLineEdit* field, const QString& text) {
    // Both tests are needed: a field that has the focus but is untouched still follows the model,
    // and one without the focus is overwritten even if modified.
    if (field->hasFocus() && field->isModified()) return;
    field->setText(text);
    field->setModified(false);
}

}  // namespace

// " en,, de " gives "en" and "de": pieces are tested after trimming, so one made of blanks is
// dropped like an empty one. An empty text gives an empty list.
std::vector<std::string> SettingsView::languageList(const QString& text) {
    std::vector<std::string> list;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        std::string language = Unicode::trimmedSpacesAndTabs(piece.toStdString());
        if (!language.empty()) list.push_back(std::move(language));
    }
    return list;
}

std::optional<int64_t> SettingsView::portFrom(const QString& text) {
    bool ok = false;
    // Read by the default locale, so in an English one "8,080" is 8080. Empty text and numbers too
    // large for the type fail here; "70000" parses and fails the range test below.
    const qlonglong value = QLocale().toLongLong(text.trimmed(), &ok);
    if (!ok) return std::nullopt;
    if (value < 0 || value > 65535) return std::nullopt;
    return value;
}

SettingsView::SettingsView(AppModel& model, std::function<void()> openSetup, QWidget* parent)
    : QWidget(parent), model_(model), openSetup_(std::move(openSetup)) {
    auto* layout = ViewParts::scrollingPage(this);
    QWidget* content = layout->parentWidget();

    // Library
    auto* library = formSection(QStringLiteral("Library"), content, layout);
    auto* libraryRow = new QHBoxLayout;
    auto* libraryPath = new PathLabel(content);
    libraryFolder_ = libraryPath;
    auto* chooseLibrary = new QPushButton(QStringLiteral("Choose\u2026"), content);
    chooseLibrary->setObjectName(QStringLiteral("chooseLibrary"));
    libraryDefault_ = new QPushButton(QStringLiteral("Default"), content);
    libraryRow->addWidget(libraryFolder_, 1);
    libraryRow->addWidget(chooseLibrary);
    libraryRow->addWidget(libraryDefault_);
    library->addRow(QStringLiteral("Folder"), libraryRow);
    library->addRow(
        ViewParts::captionLabel(QStringLiteral("Normally chosen by the source. Pick a folder only to read notes "
                                               "Tavrin does not sync itself, such as an rmapi mirror or an SSH copy."),
                                content));

    // Source
    auto* source = formSection(QStringLiteral("Source"), content, layout);
    source_ = new QLabel(content);
    source->addRow(QStringLiteral("Notes come from"), source_);
    auto* changeSource = new QPushButton(QStringLiteral("Change Source\u2026"), content);
    source->addRow(QString(), changeSource);
    syncEvery_ = new QComboBox(content);
    for (auto [label, minutes] :
         {std::pair{"Off", 0}, std::pair{"5 minutes", 5}, std::pair{"15 minutes", 15}, std::pair{"1 hour", 60}})
        syncEvery_->addItem(QString::fromLatin1(label), minutes);
    source->addRow(QStringLiteral("Sync every"), syncEvery_);

    // Export
    auto* exporting = formSection(QStringLiteral("Export"), content, layout);
    auto* exportRow = new QHBoxLayout;
    auto* exportPath = new PathLabel(content);
    exportFolder_ = exportPath;
    auto* chooseExport = new QPushButton(QStringLiteral("Choose\u2026"), content);
    chooseExport->setObjectName(QStringLiteral("chooseExport"));
    showExport_ = new QPushButton(QStringLiteral("Show in File Manager"), content);
    exportOff_ = new QPushButton(QStringLiteral("Off"), content);
    exportRow->addWidget(exportFolder_, 1);
    exportRow->addWidget(chooseExport);
    exportRow->addWidget(showExport_);
    exportRow->addWidget(exportOff_);
    exporting->addRow(QStringLiteral("Folder"), exportRow);
    exportPDF_ = new QCheckBox(QStringLiteral("Also keep a PDF of each notebook"), content);
    syncOnConnect_ = new QCheckBox(QStringLiteral("Sync and export when the tablet is plugged in"), content);
    exporting->addRow(exportPDF_);
    exporting->addRow(syncOnConnect_);
    exporting->addRow(ViewParts::captionLabel(
        QStringLiteral("One Markdown note per notebook and day: dated by a date written at the top of a page, "
                       "otherwise by when the page changed. Pages with sketches include their image. Notes you "
                       "edit yourself are never overwritten."),
        content));
    lastExport_ = ViewParts::captionLabel(QString(), content);
    lastExport_->setForegroundRole(QPalette::WindowText);
    notice_ = ViewParts::captionLabel(QString(), content);
    // By default a QLabel guesses whether its text is rich text; fixing the format shows any
    // markup characters in a notice as they are.
    notice_->setTextFormat(Qt::PlainText);
    exportNow_ = new QPushButton(QStringLiteral("Export Now"), content);
    exporting->addRow(lastExport_);
    exporting->addRow(notice_);
    exporting->addRow(QString(), exportNow_);

    // Recognition
    auto* recognition = formSection(QStringLiteral("Recognition"), content, layout);
    languages_ = new QLineEdit(content);
    recognition->addRow(QStringLiteral("Languages"), languages_);
    recognition->addRow(ViewParts::captionLabel(
        QStringLiteral("Handwriting is recognised on this computer with Tesseract. Nothing is uploaded."), content));
    auto* recognise = new QPushButton(QStringLiteral("Recognise Pending Pages"), content);
    recognition->addRow(QString(), recognise);

    ai_ = new AISettingsSection(model_, content);
    layout->addWidget(ai_);

    // HTTP endpoint
    auto* http = formSection(QStringLiteral("HTTP endpoint"), content, layout);
    port_ = new QLineEdit(content);
    // With a validator set, the field emits editingFinished only for text the validator accepts,
    // so commitPort is not reached while the number is incomplete or out of range.
    port_->setValidator(new QIntValidator(0, 65535, port_));
    port_->setMaximumWidth(120);
    http->addRow(QStringLiteral("Port"), port_);
    portProblem_ = ViewParts::captionLabel(QStringLiteral("The port is a whole number from 0 to 65535."), content);
    portProblem_->setStyleSheet(QStringLiteral("color: #c62828;"));
    portProblem_->hide();
    http->addRow(portProblem_);
    layout->addStretch();

    connect(chooseLibrary, &QPushButton::clicked, &model_, &AppModel::chooseLibrary);
    connect(libraryDefault_, &QPushButton::clicked, this,
            [this] { model_.update([](Configuration& config) { config.libraryPath.reset(); }); });
    connect(changeSource, &QPushButton::clicked, this, [this] {
        // An empty function is allowed and makes the button do nothing.
        if (openSetup_) openSetup_();
    });
    // activated fires for the user's choice only; currentIndexChanged would also fire for redraw's
    // setCurrentIndex and write the value back to the configuration.
    connect(syncEvery_, &QComboBox::activated, this, [this](int index) {
        const int minutes = syncEvery_->itemData(index).toInt();
        model_.update([minutes](Configuration& config) { config.syncIntervalMinutes = minutes; });
    });
    connect(chooseExport, &QPushButton::clicked, &model_, &AppModel::chooseExportFolder);
    connect(showExport_, &QPushButton::clicked, &model_, &AppModel::showExportInFileManager);
    connect(exportOff_, &QPushButton::clicked, this,
            [this] { model_.update([](Configuration& config) { config.exportPath.reset(); }); });
    // clicked, not toggled: toggled would also fire when redraw calls setChecked.
    connect(exportPDF_, &QCheckBox::clicked, this,
            [this](bool on) { model_.update([on](Configuration& config) { config.exportPDF = on; }); });
    connect(syncOnConnect_, &QCheckBox::clicked, this,
            [this](bool on) { model_.update([on](Configuration& config) { config.syncOnConnect = on; }); });
    connect(exportNow_, &QPushButton::clicked, &model_, &AppModel::exportNow);
    connect(languages_, &QLineEdit::editingFinished, this, [this] {
        auto list = languageList(languages_->text());
        // Return leaves the focus in the field, so without this redraw would take it for being
        // edited and not show the tidied list.
        languages_->setModified(false);
        model_.update([list](Configuration& config) { config.languages = list; });
        redraw();
    });
    connect(recognise, &QPushButton::clicked, &model_, &AppModel::indexInBackground);
    connect(port_, &QLineEdit::editingFinished, this, &SettingsView::commitPort);
    // textEdited is silent when redraw sets the text, so only the user's editing moves the
    // warning. An empty field shows none, being a normal step while a number is replaced.
    connect(port_, &QLineEdit::textEdited, this,
            [this](const QString& text) { portProblem_->setVisible(!text.isEmpty() && !portFrom(text)); });
    // The loop works because these signals share one type; a signal with other parameters would
    // need a connect of its own.
    for (auto signal : {&AppModel::configChanged, &AppModel::statusChanged, &AppModel::lastExportChanged,
                        &AppModel::noticeChanged, &AppModel::activityChanged})
        connect(&model_, signal, this, &SettingsView::redraw);
    redraw();
}

// A field that has the focus finishes its editing when it is destroyed with the view: that
// must not reach this view any more.
SettingsView::~SettingsView() {
    // The child widgets are deleted by the QWidget base destructor, after this class's own members
    // are gone, which is when a late editingFinished would arrive.
    languages_->disconnect(this);
    port_->disconnect(this);
}

// The first match wins, and two buttons read "Choose…": those are told apart by object name.
// Buttons that redraw has hidden and those of the AI section are left out.
QPushButton* SettingsView::button(const QString& text) const {
    for (QPushButton* button : findChildren<QPushButton*>())
        if (button->text() == text && !button->isHidden() && !ai_->isAncestorOf(button)) return button;
    return nullptr;
}

// Text that is no port changes nothing in the configuration; redraw then puts the configured
// number back, since the modified flag is cleared either way.
void SettingsView::commitPort() {
    const auto port = portFrom(port_->text());
    port_->setModified(false);
    if (port) {
        portProblem_->hide();
        model_.update([value = *port](Configuration& config) { config.httpPort = value; });
    }
    redraw();
}

void SettingsView::redraw() {
    const Configuration& config = model_.config();
    // The casts here and below hold because the constructor made both folder labels as PathLabel;
    // the header knows them only as QLabel.
    static_cast<PathLabel*>(libraryFolder_)->setPath(QString::fromStdString(config.resolvedLibraryPath().string()));
    libraryDefault_->setVisible(config.libraryPath.has_value());
    source_->setText(model_.status() ? QString::fromStdString(model_.status()->source) : QStringLiteral("\u2014"));
    // An interval outside the list, say 30, finds no item: findData gives -1 and the box shows no
    // choice.
    syncEvery_->setCurrentIndex(syncEvery_->findData(int(config.syncIntervalMinutes)));
    static_cast<PathLabel*>(exportFolder_)
        ->setPath(config.exportPath ? QString::fromStdString(*config.exportPath) : QStringLiteral("None"));
    exportFolder_->setForegroundRole(config.exportPath ? QPalette::WindowText : QPalette::PlaceholderText);
    showExport_->setVisible(config.exportPath.has_value());
    exportOff_->setVisible(config.exportPath.has_value());
    exportPDF_->setChecked(config.exportPDF);
    syncOnConnect_->setChecked(config.syncOnConnect);
    if (const auto& report = model_.lastExport()) {
        QString line = QStringLiteral("Last export: %1 written, %2 unchanged, %3 removed")
                           .arg(report->written.size())
                           .arg(report->unchanged)
                           .arg(report->removed.size());
        if (!report->keptEdited.empty()) line += QStringLiteral(", %1 left alone").arg(report->keptEdited.size());
        lastExport_->setText(line);
    }
    lastExport_->setVisible(model_.lastExport().has_value());
    notice_->setText(model_.notice());
    // A null notice hides the label; an empty but non-null one would leave it shown.
    notice_->setVisible(!model_.notice().isNull());
    // An export needs a folder and an idle model, which is why activityChanged is among the
    // signals that lead to redraw.
    exportNow_->setEnabled(config.exportPath.has_value() && model_.activity().isNull());
    QStringList languages;
    for (const auto& language : config.languages) languages << QString::fromStdString(language);
    showUnlessEditing(languages_, languages.join(QStringLiteral(", ")));
    // Many locales would group the digits, as in "8,080". Only the grouping is turned off; the
    // digits stay those of the default locale, which portFrom reads with too.
    QLocale plain;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    showUnlessEditing(port_, plain.toString(qlonglong(config.httpPort)));
}

}  // namespace tavrin::app
