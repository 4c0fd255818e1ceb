#include "app/views/LazyRowList.h"

#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tavrin::app {

LazyRowList::LazyRowList(int spacing, int padding, QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    content_ = new QWidget;
    layout_ = new QVBoxLayout(content_);
    layout_->setSpacing(spacing);
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->addStretch();
    setWidget(content_);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyRowList::fill);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { QTimer::singleShot(0, this, &LazyRowList::fill); });
}

void LazyRowList::addFixed(QWidget* widget) {
    widget->setParent(content_);
    layout_->insertWidget(fixed_++, widget);
}

void LazyRowList::setRows(int count, RowFactory factory) {
    for (QWidget* row : rows_) row->deleteLater();
    for (QWidget* row : rows_) layout_->removeWidget(row);
    rows_.clear();
    count_ = count;
    factory_ = std::move(factory);
    fill();
}

void LazyRowList::fill() {
    if (filling_ || !factory_ || !isVisible()) return;
    filling_ = true;
    // Rows below the visible part are built one screen ahead, so scrolling never shows a gap.
    // Heights are the rows' own hints: the layout may not have placed the newest ones yet.
    const int wanted = verticalScrollBar()->value() + 2 * viewport()->height();
    int bottom = layout_->contentsMargins().top();
    for (int index = 0; index < fixed_; ++index)
        if (QWidget* fixed = layout_->itemAt(index)->widget(); fixed && !fixed->isHidden())
            bottom += fixed->sizeHint().height() + layout_->spacing();
    for (QWidget* row : rows_) bottom += row->sizeHint().height() + layout_->spacing();
    while (int(rows_.size()) < count_ && bottom <= wanted) {
        QWidget* row = factory_(int(rows_.size()), content_);
        layout_->insertWidget(fixed_ + int(rows_.size()), row);
        rows_.push_back(row);
        bottom += row->sizeHint().height() + layout_->spacing();
    }
    filling_ = false;
}

void LazyRowList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fill();
}

void LazyRowList::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    fill();
}

}  // namespace tavrin::app
