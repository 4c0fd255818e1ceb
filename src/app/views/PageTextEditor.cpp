/*
 * Shows a page's text with its badge and links, or a draft editor in its place. The text is not
 * owned here: redraw() fetches it from the binding and derives what is visible from it, editing_,
 * working_ and the AI setting. An action sets working_, runs through the model and comes back in
 * finished(), which writes the page to the binding. The store's textChanged then redraws the
 * editors bound to that key, such as the one in the row and the one in the viewer.
 */
#include "app/views/PageTextEditor.h"

#include "app/views/Icons.h"
#include "core/notes/NoteService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace tavrin::app {

namespace {

const QColor orange(0xd9, 0x6c, 0x00);
const QColor green(0x2e, 0x8b, 0x3e);

QPushButton* linkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; }"
                       "QPushButton:disabled { color: palette(mid); }"));
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    button->setFont(font);
    return button;
}

}  // namespace

// The first match wins. A correction hides the uncertain flag, and a user's own correction is
// never marked for checking, whatever its confirmed flag says. A correction by another author
// without a model name reads "Read again by AI — please check" until it is confirmed.
Badge Badge::of(const PageText& page) {
    if (!page.correction) {
        if (page.uncertain) return {QStringLiteral("Some lines could not be read"), int(Symbol::uncertain), orange};
        return {};
    }
    if (page.correction->by == "user") return {QStringLiteral("Corrected by you"), int(Symbol::approved), green};
    const QString model =
        page.correction->model ? QString::fromStdString(*page.correction->model) : QStringLiteral("AI");
    if (page.correction->confirmed)
        return {QStringLiteral("Read again by %1, approved").arg(model), int(Symbol::approved), green};
    return {QStringLiteral("Read again by %1 \u2014 please check").arg(model), int(Symbol::pleaseCheck), orange};
}

// Builds the reading and the editing pane one below the other in the same layout; the redraw() at
// the end decides which one shows.
PageTextEditor::PageTextEditor(AppModel& model, std::string notebook, PageBinding page, QWidget* parent)
    : QWidget(parent), model_(model), notebook_(std::move(notebook)), page_(std::move(page)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    badge_ = new QWidget(this);
    auto* badgeRow = new QHBoxLayout(badge_);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(4);
    badgeSymbol_ = new QLabel(badge_);
    badgeText_ = new QLabel(badge_);
    QFont caption = badgeText_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    badgeText_->setFont(caption);
    badgeRow->addWidget(badgeSymbol_);
    badgeRow->addWidget(badgeText_);
    badgeRow->addStretch();
    layout->addWidget(badge_);

    read_ = new QWidget(this);
    auto* read = read_;
    auto* readLayout = new QVBoxLayout(read);
    readLayout->setContentsMargins(0, 0, 0, 0);
    readLayout->setSpacing(8);
    text_ = new QLabel(read);
    text_->setWordWrap(true);
    // Page text is shown literally; the label would otherwise guess whether it is rich text.
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    readLayout->addWidget(text_);
    links_ = new QWidget(read);
    auto* linkRow = new QHBoxLayout(links_);
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->setSpacing(12);
    edit_ = linkButton(QStringLiteral("Edit"), links_);
    approve_ = linkButton(QStringLiteral("Approve"), links_);
    discard_ = linkButton(QStringLiteral("Discard Correction"), links_);
    readAgain_ = linkButton(QStringLiteral("Read Again with AI"), links_);
    spinner_ = new QProgressBar(links_);
    // An empty range makes the bar a busy indicator without a percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 8);
    for (QWidget* item :
         {static_cast<QWidget*>(edit_), static_cast<QWidget*>(approve_), static_cast<QWidget*>(discard_),
          static_cast<QWidget*>(readAgain_), static_cast<QWidget*>(spinner_)})
        linkRow->addWidget(item, 0, Qt::AlignVCenter);
    linkRow->addStretch();
    readLayout->addWidget(links_);
    layout->addWidget(read_);

    editMode_ = new QWidget(this);
    auto* edit = editMode_;
    auto* editLayout = new QVBoxLayout(edit);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editor_ = new QPlainTextEdit(edit);
    editor_->setMinimumHeight(160);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid palette(mid); border-radius: 4px; }"));
    editLayout->addWidget(editor_);
    auto* buttons = new QHBoxLayout;
    auto* saveButton = new QPushButton(QStringLiteral("Save"), edit);
    saveButton->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), edit);
    buttons->addWidget(saveButton);
    buttons->addWidget(cancel);
    buttons->addStretch();
    editLayout->addLayout(buttons);
    layout->addWidget(editMode_);
    // Return saves, as the window's default button does; Shift+Return makes a new line.
    auto* returnSaves = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), editor_);
    // Ctrl+Return acts only while the draft has the focus, so with the row's and the viewer's
    // editors both alive it reaches just the one being typed in.
    returnSaves->setContext(Qt::WidgetShortcut);
    connect(returnSaves, &QShortcut::activated, this, &PageTextEditor::save);

    connect(edit_, &QPushButton::clicked, this, &PageTextEditor::startEdit);
    connect(saveButton, &QPushButton::clicked, this, &PageTextEditor::save);
    // The draft is left in the editor; startEdit() overwrites it next time.
    connect(cancel, &QPushButton::clicked, this, [this] {
        editing_ = false;
        redraw();
    });
    connect(approve_, &QPushButton::clicked, this, [this] {
        const auto page = page_.get();
        if (!page) return;
        // Copies of the notebook id and page number are captured, because the change runs off the
        // GUI thread and must not reach into this widget.
        act([notebook = notebook_, n = page->number](NoteService& service) { return service.approve(notebook, n); });
    });
    connect(discard_, &QPushButton::clicked, this, [this] {
        const auto page = page_.get();
        if (!page) return;
        act([notebook = notebook_, n = page->number](NoteService& service) {
            return service.discardCorrection(notebook, n);
        });
    });
    connect(readAgain_, &QPushButton::clicked, this, [this] {
        const auto page = page_.get();
        if (!page) return;
        working_ = true;
        redraw();
        // The widget can be deleted before the answer arrives, as when its viewer is closed; the
        // pointer is then null and the callback does nothing.
        QPointer<PageTextEditor> self(this);
        model_.readAgain(notebook_, page->number, [self](std::optional<PageText> changed) {
            if (self) self->finished(changed);
        });
    });
    if (page_.store)
        connect(page_.store, &PageTextStore::textChanged, this, [this](const QString& key) {
            if (key == page_.key) redraw();
        });
    connect(&model_, &AppModel::configChanged, this, &PageTextEditor::redraw);
    redraw();
}

