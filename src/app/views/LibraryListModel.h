#pragma once
// The library sidebar's rows: while there is no query, one section header per folder (sorted
// by code point) followed by its notebooks in the service's order; with a query, the search
// hits in their order. Each notebook or hit row carries the notebook id it selects.
#include "core/library/Notebook.h"
#include "core/notes/SearchResult.h"

#include <QAbstractListModel>
#include <QStringList>

namespace tavrin::app {

class LibraryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, CaptionRole, NotebookIdRole, IsHeaderRole };
    using QAbstractListModel::QAbstractListModel;

    // The folders of `notebooks`, duplicates removed, in plain code-point order.
    static QStringList folders(const std::vector<Notebook>& notebooks);
    void showNotebooks(const std::vector<Notebook>& notebooks);
    void showHits(const std::vector<SearchHit>& hits);
    // The first row that selects `id`, -1 when none does.
    int rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        QString title;
        QString caption;
        QString notebook;  // empty for a section header
    };
    std::vector<Row> rows_;
    void replace(std::vector<Row> rows);
};

}  // namespace tavrin::app
