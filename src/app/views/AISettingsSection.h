#pragma once
// The Settings tab's "AI correction" and "What Tavrin has learned" sections: the engine, model,
// address, key and after-sync settings, and what the confirmed corrections taught, with the
// personal vocabulary. Settings change through AppModel::update; keys, model lists and words
// through the model's operations.
#include "app/model/AppModel.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace tavrin::app {

class AISettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit AISettingsSection(AppModel& model, QWidget* parent = nullptr);
    ~AISettingsSection() override;

    QComboBox* engine() const { return engine_; }
    QLineEdit* modelField() const { return modelField_; }
    QToolButton* chooseMenu() const { return choose_; }
    QPushButton* loadModels() const { return loadModels_; }
    QLineEdit* address() const { return address_; }
    QLabel* keySource() const { return keySource_; }
    QLineEdit* keyField() const { return key_; }
    QPushButton* storeKey() const { return store_; }
    QPushButton* removeKey() const { return removeKey_; }
    QLabel* keyCaption() const { return keyCaption_; }
    QLabel* engineCaption() const { return engineCaption_; }
    QCheckBox* onSync() const { return onSync_; }
    QComboBox* scope() const { return scope_; }
    QSpinBox* days() const { return days_; }
    QLineEdit* wordField() const { return word_; }
    QPushButton* addWord() const { return addWord_; }
    QPushButton* removeWord() const { return removeWord_; }
    // The learned rows shown, as (label, value) pairs in order.
    std::vector<std::pair<QString, QString>> learnedRows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppModel& model_;
    QWidget* details_;
    QComboBox* engine_;
    QLineEdit* modelField_;
    QToolButton* choose_;
    QPushButton* loadModels_;
    QLineEdit* address_;
    QWidget* keyRow_;
    QLabel* keyLabel_;
    QLabel* keySource_;
    QLineEdit* key_;
    QPushButton* store_;
    QPushButton* removeKey_;
    QLabel* keyCaption_;
    QLabel* engineCaption_;
    QCheckBox* onSync_;
    QComboBox* scope_;
    QSpinBox* days_;
    QLabel* scopeLabel_;
    QLabel* daysLabel_;
    QFormLayout* learned_;
    QLineEdit* word_;
    QPushButton* addWord_;
    QPushButton* removeWord_;

    void redraw();
    void redrawLearning();
};

}  // namespace tavrin::app
