#pragma once
// One notebook in the library's detail column: its header, "Recognising handwriting…" while
// its texts are read (once, off the GUI thread, recognising changed pages), then one page row
// per page, built as they scroll into view. Its bar holds the "Page size" picker.
#include "app/model/AppModel.h"
#include "app/views/PageListModel.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace tavrin::app {

class LazyRowList;
class PageRow;

class NotebookView : public QWidget {
    Q_OBJECT
public:
    NotebookView(AppModel& model, Notebook notebook, QWidget* parent = nullptr);

    const std::string& notebookId() const { return id_; }
    // The model republished this notebook (same id): header and rows follow, texts stay.
    void setNotebook(const Notebook& notebook);
    bool loading() const { return loading_; }
    PageListModel& pages() { return pages_; }
    LazyRowList* rows() const { return rows_; }
    PageRow* row(int index) const;
    QToolButton* sizeButton(const QString& label) const;
    // "/Name" at the root, else "<folder>/<name>", then " · <n> pages".
    static QString caption(const Notebook& notebook);

private:
    AppModel& model_;
    std::string id_;
    PageListModel pages_;
    bool loading_ = true;
    QLabel* name_;
    QLabel* caption_;
    QWidget* progress_;
    LazyRowList* rows_;
    std::vector<QToolButton*> sizes_;

    void buildRows();
    void showPageWidth(double width);
    void load();
};

}  // namespace tavrin::app
