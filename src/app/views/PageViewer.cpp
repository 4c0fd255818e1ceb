/*
 * Shows one page large in a window-modal dialog, with its text editor beside it. The page's width
 * follows from three values: the pane's width, zoom_ and pinch_, the temporary factor of a running
 * pinch. layoutImage() combines them and hands the result to the canvas. Wheel, gesture and resize
 * events of the pane arrive through eventFilter(). load() fetches the rendered page in the
 * background first and reads the text afterwards, only if the binding has none.
 */
#include "app/views/PageViewer.h"

#include "app/views/Background.h"
#include "app/views/Icons.h"
#include "app/views/PageTextEditor.h"
#include "core/notes/NoteService.h"

#include <QFontDatabase>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace tavrin::app {

void PageCanvas::setImage(QImage image) {
    image_ = std::move(image);
    // The cached pixmap has to go, since paintEvent() compares sizes only and would keep showing
    // the old image at an unchanged size.
    scaled_ = QPixmap();
    updateGeometry();
    update();
}

void PageCanvas::setImageWidth(double width) {
    if (width == width_) return;
    width_ = width;
    scaled_ = QPixmap();
    setFixedSize(sizeHint());
    update();
}

QSize PageCanvas::sizeHint() const {
    // Until an image is there a 3:4 page is assumed. The 24 is a margin of 12 on each side: a
    // width of 600 without an image gives 624 by 824.
    const double ratio = image_.isNull() ? 4.0 / 3.0 : double(image_.height()) / image_.width();
    return QSize(int(std::lround(width_)) + 24, int(std::lround(width_ * ratio)) + 24);
}

void PageCanvas::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    const QRect target(12, 12, width() - 24, height() - 24);
    // Smooth scaling is costly, so the result is kept and reused as long as it has the target's
    // size, for instance while scrolling.
    if (scaled_.size() != target.size())
        scaled_ = QPixmap::fromImage(image_.scaled(target.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    painter.fillRect(target, Qt::white);
    painter.drawPixmap(target.topLeft(), scaled_);
}

QString PageViewer::zoomText(double zoom) {
    return QStringLiteral("%1 %").arg(std::lround(zoom * 100));
}

PageViewer::PageViewer(AppModel& model, Notebook notebook, int64_t number, PageBinding text, QWidget* parent)
    : QDialog(parent), model_(model), notebook_(std::move(notebook)), number_(number), text_(std::move(text)) {
    setWindowTitle(QString::fromStdString(notebook_.name));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(900, 640);
    resize(1200, 900);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 10, 10, 10);
    auto* title = new QLabel(QStringLiteral("%1 \u00b7 Page %2 of %3")
                                 .arg(QString::fromStdString(notebook_.name))
                                 .arg(number_)
                                 .arg(notebook_.pages.size()),
                             this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch();
    auto* out = new QToolButton(this);
    out->setIcon(icon(Symbol::zoomOut));
    out->setToolTip(QStringLiteral("Zoom out (Ctrl+-)"));
    out->setObjectName(QStringLiteral("zoomOut"));
    zoomValue_ = new QLabel(this);
    zoomValue_->setFixedWidth(52);
    zoomValue_->setAlignment(Qt::AlignCenter);
    zoomValue_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* in = new QToolButton(this);
    in->setIcon(icon(Symbol::zoomIn));
    in->setToolTip(QStringLiteral("Zoom in (Ctrl++)"));
    in->setObjectName(QStringLiteral("zoomIn"));
    auto* fitButton = new QPushButton(QStringLiteral("Fit"), this);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    // Push buttons in a dialog are auto-default; without this, Return could press Done or Fit.
    done->setAutoDefault(false);
    fitButton->setAutoDefault(false);
    for (QWidget* item : {static_cast<QWidget*>(out), static_cast<QWidget*>(zoomValue_), static_cast<QWidget*>(in),
                          static_cast<QWidget*>(fitButton), static_cast<QWidget*>(done)})
        header->addWidget(item);
    layout->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* split = new QSplitter(Qt::Horizontal, this);
    auto* pagePane = new QWidget(split);
    pagePane->setMinimumWidth(420);
    auto* pageLayout = new QVBoxLayout(pagePane);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(pagePane);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    canvas_ = new PageCanvas;
    scroll_->setWidget(canvas_);
    // The canvas sets its own size from the zoom, so the scroll area must not stretch it to the
    // pane.
    scroll_->setWidgetResizable(false);
    scroll_->hide();  // until the page is rendered; the spinner shows meanwhile
    pageLayout->addWidget(scroll_);
    auto* spinner = new QProgressBar(pagePane);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    spinner_ = spinner;
    pageLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    // Wheel, gesture and resize events of the pane go to the viewport, not to this dialog, so they
    // are caught there.
    scroll_->viewport()->installEventFilter(this);
    scroll_->viewport()->grabGesture(Qt::PinchGesture);

    auto* textPane = new QScrollArea(split);
    textPane->setMinimumWidth(260);
    textPane->setWidgetResizable(true);
    auto* textHolder = new QWidget;
    auto* textLayout = new QVBoxLayout(textHolder);
    textLayout->setContentsMargins(16, 16, 16, 16);
    editor_ = new PageTextEditor(model_, notebook_.id, text_, textHolder);
    textLayout->addWidget(editor_);
    textLayout->addStretch();
    textPane->setWidget(textHolder);
    split->addWidget(pagePane);
    split->addWidget(textPane);
    split->setStretchFactor(0, 1);
    split->setSizes({860, 340});
    layout->addWidget(split, 1);

    connect(out, &QToolButton::clicked, this, &PageViewer::zoomOut);
    connect(in, &QToolButton::clicked, this, &PageViewer::zoomIn);
    connect(fitButton, &QPushButton::clicked, this, &PageViewer::fit);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    auto shortcut = [this](const QKeySequence& keys, void (PageViewer::*action)()) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), &PageViewer::zoomOut);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), &PageViewer::zoomIn);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), &PageViewer::zoomIn);  // "+" without Shift
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), &PageViewer::fit);
    zoomValue_->setText(zoomText(zoom_));
    load();
}

