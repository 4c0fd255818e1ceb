#pragma once
// A vertical scroll area whose rows are built only as they scroll into view (and kept once
// built), so a list of hundreds of pages builds only what the user reaches. Fixed widgets
// (a header, a progress row) sit above the rows. Rows are placed by hand, each measured once
// and again only when its own content changes, so a long list never re-measures every row.
#include <QScrollArea>
#include <functional>
#include <vector>

namespace tavrin::app {

class LazyRowList : public QScrollArea {
    Q_OBJECT
public:
    using RowFactory = std::function<QWidget*(int index, QWidget* parent)>;
    // `spacing` and `padding` in points, as the views' stacks give them.
    explicit LazyRowList(int spacing = 24, int padding = 24, QWidget* parent = nullptr);

    void addFixed(QWidget* widget);
    // Drops the built rows and starts over with `count` rows.
    void setRows(int count, RowFactory factory);
    int rowCount() const { return count_; }
    int builtRows() const { return int(rows_.size()); }
    QWidget* row(int index) const { return index < int(rows_.size()) ? rows_[size_t(index)].widget : nullptr; }
    // Builds rows until the viewport (and one more screen below it) is filled.
    void fill();

    static constexpr int rowsPerPass = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Item {
        QWidget* widget;
        int height = -1;    // -1: to be measured
        int minWidth = -1;  // -1: to be measured
    };
    QWidget* content_;
    int spacing_;
    int padding_;
    std::vector<Item> fixed_;
    std::vector<Item> rows_;
    int count_ = 0;
    RowFactory factory_;
    bool filling_ = false;
    bool placing_ = false;
    bool placeQueued_ = false;
    int measuredWidth_ = -1;

    void watch(QWidget* widget);
    // Measures what changed and places every item; gives the bottom of the last row.
    int place();
    void queuePlace();
};

}  // namespace tavrin::app
