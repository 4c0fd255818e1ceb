#pragma once
// The Settings tab: every setting in one form. Each control shows AppModel::config and writes
// one change through AppModel::update, or calls one model operation. Text fields commit when
// editing is finished (Return or leaving the field), never per keystroke, so a half-typed
// value neither reaches the settings file nor rebuilds the note service.
#include "app/model/AppModel.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrin::app {

class AISettingsSection;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    // `openSetup` opens (or brings forward) the setup window.
    SettingsView(AppModel& model, std::function<void()> openSetup, QWidget* parent = nullptr);
    ~SettingsView() override;

    // Splits at commas, trims blanks and tabs, drops empty pieces; order, duplicates and case kept.
    static std::vector<std::string> languageList(const QString& text);
    // The port field's text as a port: a whole number from 0 to 65535, else none.
    static std::optional<int64_t> portFrom(const QString& text);

    QLabel* libraryFolder() const { return libraryFolder_; }
    QPushButton* button(const QString& text) const;
    QLabel* sourceLabel() const { return source_; }
    QComboBox* syncEvery() const { return syncEvery_; }
    QLabel* exportFolder() const { return exportFolder_; }
    QCheckBox* exportPDF() const { return exportPDF_; }
    QCheckBox* syncOnConnect() const { return syncOnConnect_; }
    QLabel* lastExport() const { return lastExport_; }
    QLabel* notice() const { return notice_; }
    QLineEdit* languages() const { return languages_; }
    QLineEdit* port() const { return port_; }
    QLabel* portProblem() const { return portProblem_; }
    AISettingsSection* aiSection() const { return ai_; }

private:
    AppModel& model_;
    std::function<void()> openSetup_;
    QLabel* libraryFolder_;
    QPushButton* libraryDefault_;
    QLabel* source_;
    QComboBox* syncEvery_;
    QLabel* exportFolder_;
    QPushButton* showExport_;
    QPushButton* exportOff_;
    QCheckBox* exportPDF_;
    QCheckBox* syncOnConnect_;
    QLabel* lastExport_;
    QLabel* notice_;
    QPushButton* exportNow_;
    QLineEdit* languages_;
    QLineEdit* port_;
    QLabel* portProblem_;
    AISettingsSection* ai_;

    void redraw();
    void commitPort();
};

}  // namespace tavrin::app
