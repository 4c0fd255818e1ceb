/*
 * Joins a search field, a list of rows and a detail stack around two pieces of state, the selected
 * id and the query. Typing updates the query, redraws the rows and starts a background search
 * whose result is dropped if the query has moved on. Choosing a row goes through select(), which
 * updates the detail side and brings the list into line. When the model's notebooks change, rows
 * and detail are both rebuilt from the stored state, so the selection outlives every reset of the
 * list.
 */
#include "app/views/LibraryView.h"

#include "app/views/Background.h"
#include "app/views/Icons.h"
#include "app/views/NotebookView.h"
#include "core/notes/NoteService.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace tavrin::app {

namespace {

// Two lines per row: a title, and a caption of up to three lines in the secondary colour;
// section headers in bold.
class TwoLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Scales from the row's own font, so a 10 point title gets an 8.5 point caption.
    static QFont captionFont(const QFont& base) {
        QFont font = base;
        font.setPointSizeF(base.pointSizeF() * 0.85);
        return font;
    }

    // The numbers here mirror paint(): 16 off the width for its side margins, 10 on the height for
    // those above and below, and 2 between title and caption. With a title 16 high and two caption
    // lines of 14, the row is 16 + 2 + 28 + 10 = 56 high.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics title(option.font);
        if (index.data(LibraryListModel::IsHeaderRole).toBool()) return QSize(200, title.height() + 12);
        const QFontMetrics caption(captionFont(option.font));
        const QString text = index.data(LibraryListModel::CaptionRole).toString();
        const int width = std::max(option.rect.width(), 200) - 16;
        const QRect bounds =
            caption.boundingRect(QRect(0, 0, width, caption.lineSpacing() * 3), Qt::TextWordWrap, text);
        // An empty caption still reserves one line, and a long one stops at three. The inner max()
        // guards the division against a zero line spacing.
        const int lines = std::clamp(bounds.height() / std::max(caption.lineSpacing(), 1), 1, 3);
        return QSize(200, title.height() + 2 + lines * caption.lineSpacing() + 10);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        // The style then draws just the background, selection and focus; the text is painted below
        // in two fonts.
        item.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &item, painter);
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        const QRect area = option.rect.adjusted(8, 5, -8, -5);
        painter->save();
        QFont title = option.font;
        const bool header = index.data(LibraryListModel::IsHeaderRole).toBool();
        title.setBold(true);
        painter->setFont(title);
        painter->setPen(selected ? palette.color(QPalette::HighlightedText)
                        : header ? palette.color(QPalette::PlaceholderText)
                                 : palette.color(QPalette::Text));
        const QFontMetrics titleMetrics(title);
        painter->drawText(
            area.left(), area.top(), area.width(), titleMetrics.height(), Qt::AlignLeft | Qt::AlignVCenter,
            titleMetrics.elidedText(index.data(LibraryListModel::TitleRole).toString(), Qt::ElideRight, area.width()));
        if (!header) {
            const QFont caption = captionFont(option.font);
            const QFontMetrics metrics(caption);
            painter->setFont(caption);
            painter->setPen(selected ? palette.color(QPalette::HighlightedText)
                                     : palette.color(QPalette::PlaceholderText));
            // Always three lines high, though sizeHint() may have reserved fewer; the wrapped text
            // then needs no more than the row gives it.
            const QRect lines(area.left(), area.top() + titleMetrics.height() + 2, area.width(),
                              metrics.lineSpacing() * 3);
            painter->drawText(lines, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                              index.data(LibraryListModel::CaptionRole).toString());
        }
        painter->restore();
    }
};

}  // namespace

