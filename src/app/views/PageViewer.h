#pragma once
// The page large in a window-modal dialog, zoomable (buttons, Ctrl+minus / Ctrl+plus /
// Ctrl+0, Ctrl+wheel, pinch), beside the page's text editor. The page is rendered once per
// opening at the service's largest scale, off the GUI thread; zooming scales that one image.
#include "app/model/AppModel.h"
#include "app/views/PageTextStore.h"

#include <QDialog>
#include <QImage>

class QLabel;
class QScrollArea;

namespace tavrin::app {

class PageTextEditor;

// The page image at the width the pane and the zoom give.
class PageCanvas : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void setImage(QImage image);
    const QImage& image() const { return image_; }
    void setImageWidth(double width);
    double imageWidth() const { return width_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QPixmap scaled_;  // the image at the shown width, made once per width
    double width_ = 100;
};

class PageViewer : public QDialog {
    Q_OBJECT
public:
    PageViewer(AppModel& model, Notebook notebook, int64_t number, PageBinding text, QWidget* parent = nullptr);

    static constexpr double minimumZoom = 0.5, maximumZoom = 6.0;
    static double clampZoom(double zoom) { return std::min(std::max(zoom, minimumZoom), maximumZoom); }
    // "<z> %", z rounded half away from zero.
    static QString zoomText(double zoom);

    double zoom() const { return zoom_; }
    double pinch() const { return pinch_; }
    void setZoom(double zoom);
    void zoomIn() { setZoom(zoom_ * 1.25); }
    void zoomOut() { setZoom(zoom_ / 1.25); }
    void fit() { setZoom(1.0); }
    // A pinch in progress follows the gesture unclamped; its end commits the clamped zoom.
    void pinchChanged(double magnification);
    void pinchEnded(double magnification);

    QString zoomLabel() const;
    PageCanvas* canvas() const { return canvas_; }
    PageTextEditor* editor() const { return editor_; }
    // The width of the page pane's viewport the image fits at zoom 1.0 (less 24 points).
    double paneWidth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppModel& model_;
    Notebook notebook_;
    int64_t number_;
    PageBinding text_;
    double zoom_ = 1.0;
    double pinch_ = 1.0;
    QLabel* zoomValue_;
    QScrollArea* scroll_;
    PageCanvas* canvas_;
    QWidget* spinner_;
    PageTextEditor* editor_;

    void layoutImage();
    void load();
};

}  // namespace tavrin::app
