#pragma once
// The Library tab: the notebooks by folder (or, while the search field holds text, the search
// hits) beside the selected notebook. Search runs as the user types, off the GUI thread; a
// result is applied only while the field still holds the text it was searched for.
#include "app/model/AppModel.h"
#include "app/views/LibraryListModel.h"

#include <QWidget>

class QLineEdit;
class QListView;
class QStackedWidget;
class QLabel;

namespace tavrin::app {

class NotebookView;

class LibraryView : public QWidget {
    Q_OBJECT
public:
    explicit LibraryView(AppModel& model, QWidget* parent = nullptr);

    const QString& selection() const { return selection_; }
    void select(const QString& id);
    const QString& query() const { return query_; }
    const std::vector<SearchHit>& hits() const { return hits_; }
    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }
    LibraryListModel& rows() { return rows_; }
    // The notebook shown, none while the placeholder shows.
    NotebookView* notebookView() const { return notebookView_; }
    QString placeholderText() const;

    static constexpr int searchLimit = 50;

signals:
    // A search's result was applied (or discarded as stale).
    void searchFinished(const QString& text, bool applied);

private:
    AppModel& model_;
    QString selection_;
    QString query_;
    std::vector<SearchHit> hits_;
    LibraryListModel rows_;
    QLineEdit* search_;
    QListView* list_;
    QStackedWidget* detail_;
    QLabel* placeholderDescription_;
    NotebookView* notebookView_ = nullptr;

    void search(const QString& text);
    void showRows();
    void showDetail();
};

}  // namespace tavrin::app
