#pragma once
// A page's text with its status badge and the actions that change it: edit and save a
// correction, approve a model's reading, discard a correction, read the page again with AI.
// It writes nothing itself: every change runs through AppModel::changePage (or readAgain) off
// the GUI thread, and the page that comes back is written into the binding.
#include "app/model/AppModel.h"
#include "app/views/PageTextStore.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QProgressBar;

namespace tavrin::app {

// The status label of a page: its text, symbol and colour; an empty text means no badge.
struct Badge {
    QString text;
    int symbol = -1;  // a Symbol, -1 without one
    QColor color;
    static Badge of(const PageText& page);
};

class PageTextEditor : public QWidget {
    Q_OBJECT
public:
    PageTextEditor(AppModel& model, std::string notebook, PageBinding page, QWidget* parent = nullptr);

    bool editing() const { return editing_; }
    bool working() const { return working_; }
    // The link buttons by their texts, for the tests and the viewer.
    QPushButton* link(const QString& text) const;
    QPlainTextEdit* draftEditor() const { return editor_; }
    // The badge's text, empty without a badge.
    QString badgeText() const;

private:
    AppModel& model_;
    std::string notebook_;
    PageBinding page_;
    bool editing_ = false;
    bool working_ = false;

    QWidget* badge_;
    QLabel* badgeSymbol_;
    QLabel* badgeText_;
    QWidget* read_;
    QWidget* editMode_;
    QLabel* text_;
    QWidget* links_;
    QPushButton* edit_;
    QPushButton* approve_;
    QPushButton* discard_;
    QPushButton* readAgain_;
    QProgressBar* spinner_;
    QPlainTextEdit* editor_;

    void redraw();
    void startEdit();
    void save();
    // Runs one page change through the model and writes back the page it returns.
    void act(AppModel::PageChange change);
    void finished(const std::optional<PageText>& page);
};

}  // namespace tavrin::app
