/*
 * Holds a loaded snapshot of review items as rows and their texts in a separate map, joined by the
 * key from reviewKey. An item without a text still has its row; text() then gives none. load
 * replaces both at once, while setText changes the map and leaves the items alone.
 */
#include "app/views/ReviewListModel.h"

namespace tavrin::app {

QString reviewKey(const ReviewItem& item) {
    return QString::fromStdString(item.notebook.id) + QLatin1Char('#') + QString::number(item.page);
}

void ReviewListModel::load(std::vector<ReviewItem> items, std::map<QString, PageText> pages) {
    beginResetModel();
    items_ = std::move(items);
    pages_ = std::move(pages);
    endResetModel();
}

int ReviewListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant ReviewListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ReviewItem& item = items_[size_t(index.row())];
    switch (role) {
        case KeyRole:
            return reviewKey(item);
        case Qt::DisplayRole:
        case PathRole:
            return QString::fromStdString(item.notebook.path);
        default:
            return {};
    }
}

std::optional<PageText> ReviewListModel::text(const QString& key) const {
    const auto found = pages_.find(key);
    return found == pages_.end() ? std::nullopt : std::optional<PageText>(found->second);
}

void ReviewListModel::setText(const QString& key, const std::optional<PageText>& text) {
    if (text)
        pages_[key] = *text;
    else
        pages_.erase(key);
    // Rows are found by comparing keys, so each row with the key is refreshed; textChanged goes
    // out even when no row has it.
    for (size_t row = 0; row < items_.size(); ++row)
        if (reviewKey(items_[row]) == key) emit dataChanged(index(int(row)), index(int(row)));
    emit textChanged(key);
}

}  // namespace tavrin::app
