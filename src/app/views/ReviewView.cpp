/*
 * Shows the review queue as a list of page rows below a header, an error line, a progress bar and
 * an empty state. load reads the queue in the background into queue_; buildRows then matches its
 * items against the model's notebooks and keeps those found in shown_, shownKeys_ and shownPaths_,
 * from which a factory makes the row widgets. redraw only sets the state of the fixed widgets.
 * Changes in the model lead back to these: a new notebook list to buildRows, the end of an
 * activity to load, a new configuration or error to redraw.
 */
#include "app/views/ReviewView.h"

#include "app/views/Background.h"
#include "app/views/Icons.h"
#include "app/views/LazyRowList.h"
#include "app/views/PageRow.h"
#include "core/notes/NoteService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrin::app {

namespace {

using Loaded = std::pair<std::vector<ReviewItem>, std::map<QString, PageText>>;

// Gives an empty result when the queue itself cannot be read. A failure on one page, or a page
// that reads as nothing, costs only its text: the item stays in the queue without an entry in the
// map.
Loaded readQueue(NoteService& service) {
    Loaded result;
    try {
        result.first = service.reviewQueue(std::nullopt);
    } catch (...) {
        return {};
    }
    for (const auto& item : result.first) {
        try {
            auto pages = service.read(item.notebook.id, std::vector<int64_t>{item.page});
            if (!pages.empty()) result.second.emplace(reviewKey(item), std::move(pages.front()));
        } catch (...) {
        }
    }
    return result;
}

}  // namespace

// wasIdle_ starts from the model's present activity, so that a job already running at construction
// is noticed when it ends.
ReviewView::ReviewView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), wasIdle_(model.activity().isNull()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rows_ = new LazyRowList(24, 24, this);
    layout->addWidget(rows_);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Review"), header);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    title->setFont(big);
    auto* intro = new QLabel(QStringLiteral("Check what a model read, and correct what recognition got wrong. Every "
                                            "correction you confirm teaches Tavrin your words."),
                             header);
    intro->setWordWrap(true);
    intro->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(title);
    titles->addWidget(intro);
    headerRow->addLayout(titles, 1);
    readUnsure_ = new QPushButton(QStringLiteral("Read Unsure Pages with AI"), header);
    reload_ = new QPushButton(QStringLiteral("Reload"), header);
    headerRow->addWidget(readUnsure_, 0, Qt::AlignVCenter);
    headerRow->addWidget(reload_, 0, Qt::AlignVCenter);
    rows_->addFixed(header);

    error_ = new QLabel;
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #c62828;"));
    QFont caption = error_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    error_->setFont(caption);
    rows_->addFixed(error_);

    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(200);
    progress_ = spinner;
    rows_->addFixed(progress_);

    empty_ = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty_);
    auto* symbol = new QLabel(empty_);
    symbol->setPixmap(icon(Symbol::allDone).pixmap(40, 40));
    symbol->setAlignment(Qt::AlignCenter);
    auto* emptyTitle = new QLabel(QStringLiteral("Nothing to review"), empty_);
    QFont bold = emptyTitle->font();
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    bold.setBold(true);
    emptyTitle->setFont(bold);
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyText = new QLabel(QStringLiteral("No unreviewed AI corrections and no unsure pages."), empty_);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(symbol);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyText);
    rows_->addFixed(empty_);

    connect(readUnsure_, &QPushButton::clicked, &model_, &AppModel::autoCorrectAll);
    connect(reload_, &QPushButton::clicked, this, &ReviewView::load);
    connect(&model_, &AppModel::activityChanged, this, &ReviewView::activityChanged);
    connect(&model_, &AppModel::configChanged, this, &ReviewView::redraw);
    connect(&model_, &AppModel::lastErrorChanged, this, &ReviewView::redraw);
    // A new notebook list can add or drop rows, because buildRows filters by it.
    connect(&model_, &AppModel::notebooksChanged, this, &ReviewView::buildRows);
    redraw();
}

void ReviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the tab comes on screen while the application is idle.
    shownOnce_ = true;
    // While a job runs the load is left to activityChanged, which does it at the job's end because
    // shownOnce_ is already set.
    if (model_.activity().isNull()) load();
}

void ReviewView::activityChanged() {
    const bool idle = model_.activity().isNull();
    redraw();
    // The activity can change from one value to another while work goes on; only a step between
    // idle and busy counts. Null, "a", "b", null gives one load, at the last step.
    if (idle == wasIdle_) return;
    wasIdle_ = idle;
    if (idle && shownOnce_) load();
}

void ReviewView::load() {
    const auto service = model_.service();
    // The service is captured by value, so the worker does not read model_; queue_ and the widgets
    // are touched only in the second function, which takes the finished result.
    inBackground<Loaded>(
        this, [service] { return readQueue(*service); },
        [this](Loaded result) {
            queue_.load(std::move(result.first), std::move(result.second));
            loading_ = false;
            buildRows();
            emit loaded();
        });
}

void ReviewView::redraw() {
    readUnsure_->setVisible(model_.config().ai.engine != AIEngine::off);
    readUnsure_->setEnabled(model_.activity().isNull());
    error_->setVisible(!model_.lastError().isNull());
    error_->setText(model_.lastError());
    progress_->setVisible(loading_);
    empty_->setVisible(!loading_ && queue_.items().empty());
}

void ReviewView::buildRows() {
    // Only items whose notebook and page the model's list holds take room.
    std::vector<std::pair<Notebook, NotebookPage>> shown;
    std::vector<QString> keys;
    std::vector<QString> paths;
    for (const auto& item : queue_.items()) {
        const auto& notebooks = model_.notebooks();
        const auto found = std::find_if(notebooks.begin(), notebooks.end(),
                                        [&](const Notebook& notebook) { return notebook.id == item.notebook.id; });
        // Page numbers start at 1 and the vector at 0: in a notebook of 3 pages, 1 to 3 pass and 3
        // becomes pages[2], while 0 and 4 are skipped.
        if (found == notebooks.end() || item.page < 1 || item.page > int64_t(found->pages.size())) continue;
        shown.emplace_back(*found, found->pages[size_t(item.page - 1)]);
        keys.push_back(reviewKey(item));
        paths.push_back(QString::fromStdString(item.notebook.path));
    }
    // An unchanged result skips setRows and leaves the rows as they are. The notebooks and pages
    // are compared too, since a page can change under the same key.
    if (keys == shownKeys_ && !shown_.empty() && shown == shown_) {
        redraw();
        return;
    }
    shown_ = std::move(shown);
    shownKeys_ = std::move(keys);
    shownPaths_ = std::move(paths);
    // The factory takes its data from the members by index, so the three vectors must be parallel
    // and assigned before this call.
    rows_->setRows(int(shown_.size()), [this](int index, QWidget* parent) -> QWidget* {
        const auto& [notebook, page] = shown_[size_t(index)];
        auto* entry = new QWidget(parent);
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* path = new QLabel(shownPaths_[size_t(index)], entry);
        QFont caption = path->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        path->setFont(caption);
        path->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(path);
        column->addWidget(new PageRow(model_, notebook, page, PageBinding{&queue_, shownKeys_[size_t(index)]}, entry));
        return entry;
    });
    redraw();
}

// Null when the list gives no widget for the index. The page row sits inside an entry widget
// together with its path label, hence the search.
PageRow* ReviewView::row(int index) const {
    QWidget* entry = rows_->row(index);
    return entry ? entry->findChild<PageRow*>() : nullptr;
}

// isHidden looks at the widget's own flag; isVisible would also be false while the tab is off
// screen.
bool ReviewView::emptyStateShown() const {
    return !empty_->isHidden();
}

QString ReviewView::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

}  // namespace tavrin::app
