/*
 * Flattens either the notebooks or the search hits into one list of rows, each with a title, a
 * caption and a notebook id. The empty id is what marks a section header, and data(), flags() and
 * rowOf() all rely on that. Both show methods build the complete list first and then swap it in
 * through replace(), so views see a single reset.
 */
#include "app/views/LibraryListModel.h"

#include <algorithm>
#include <set>

namespace tavrin::app {

QStringList LibraryListModel::folders(const std::vector<Notebook>& notebooks) {
    std::set<std::string> unique;  // std::string orders by byte, which is code-point order in UTF-8
    for (const auto& notebook : notebooks) unique.insert(notebook.folder);
    QStringList result;
    for (const auto& folder : unique) result << QString::fromStdString(folder);
    return result;
}

void LibraryListModel::showNotebooks(const std::vector<Notebook>& notebooks) {
    std::vector<Row> rows;
    // Each folder scans all notebooks again, which keeps their given order within the section.
    // Notebooks A in /x, B in /y and C in /x become /x, A, C, /y, B.
    for (const QString& folder : folders(notebooks)) {
        rows.push_back({folder, {}, {}});
        const std::string key = folder.toStdString();
        for (const auto& notebook : notebooks) {
            if (notebook.folder != key) continue;
            rows.push_back({QString::fromStdString(notebook.name),
                            QStringLiteral("%1 pages \u00b7 %2")
                                .arg(notebook.pages.size())
                                .arg(QString::fromStdString(notebook.kind)),
                            QString::fromStdString(notebook.id)});
        }
    }
    replace(std::move(rows));
}

void LibraryListModel::showHits(const std::vector<SearchHit>& hits) {
    std::vector<Row> rows;
    for (const auto& hit : hits)
        rows.push_back({QStringLiteral("%1 \u00b7 p. %2").arg(QString::fromStdString(hit.notebook.name)).arg(hit.page),
                        QString::fromStdString(hit.snippet), QString::fromStdString(hit.notebook.id)});
    replace(std::move(rows));
}

// A reset makes attached views forget their current row, so the caller has to restore it, as
// LibraryView::showRows() does.
void LibraryListModel::replace(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int LibraryListModel::rowOf(const QString& id) const {
    for (size_t row = 0; row < rows_.size(); ++row)
        if (!id.isEmpty() && rows_[row].notebook == id) return int(row);
    return -1;
}

int LibraryListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant LibraryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rows_[size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case TitleRole:
            return row.title;
        case CaptionRole:
            return row.caption;
        case NotebookIdRole:
            return row.notebook;
        case IsHeaderRole:
            return row.notebook.isEmpty();
        case Qt::ToolTipRole:
            return row.caption.isEmpty() ? QVariant() : QVariant(row.caption);
        default:
            return {};
    }
}

Qt::ItemFlags LibraryListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Headers stay enabled but cannot be selected.
    return rows_[size_t(index.row())].notebook.isEmpty() ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace tavrin::app
