/*
 * Shows one notebook as a header, a busy row and lazily built page rows over a shared page list.
 * The constructor builds the widgets, fills them through setNotebook() and then starts one
 * background read of the texts. Later calls to setNotebook() refresh the header and rebuild the
 * rows only if the pages differ. Page size lives in a shared PageWidth object: buttons write to
 * it, and its change signal sets their checked state.
 */
#include "app/views/NotebookView.h"

#include "app/views/Background.h"
#include "app/views/LazyRowList.h"
#include "app/views/PageRow.h"
#include "app/views/PageWidth.h"
#include "core/notes/NoteService.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrin::app {

// Twelve pages of "Ideas" in "/Work" give "/Work/Ideas · 12 pages". The root is handled apart,
// since joining it the same way would give "//Ideas".
QString NotebookView::caption(const Notebook& notebook) {
    const QString name = QString::fromStdString(notebook.name);
    const QString path = notebook.folder == "/" ? QStringLiteral("/") + name
                                                : QString::fromStdString(notebook.folder) + QStringLiteral("/") + name;
    return QStringLiteral("%1 \u00b7 %2 pages").arg(path).arg(notebook.pages.size());
}

NotebookView::NotebookView(AppModel& model, Notebook notebook, QWidget* parent)
    : QWidget(parent), model_(model), id_(notebook.id) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 6, 12, 6);
    bar->addStretch();
    auto* sizeLabel = new QLabel(QStringLiteral("Page size"), this);
    bar->addWidget(sizeLabel);
    const QString help = QStringLiteral("How large pages are shown. Click a page to zoom in further.");
    // showPageWidth() matches buttons to widths by position, so this order must stay the same as
    // in its array.
    for (auto [label, width] : {std::pair{"Small", PageWidth::small}, std::pair{"Medium", PageWidth::medium},
                                std::pair{"Large", PageWidth::large}}) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromLatin1(label));
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolTip(help);
        connect(button, &QToolButton::clicked, this, [width] { PageWidth::shared().set(width); });
        bar->addWidget(button);
        sizes_.push_back(button);
    }
    layout->addLayout(bar);

    rows_ = new LazyRowList(24, 24, this);
    // Created without a parent because addFixed() moves it into the list's content widget.
    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(4);
    name_ = new QLabel(header);
    QFont title = name_->font();
    title.setPointSizeF(title.pointSizeF() * 2);
    title.setBold(true);
    name_->setFont(title);
    caption_ = new QLabel(header);
    caption_->setForegroundRole(QPalette::PlaceholderText);
    headerLayout->addWidget(name_);
    headerLayout->addWidget(caption_);
    rows_->addFixed(header);
    progress_ = new QWidget;
    auto* progressLayout = new QHBoxLayout(progress_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(progress_);
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 10);
    progressLayout->addWidget(spinner);
    progressLayout->addWidget(new QLabel(QStringLiteral("Recognising handwriting\u2026"), progress_));
    progressLayout->addStretch();
    rows_->addFixed(progress_);
    layout->addWidget(rows_, 1);

    showPageWidth(PageWidth::shared().value());
    connect(&PageWidth::shared(), &PageWidth::changed, this, &NotebookView::showPageWidth);
    setNotebook(notebook);
    load();
}

void NotebookView::showPageWidth(double width) {
    const double values[] = {PageWidth::small, PageWidth::medium, PageWidth::large};
    // Exact comparison works because the buttons set these same constants; any other width leaves
    // all three unchecked. setChecked() does not emit clicked, so this does not write the width
    // back.
    for (size_t index = 0; index < sizes_.size(); ++index) sizes_[index]->setChecked(values[index] == width);
}

QToolButton* NotebookView::sizeButton(const QString& label) const {
    for (QToolButton* button : sizes_)
        if (button->text() == label) return button;
    return nullptr;
}

void NotebookView::setNotebook(const Notebook& notebook) {
    name_->setText(QString::fromStdString(notebook.name));
    caption_->setText(caption(notebook));
    // Compared before pages_ takes the new notebook, or the two would always be equal. The row
    // count is 0 on the first call, which forces the initial build.
    const bool samePages = notebook.pages == pages_.notebook().pages && rows_->rowCount() > 0;
    pages_.setNotebook(notebook);
    if (!samePages) buildRows();
}

void NotebookView::buildRows() {
    // The factory runs later, as rows scroll into view, and reads pages_ at that moment. Its
    // indexes stay in range because setNotebook() calls setRows() again whenever the pages change.
    rows_->setRows(int(pages_.notebook().pages.size()), [this](int index, QWidget* parent) -> QWidget* {
        const Notebook& notebook = pages_.notebook();
        const NotebookPage& page = notebook.pages[size_t(index)];
        return new PageRow(model_, notebook, page, PageBinding{&pages_, QString::fromStdString(page.id)}, parent);
    });
}

PageRow* NotebookView::row(int index) const {
    // Null for a page whose row is not built yet.
    return qobject_cast<PageRow*>(rows_->row(index));
}

void NotebookView::load() {
    const auto service = model_.service();
    const std::string id = id_;
    // The view can be deleted during the read, so the result handler reaches it through a guarded
    // pointer that turns null.
    QPointer<NotebookView> self(this);
    AppModel* model = &model_;
    // Applied through the model, so that its refresh follows the read also when this view is
    // gone by then.
    inBackground<std::vector<PageText>>(
        model, [service, id] { return service->read(id); },
        [self, model](std::vector<PageText> texts) {
            if (self) {
                self->pages_.setTexts(std::move(texts));
                self->loading_ = false;
                // The list watches this widget, so hiding it queues a new placement and the page
                // rows move up.
                self->progress_->hide();
            }
            model->refresh();
        });
}

}  // namespace tavrin::app
