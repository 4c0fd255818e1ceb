/*
 * Holds a notebook and the page texts in two separate lists joined by page id, so a page has its
 * row whether or not its text is loaded. Views get their rows through data(), while editors read
 * and write through text() and setText(). A text write is announced twice: dataChanged for the
 * rows, textChanged for the editors bound to a key.
 */
#include "app/views/PageListModel.h"

namespace tavrin::app {

void PageListModel::setNotebook(Notebook notebook) {
    beginResetModel();
    notebook_ = std::move(notebook);
    endResetModel();
}

void PageListModel::setTexts(std::vector<PageText> texts) {
    texts_ = std::move(texts);
    // Without pages the last row would be -1, hence the check.
    if (!notebook_.pages.empty()) emit dataChanged(index(0), index(rowCount() - 1));
    for (const auto& page : notebook_.pages) emit textChanged(QString::fromStdString(page.id));
}

int PageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(notebook_.pages.size());
}

QVariant PageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const NotebookPage& page = notebook_.pages[size_t(index.row())];
    switch (role) {
        case NumberRole:
            return QVariant::fromValue(page.number);
        case PageIdRole:
            return QString::fromStdString(page.id);
        case HasInkRole:
            return page.file.has_value();
        case Qt::DisplayRole:
        case TextRole: {
            const auto shown = text(QString::fromStdString(page.id));
            return shown ? QString::fromStdString(shown->text) : QString();
        }
        default:
            return {};
    }
}

std::optional<PageText> PageListModel::text(const QString& key) const {
    const std::string id = key.toStdString();
    for (const auto& page : texts_)
        if (page.id == id) return page;
    return std::nullopt;
}

// Finds the entry by the id inside the text, not by the key; an empty text or an unknown id
// changes nothing and signals nothing.
void PageListModel::setText(const QString& key, const std::optional<PageText>& text) {
    if (!text) return;
    for (auto& page : texts_) {
        if (page.id != text->id) continue;
        page = *text;
        for (size_t row = 0; row < notebook_.pages.size(); ++row)
            if (notebook_.pages[row].id == page.id) emit dataChanged(index(int(row)), index(int(row)));
        emit textChanged(key);
        if (key != QString::fromStdString(page.id)) emit textChanged(QString::fromStdString(page.id));
        return;
    }
}

}  // namespace tavrin::app
