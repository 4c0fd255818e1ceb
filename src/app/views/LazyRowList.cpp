/*
 * Stacks fixed widgets and lazily built rows by hand inside one content widget. place() measures
 * and positions what exists, while fill() calls the factory for further rows until enough lies
 * below the viewport. Scrolling, resizing, showing and content changes all lead back to these two,
 * and the flags stop them from re-entering themselves. Rows are built strictly in index order, so
 * the size of rows_ is also the next index to build.
 */
#include "app/views/LazyRowList.h"

#include <QEvent>
#include <QScrollBar>
#include <QTimer>

namespace tavrin::app {

LazyRowList::LazyRowList(int spacing, int padding, QWidget* parent)
    : QScrollArea(parent), spacing_(spacing), padding_(padding) {
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    content_ = new QWidget;
    setWidget(content_);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyRowList::fill);
}

// show() clears the hidden state, which place() would otherwise skip, even while the list itself
// is not on screen.
void LazyRowList::watch(QWidget* widget) {
    widget->installEventFilter(this);
    widget->show();
}

void LazyRowList::addFixed(QWidget* widget) {
    widget->setParent(content_);
    fixed_.push_back({widget});
    watch(widget);
    queuePlace();
}

void LazyRowList::setRows(int count, RowFactory factory) {
    for (Item& row : rows_) {
        // The filter goes first so that hiding an old row does not queue another placement.
        // deleteLater() lets a row survive until its own running handler has returned.
        row.widget->removeEventFilter(this);
        row.widget->hide();
        row.widget->deleteLater();
    }
    rows_.clear();
    count_ = count;
    factory_ = std::move(factory);
    place();
    fill();
}

bool LazyRowList::eventFilter(QObject* watched, QEvent* event) {
    // A row whose content changed (a text arrived, the editor opened) is measured again.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        for (auto* items : {&fixed_, &rows_})
            for (Item& item : *items)
                if (item.widget == watched) item.height = item.minWidth = -1;
        queuePlace();
    }
    return QScrollArea::eventFilter(watched, event);
}

// Several changes within one pass of the event loop share a single placement.
void LazyRowList::queuePlace() {
    if (placeQueued_) return;
    placeQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        placeQueued_ = false;
        place();
        fill();
    });
}

int LazyRowList::place() {
    // Setting geometry below can send events that lead back here; the nested call just reports the
    // current height.
    if (placing_) return content_->height();
    placing_ = true;
    // As wide as the viewport, or as the widest row needs (a large page in a narrow window).
    int needed = 1;
    for (auto* items : {&fixed_, &rows_})
        for (Item& item : *items) {
            if (item.minWidth < 0) item.minWidth = item.widget->minimumSizeHint().width();
            needed = std::max(needed, item.minWidth);
        }
    // With padding 24, a viewport of 800 gives 752 inside; a row needing 900 makes that 900 and
    // the content 948 wide.
    const int inner = std::max(viewport()->width() - 2 * padding_, needed);
    const int width = inner + 2 * padding_;
    // Heights may depend on the width, so a new width invalidates them all, while minimum widths
    // stay valid.
    if (width != measuredWidth_) {
        measuredWidth_ = width;
        for (auto* items : {&fixed_, &rows_})
            for (Item& item : *items) item.height = -1;
    }
    int y = padding_;
    bool first = true;
    for (auto* items : {&fixed_, &rows_}) {
        for (Item& item : *items) {
            if (item.widget->isHidden()) continue;
            if (item.height < 0) {
                item.height = item.widget->hasHeightForWidth() ? item.widget->heightForWidth(inner)
                                                               : item.widget->sizeHint().height();
                item.height = std::max(item.height, item.widget->minimumSizeHint().height());
            }
            if (!first) y += spacing_;
            first = false;
            const QRect geometry(padding_, y, inner, item.height);
            if (item.widget->geometry() != geometry) item.widget->setGeometry(geometry);
            y += item.height;
        }
    }
    y += padding_;
    if (content_->size() != QSize(width, y)) content_->resize(width, y);
    placing_ = false;
    return y;
}

void LazyRowList::fill() {
    if (filling_ || !factory_ || !isVisible()) return;
    filling_ = true;
    // Rows below the visible part are built one screen ahead, so scrolling never shows a gap;
    // a few per pass of the event loop, so that building never holds up a frame.
    const int wanted = verticalScrollBar()->value() + 2 * viewport()->height();
    int bottom = place();
    int built = 0;
    while (int(rows_.size()) < count_ && bottom <= wanted && built < rowsPerPass) {
        QWidget* row = factory_(int(rows_.size()), content_);
        // Stored before watch(), so that eventFilter() can find the item when show() sends its
        // events.
        rows_.push_back({row});
        watch(row);
        bottom = place();
        ++built;
    }
    filling_ = false;
    // More is still wanted after this pass, so continue once pending events have run; otherwise
    // scrolling restarts the work.
    if (int(rows_.size()) < count_ && bottom <= wanted) QTimer::singleShot(0, this, &LazyRowList::fill);
}

void LazyRowList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    place();
    fill();
}

void LazyRowList::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    place();
    fill();
}

}  // namespace tavrin::app
