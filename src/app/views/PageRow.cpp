/*
 * Builds one row of a page list: a clickable thumbnail on the left, the heading and either a text
 * editor or a blank label on the right. The thumbnail asks the shared cache for its image when it
 * paints, and repaints when the cache reports the key it is waiting for. Width changes reach it
 * through the shared PageWidth. The row hands the same text binding to its editor and its viewer,
 * so both work on one stored text.
 */
#include "app/views/PageRow.h"

#include "app/views/Icons.h"
#include "app/views/PageTextEditor.h"
#include "app/views/PageViewer.h"
#include "app/views/PageWidth.h"
#include "app/views/ThumbnailCache.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace tavrin::app {

Thumbnail::Thumbnail(AppModel& model, std::string notebook, NotebookPage page, QWidget* parent)
    : QWidget(parent), model_(model), notebook_(std::move(notebook)), page_(std::move(page)) {
    setToolTip(QStringLiteral("Click to see the page large"));
    setCursor(page_.file ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Gives width_ its first value, which sizeHint() and the painting rely on.
    setWidth(PageWidth::shared().value());
    connect(&PageWidth::shared(), &PageWidth::changed, this, &Thumbnail::setWidth);
    connect(&ThumbnailCache::shared(), &ThumbnailCache::rendered, this, [this](const QString& key) {
        if (key == key_) update();
    });
}

// The key is rebuilt with the width, or the rendered signal for the new size would not match and
// the thumbnail would not repaint with its image. At a width of 360 and a device ratio of 2 the
// scale is 720 / 1404, about 0.51, and the shown width 720 pixels.
void Thumbnail::setWidth(double width) {
    width_ = width;
    key_ = page_.file ? ThumbnailCache::key(notebook_, page_, scaleFor(width), shownWidth()) : QString();
    setFixedSize(sizeHint());
    update();
}

int Thumbnail::shownWidth() const {
    return int(std::lround(width_ * devicePixelRatioF()));
}

// Fixed 3:4 shape: a width of 300 gives a height of 400.
QSize Thumbnail::sizeHint() const {
    return QSize(int(width_), int(width_ / 0.75));
}

bool Thumbnail::hasImage() const {
    return page_.file &&
           !ThumbnailCache::shared().request(nullptr, notebook_, page_, scaleFor(width_), shownWidth()).isNull();
}

void Thumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Rendered only when painted, that is while the row is on screen.
    QImage image = page_.file ? ThumbnailCache::shared().request(model_.service(), notebook_, page_, scaleFor(width_),
                                                                 shownWidth())
                              : QImage();
    painter.fillRect(rect(), Qt::white);
    if (image.isNull()) {
        QColor faint = palette().color(QPalette::Text);
        faint.setAlphaF(0.06);
        painter.fillRect(rect(), faint);
    } else {
        // Already at the width shown (device pixels), so this is a plain copy; a taller page
        // is cut at the bottom.
        image.setDevicePixelRatio(devicePixelRatioF());
        painter.drawImage(QPointF(0, 0), image);
    }
    if (page_.file) {
        // Made at the first paint that needs it and shared by all thumbnails.
        static const QPixmap badge = icon(Symbol::zoomIn).pixmap(16, 16);
        painter.setOpacity(0.6);
        painter.drawPixmap(width() - 16 - 6, 6, badge);
        painter.setOpacity(1);
    }
    // The rounded corners: the background painted over what lies outside them (cheaper than
    // clipping the page to a rounded shape), then the outline.
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the one-pixel outline falls within the widget instead of being cut
    // at its edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath rounded;
    rounded.addRoundedRect(frame, 6, 6);
    painter.fillPath(outside.subtracted(rounded), palette().color(backgroundRole()));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(rounded);
}

// A press that is dragged off the thumbnail before the release does not count as a click.
void Thumbnail::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && page_.file) emit clicked();
}

PageRow::PageRow(AppModel& model, Notebook notebook, NotebookPage page, PageBinding text, QWidget* parent)
    : QWidget(parent), model_(model), notebook_(std::move(notebook)), page_(std::move(page)), text_(std::move(text)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    thumbnail_ = new Thumbnail(model_, notebook_.id, page_, this);
    row->addWidget(thumbnail_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("Page %1").arg(page_.number), this);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    column->addWidget(heading);
    // Exactly one of blank_ and editor_ is created, so editor() is null for a page without a file.
    if (!page_.file) {
        blank_ = new QLabel(QStringLiteral("Blank"), this);
        blank_->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(blank_);
    } else {
        editor_ = new PageTextEditor(model_, notebook_.id, text_, this);
        column->addWidget(editor_);
    }
    column->addStretch();
    row->addLayout(column, 1);
    connect(thumbnail_, &Thumbnail::clicked, this, &PageRow::openViewer);
}

PageViewer* PageRow::viewer() const {
    return viewer_.data();
}

void PageRow::openViewer() {
    if (!page_.file) return;
    // Closing deletes the viewer and clears the QPointer, so the next click builds a new one;
    // until then a second call only brings the open one forward.
    if (viewer_) {
        viewer_->raise();
        return;
    }
    viewer_ = new PageViewer(model_, notebook_, page_.number, text_, window());
    viewer_->setAttribute(Qt::WA_DeleteOnClose);
    viewer_->open();
}

}  // namespace tavrin::app