LibraryView::LibraryView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(split);

    auto* sidebar = new QWidget(split);
    sidebar->setMinimumWidth(240);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(8, 8, 0, 8);
    search_ = new QLineEdit(sidebar);
    search_->setPlaceholderText(QStringLiteral("Search handwriting"));
    search_->setClearButtonEnabled(true);
    side->addWidget(search_);
    list_ = new QListView(sidebar);
    list_->setModel(&rows_);
    list_->setItemDelegate(new TwoLineDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(false);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    side->addWidget(list_);

    detail_ = new QStackedWidget(split);
    auto* placeholder = new QWidget(detail_);
    auto* empty = new QVBoxLayout(placeholder);
    empty->addStretch();
    auto* symbol = new QLabel(placeholder);
    symbol->setPixmap(icon(Symbol::noNotebook).pixmap(48, 48));
    symbol->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(QStringLiteral("No notebook selected"), placeholder);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    placeholderDescription_ = new QLabel(placeholder);
    placeholderDescription_->setAlignment(Qt::AlignCenter);
    placeholderDescription_->setForegroundRole(QPalette::PlaceholderText);
    empty->addWidget(symbol);
    empty->addWidget(title);
    empty->addWidget(placeholderDescription_);
    empty->addStretch();
    detail_->addWidget(placeholder);
    split->addWidget(sidebar);
    split->addWidget(detail_);
    // Extra width goes to the detail side, and the sidebar keeps its size when the window grows.
    split->setStretchFactor(1, 1);
    split->setSizes({280, 820});
    split->setChildrenCollapsible(false);

    // query_ is set first because showRows() chooses between notebooks and hits by it, and a
    // finishing search compares itself with it. Until the new result arrives, the list shows the
    // last applied hits.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text;
        showRows();
        search(text);
    });
    // Connected after setModel(), which gives the list a new selection model. Headers carry an
    // empty id, so moving onto one leaves the selection as it is.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        const QString id = current.data(LibraryListModel::NotebookIdRole).toString();
        if (!id.isEmpty()) select(id);
    });
    connect(&model_, &AppModel::notebooksChanged, this, [this] {
        showRows();
        showDetail();
    });
    showRows();
    showDetail();
}

QString LibraryView::placeholderText() const {
    // Page 0 is the placeholder, the first widget added to the stack.
    return detail_->currentIndex() == 0 ? placeholderDescription_->text() : QString();
}

void LibraryView::select(const QString& id) {
    // Setting the current row below signals back into this method; the id is already stored by
    // then, so the second call ends here.
    if (id == selection_) return;
    selection_ = id;
    showDetail();
    const int row = rows_.rowOf(id);
    // Several hits may belong to one notebook. If the user picked the third of them, the current
    // row already carries the id and must not jump to the first.
    if (row >= 0 && list_->currentIndex().data(LibraryListModel::NotebookIdRole).toString() != id)
        list_->setCurrentIndex(rows_.index(row));
}

void LibraryView::search(const QString& text) {
    const auto service = model_.service();
    const std::string query = text.toStdString();
    // The worker gets its own copies of the service handle and the query and does not touch the
    // view's members.
    inBackground<std::vector<SearchHit>>(
        this, [service, query] { return service->search(query, searchLimit).hits; },
        [this, text](std::vector<SearchHit> hits) {
            // If "ca" finishes after the field has changed to "cat", its hits are dropped and
            // searchFinished reports "ca" with false.
            const bool current = query_ == text;
            if (current) {
                hits_ = std::move(hits);
                showRows();
            }
            emit searchFinished(text, current);
        });
}

void LibraryView::showRows() {
    // Putting the current row back is not a choice by the user, so the signal that leads to
    // select() is held back until this method returns.
    const QSignalBlocker quiet(list_->selectionModel());
    if (query_.isEmpty())
        rows_.showNotebooks(model_.notebooks());
    else
        rows_.showHits(hits_);
    const int row = rows_.rowOf(selection_);
    // When no row carries the selection, as when a query does not hit that notebook, selection_ is
    // kept and the detail side stays unchanged.
    if (row >= 0) list_->setCurrentIndex(rows_.index(row));
}

void LibraryView::showDetail() {
    const Notebook* shown = nullptr;
    for (const auto& notebook : model_.notebooks())
        if (QString::fromStdString(notebook.id) == selection_ && !selection_.isEmpty()) {
            shown = &notebook;
            break;
        }
    // selection_ is not cleared here, so a notebook that disappears and later returns under the
    // same id is shown again.
    if (!shown) {
        if (notebookView_) {
            detail_->removeWidget(notebookView_);
            // Deletion waits for the event loop, because this can run while the old view's own
            // code is still on the stack.
            notebookView_->deleteLater();
            notebookView_ = nullptr;
        }
        placeholderDescription_->setText(
            model_.notebooks().empty() ? QStringLiteral("Sync from the cloud or choose a library folder in Settings.")
                                       : QStringLiteral("Pick a notebook on the left."));
        detail_->setCurrentIndex(0);
        return;
    }
    // The same notebook keeps its view, and with it the texts already read. A new view would start
    // another read from its constructor.
    if (notebookView_ && notebookView_->notebookId() == shown->id) {
        notebookView_->setNotebook(*shown);
        return;
    }
    if (notebookView_) {
        detail_->removeWidget(notebookView_);
        notebookView_->deleteLater();
    }
    notebookView_ = new NotebookView(model_, *shown, detail_);
    detail_->addWidget(notebookView_);
    detail_->setCurrentWidget(notebookView_);
}

}  // namespace tavrin::app
