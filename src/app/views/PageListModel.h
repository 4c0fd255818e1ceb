#pragma once
// The pages of one notebook with their texts as last read: the store behind a notebook view's
// page rows. A row's key is its page id; a write replaces the text of that page and never
// adds one (a page without a loaded text stays without).
#include "app/views/PageTextStore.h"
#include "core/library/Notebook.h"

#include <vector>

namespace tavrin::app {

class PageListModel : public PageTextStore {
    Q_OBJECT
public:
    enum Role { NumberRole = Qt::UserRole + 1, PageIdRole, HasInkRole, TextRole };
    explicit PageListModel(QObject* parent = nullptr) : PageTextStore(parent) {}

    void setNotebook(Notebook notebook);
    const Notebook& notebook() const { return notebook_; }
    // The texts of a finished read.
    void setTexts(std::vector<PageText> texts);
    const std::vector<PageText>& texts() const { return texts_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    std::optional<PageText> text(const QString& key) const override;
    void setText(const QString& key, const std::optional<PageText>& text) override;

private:
    Notebook notebook_;
    std::vector<PageText> texts_;
};

}  // namespace tavrin::app