QString PageViewer::zoomLabel() const {
    return zoomValue_->text();
}

double PageViewer::paneWidth() const {
    return scroll_->viewport()->width();
}

void PageViewer::setZoom(double zoom) {
    zoom_ = clampZoom(zoom);
    zoomValue_->setText(zoomText(zoom_));
    layoutImage();
}

// Leaves zoom_ and its label alone, so the pinch is only a preview until pinchEnded() turns it
// into a zoom.
void PageViewer::pinchChanged(double magnification) {
    pinch_ = magnification;
    layoutImage();
}

void PageViewer::pinchEnded(double magnification) {
    // Reset before setZoom() lays out again, or the magnification would count twice: a zoom of 1.5
    // pinched by 1.2 asks for 1.8, but would be laid out at 2.16 with pinch_ still at 1.2.
    pinch_ = 1.0;
    setZoom(zoom_ * magnification);
}

void PageViewer::layoutImage() {
    // The 24 is the canvas margin, so at zoom 1 the page just fits the pane: a pane of 824 gives
    // 800, and 1200 at zoom 1.5. The lower bound of 100 keeps the width positive in a very narrow
    // pane.
    canvas_->setImageWidth(std::max((paneWidth() - 24) * zoom_ * pinch_, 100.0));
}

void PageViewer::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutImage();
}

bool PageViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport()) {
        if (event->type() == QEvent::Resize) {
            // Covers width changes that the dialog's own resize does not, such as moving the
            // splitter.
            layoutImage();
        } else if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->modifiers() & Qt::ControlModifier) {
                // One wheel notch is 120. Only the sign counts, so 240 still zooms a single step;
                // the event is consumed so that the page does not scroll as well.
                const int steps = wheel->angleDelta().y() / 120;
                if (steps > 0) zoomIn();
                if (steps < 0) zoomOut();
                return true;
            }
        } else if (event->type() == QEvent::NativeGesture) {
            // The touchpad's pinch: deltas of the magnification, summed over the gesture.
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            if (gesture->gestureType() == Qt::BeginNativeGesture) pinchChanged(1.0);
            // Each delta multiplies what came before: two of 0.1 give 1.21.
            if (gesture->gestureType() == Qt::ZoomNativeGesture) pinchChanged(pinch_ * (1.0 + gesture->value()));
            if (gesture->gestureType() == Qt::EndNativeGesture) pinchEnded(pinch_);
            return true;
        } else if (event->type() == QEvent::Gesture) {
            auto* gestures = static_cast<QGestureEvent*>(event);
            if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
                // Already the total since the gesture began, so it replaces pinch_ instead of
                // multiplying it. Changes under 0.01 are skipped to spare rescaling, and a
                // cancelled pinch keeps its zoom like a finished one.
                const double total = pinch->totalScaleFactor();
                if (pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled)
                    pinchEnded(total);
                else if (std::abs(total - pinch_) >= 0.01)
                    pinchChanged(total);
                return true;
            }
        }
    }
    // Resizes and plain wheel turns come through here too and must be passed on, or the scroll
    // area would not see them.
    return QDialog::eventFilter(watched, event);
}

// The background functions capture copies of the service handle, id and number and not this
// dialog; widgets are touched only in the functions that receive the result.
void PageViewer::load() {
    const auto service = model_.service();
    const std::string id = notebook_.id;
    const int64_t number = number_;
    inBackground<QImage>(
        this,
        [service, id, number] {
            const std::string png = service->pageImage(id, number, 2);
            return QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG");
        },
        [this, service, id, number](QImage image) {
            if (!image.isNull()) {
                canvas_->setImage(std::move(image));
                spinner_->hide();
                scroll_->show();
                layoutImage();
            }
            // A text the store already holds is kept, including the user's corrections. Otherwise
            // the result goes in through the binding, so the store's rules decide whether it is
            // taken, and its textChanged redraws the editor.
            if (text_.get()) return;
            inBackground<std::optional<PageText>>(
                this,
                [service, id, number]() -> std::optional<PageText> {
                    auto pages = service->read(id, std::vector<int64_t>{number});
                    if (pages.empty()) return std::nullopt;
                    return pages.front();
                },
                [this](std::optional<PageText> page) { text_.set(page); });
        });
}

}  // namespace tavrin::app
