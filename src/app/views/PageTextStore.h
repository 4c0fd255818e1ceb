#pragma once
// Who owns a page's text: the notebook view's page list or the review queue. A page row, its
// editor and its viewer read and write the text through a `PageBinding` into the owner, under
// the owner's rules, and redraw on `textChanged`.
#include "core/notes/PageText.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <optional>

namespace tavrin::app {

class PageTextStore : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    virtual std::optional<PageText> text(const QString& key) const = 0;
    virtual void setText(const QString& key, const std::optional<PageText>& text) = 0;

signals:
    void textChanged(const QString& key);
};

// A read-write handle on one page's text in its owner; reads none once the owner is gone.
struct PageBinding {
    QPointer<PageTextStore> store;
    QString key;

    std::optional<PageText> get() const { return store ? store->text(key) : std::nullopt; }
    void set(const std::optional<PageText>& text) const {
        if (store) store->setText(key, text);
    }
};

}  // namespace tavrin::app
