#pragma once
// A vertical scroll area whose rows are built only as they scroll into view (and kept once
// built), so a list of hundreds of pages builds only what the user reaches. Fixed widgets
// (a header, a progress row) sit above the rows.
#include <QScrollArea>
#include <functional>

class QVBoxLayout;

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
    QWidget* row(int index) const { return index < int(rows_.size()) ? rows_[size_t(index)] : nullptr; }
    // Builds rows until the viewport (and one more screen below it) is filled.
    void fill();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* content_;
    QVBoxLayout* layout_;
    int fixed_ = 0;
    int count_ = 0;
    RowFactory factory_;
    std::vector<QWidget*> rows_;
    bool filling_ = false;
};

}  // namespace tavrin::app