// Tests isHidden() rather than isVisible(), so a link counts as shown even while the window around
// it is not on screen.
QPushButton* PageTextEditor::link(const QString& text) const {
    for (QPushButton* button : {edit_, approve_, discard_, readAgain_})
        if (button->text() == text && !button->isHidden()) return button;
    return nullptr;
}

QString PageTextEditor::badgeText() const {
    return badge_->isHidden() ? QString() : badgeText_->text();
}

// May run during an edit: it does not touch the draft, so a text arriving from the store does not
// overwrite what the user is typing. Without a page the whole editor hides.
void PageTextEditor::redraw() {
    const auto page = page_.get();
    setVisible(page.has_value());
    if (!page) return;
    const Badge badge = Badge::of(*page);
    badge_->setVisible(!badge.text.isEmpty());
    if (!badge.text.isEmpty()) {
        badgeSymbol_->setPixmap(tintedIcon(Symbol(badge.symbol), badge.color, 14).pixmap(14, 14));
        badgeText_->setText(badge.text);
        badgeText_->setStyleSheet(QStringLiteral("color: %1;").arg(badge.color.name()));
    }
    read_->setVisible(!editing_);
    editMode_->setVisible(editing_);
    if (page->text.empty()) {
        text_->setText(QStringLiteral("No text recognised"));
        text_->setForegroundRole(QPalette::PlaceholderText);
    } else {
        text_->setText(QString::fromStdString(page->text));
        text_->setForegroundRole(QPalette::WindowText);
    }
    // An unconfirmed correction offers Approve, Discard Correction and, with an AI engine set,
    // Read Again with AI. Once it is confirmed, only Edit and Discard Correction remain.
    const bool hasCorrection = page->correction.has_value();
    const bool confirmed = hasCorrection && page->correction->confirmed;
    approve_->setVisible(hasCorrection && !confirmed);
    discard_->setVisible(hasCorrection);
    readAgain_->setVisible(model_.config().ai.engine != AIEngine::off && !confirmed);
    spinner_->setVisible(working_);
    // The links stay disabled until finished() clears working_, so they cannot start a second
    // change meanwhile.
    for (QPushButton* button : {edit_, approve_, discard_, readAgain_}) button->setEnabled(!working_);
}

void PageTextEditor::startEdit() {
    const auto page = page_.get();
    if (!page) return;
    editor_->setPlainText(QString::fromStdString(page->text.empty() ? page->raw : page->text));
    editing_ = true;
    redraw();
    editor_->setFocus();
}

// Without the editing_ check a second trigger could send the same draft again. The reading pane
// returns at once and shows the old text with the spinner until the change is back.
void PageTextEditor::save() {
    const auto page = page_.get();
    if (!page || !editing_) return;
    const std::string draft = editor_->toPlainText().toStdString();
    act([notebook = notebook_, n = page->number, draft](NoteService& service) {
        return service.correct(notebook, n, draft, Correction::Author::user());
    });
    editing_ = false;
    redraw();
}

void PageTextEditor::act(AppModel::PageChange change) {
    working_ = true;
    redraw();
    QPointer<PageTextEditor> self(this);
    model_.changePage(std::move(change), [self](std::optional<PageText> changed) {
        if (self) self->finished(changed);
    });
}

// An empty result leaves the stored text as it was. Writing to the binding can already cause a
// redraw, but with working_ still set, so the redraw at the end is needed to hide the spinner and
// enable the links.
void PageTextEditor::finished(const std::optional<PageText>& page) {
    if (page) page_.set(page);
    working_ = false;
    redraw();
}

}  // namespace tavrin::app
