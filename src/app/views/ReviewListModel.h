#pragma once
// The review queue as last loaded, with the current text of each queued page keyed by
// "<notebook id>#<page>": the store behind the review view's page rows. A write stores the
// text under its key; writing none removes it. Items stay until the next load.
#include "app/views/PageTextStore.h"
#include "core/notes/ReviewItem.h"

#include <map>
#include <vector>

namespace tavrin::app {

QString reviewKey(const ReviewItem& item);

class ReviewListModel : public PageTextStore {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, PathRole };
    explicit ReviewListModel(QObject* parent = nullptr) : PageTextStore(parent) {}

    void load(std::vector<ReviewItem> items, std::map<QString, PageText> pages);
    const std::vector<ReviewItem>& items() const { return items_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    std::optional<PageText> text(const QString& key) const override;
    void setText(const QString& key, const std::optional<PageText>& text) override;

private:
    std::vector<ReviewItem> items_;
    std::map<QString, PageText> pages_;
};

}  // namespace tavrin::app
