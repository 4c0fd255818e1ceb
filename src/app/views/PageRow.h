#pragma once
// One page in a list: its thumbnail (rendered off the GUI thread at two pixels per point of
// the user's "pageWidth", only while it is on screen) beside "Page <n>" and the page's text
// editor. A click on the thumbnail of a page with ink opens the page viewer.
#include "app/model/AppModel.h"
#include "app/views/PageTextStore.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace tavrin::app {

class PageTextEditor;
class PageViewer;

// The page as the tablet shows it, scaled to the user's page width.
class Thumbnail : public QWidget {
    Q_OBJECT
public:
    Thumbnail(AppModel& model, std::string notebook, NotebookPage page, QWidget* parent = nullptr);
    // (pageWidth + pageWidth) / 1404: two pixels per point, the page being 1404 pixels wide.
    static double scaleFor(double pageWidth) { return (pageWidth + pageWidth) / 1404.0; }
    bool hasImage() const;
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AppModel& model_;
    std::string notebook_;
    NotebookPage page_;
    double width_;
    QString key_;
    void setWidth(double width);
    int shownWidth() const;
};

class PageRow : public QWidget {
    Q_OBJECT
public:
    PageRow(AppModel& model, Notebook notebook, NotebookPage page, PageBinding text, QWidget* parent = nullptr);

    Thumbnail* thumbnail() const { return thumbnail_; }
    PageTextEditor* editor() const { return editor_; }
    // The viewer while it is open.
    PageViewer* viewer() const;
    void openViewer();

private:
    AppModel& model_;
    Notebook notebook_;
    NotebookPage page_;
    PageBinding text_;
    Thumbnail* thumbnail_;
    QLabel* blank_ = nullptr;
    PageTextEditor* editor_ = nullptr;
    QPointer<PageViewer> viewer_;
};

}  // namespace tavrin::app
