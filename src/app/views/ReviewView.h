#pragma once
// The Review tab: the pages waiting for the user's judgement (unconfirmed AI readings first,
// then uncertain pages), each as a page row. The queue is read off the GUI thread when the tab
// first shows while idle, each time a background job ends, and on "Reload".
#include "app/model/AppModel.h"
#include "app/views/ReviewListModel.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tavrin::app {

class LazyRowList;
class PageRow;

class ReviewView : public QWidget {
    Q_OBJECT
public:
    explicit ReviewView(AppModel& model, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    ReviewListModel& queue() { return queue_; }
    // The rows shown: items whose notebook and page the model's list holds.
    int shownRows() const { return int(shown_.size()); }
    PageRow* row(int index) const;
    QPushButton* readUnsureButton() const { return readUnsure_; }
    QPushButton* reloadButton() const { return reload_; }
    bool emptyStateShown() const;
    QString errorText() const;
    void load();

signals:
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppModel& model_;
    ReviewListModel queue_;
    bool loading_ = true;
    bool shownOnce_ = false;
    bool wasIdle_;
    std::vector<std::pair<Notebook, NotebookPage>> shown_;
    std::vector<QString> shownKeys_;
    std::vector<QString> shownPaths_;  // the items' own notebook paths
    QPushButton* readUnsure_;
    QPushButton* reload_;
    QLabel* error_;
    QWidget* progress_;
    QWidget* empty_;
    LazyRowList* rows_;

    void redraw();
    void buildRows();
    void activityChanged();
};

}  // namespace tavrin::app
