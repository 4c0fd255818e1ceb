#pragma once
// The Connect tab: how MCP clients reach the notes: Claude Desktop registration, the Claude Code
// command, the stdio command line, and the HTTP endpoint with its switch, address, bearer-token
// header (masked until "Show") and "New Token". Every row copies its full text.
#include "app/model/AppModel.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace tavrin::app {

// A value in monospaced, selectable text (at most two lines) beside a copy button that puts
// the whole value on the clipboard through the model.
class CopyRow : public QWidget {
    Q_OBJECT
public:
    CopyRow(AppModel& model, QWidget* parent = nullptr);
    // `shown` is what the row displays; `text` is what it copies.
    void setText(const QString& text, const QString& shown = {});
    const QString& text() const { return text_; }
    QString shownText() const;
    QToolButton* copyButton() const { return copy_; }

private:
    AppModel& model_;
    QString text_;
    QLabel* label_;
    QToolButton* copy_;
};

class ConnectView : public QWidget {
    Q_OBJECT
public:
    explicit ConnectView(AppModel& model, QWidget* parent = nullptr);

    CopyRow* claudeCodeRow() const { return claudeCode_; }
    CopyRow* stdioRow() const { return stdio_; }
    CopyRow* addressRow() const { return address_; }
    CopyRow* tokenRow() const { return token_; }
    QCheckBox* httpSwitch() const { return http_; }
    QCheckBox* showToken() const { return showToken_; }
    QPushButton* newTokenButton() const { return newToken_; }
    QPushButton* claudeDesktopButton() const { return claudeDesktop_; }
    QString noticeText() const;
    QString errorText() const;
    // The port the endpoint listens on, else the configured one clamped as the model listens.
    static int64_t shownPort(const AppModel& model);

private:
    AppModel& model_;
    CopyRow* claudeCode_;
    CopyRow* stdio_;
    CopyRow* address_;
    CopyRow* token_;
    QCheckBox* http_;
    QCheckBox* showToken_;
    QPushButton* newToken_;
    QPushButton* claudeDesktop_;
    QLabel* notice_;
    QLabel* error_;
    void redraw();
};

}  // namespace tavrin::app
