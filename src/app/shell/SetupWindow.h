#pragma once
// The window "Set Up Tavrin": from an unconfigured application to a working one in at most
// three screens (choose the source; connect the tablet or the cloud; then, optionally, the
// export folder and Claude). It keeps only its own step state; every real action is a model
// operation. A connect that ends applies its result whatever screen shows by then; `working`,
// shared by both connects, is the one guard against a second connect.
#include "app/model/AppModel.h"

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tavrin::app {

// What the window asks of the model; each empty function means the model's own operation.
struct SetupSeams {
    using Done = std::function<void(std::optional<QString>)>;
    std::function<AppModel::DeviceState()> deviceState;
    std::function<void()> checkDevice;
    std::function<void(const std::optional<std::string>& password, Done done)> connectDevice;
    std::function<void(const std::optional<std::string>& code, Done done)> connectCloud;
    std::function<bool()> rmapiFound;
    std::function<bool()> cloudPaired;  // rmapi holds a token
};

// A large clickable card of the first screen.
class SourceCard : public QPushButton {
    Q_OBJECT
public:
    SourceCard(const QString& icon, const QString& title, const QString& detail, bool recommended,
               QWidget* parent = nullptr);
    const QString& title() const { return title_; }

private:
    QString title_;
};

class SetupWindow : public QDialog {
    Q_OBJECT
public:
    enum class Step { choose, device, cloud, done };

    explicit SetupWindow(AppModel& model, SetupSeams seams = {}, QWidget* parent = nullptr);

    Step step() const { return step_; }
    const QString& secret() const { return secret_; }
    bool working() const { return working_; }
    const std::optional<QString>& error() const { return error_; }

    // The screen's main button: "Connect"/"Copy Notes", "Pair"/"Sync Notes" or "Done".
    QPushButton* mainButton() const { return mainButton_; }
    // The password or one-time-code field of the screen, if it has one.
    QLineEdit* secretField() const { return secretField_; }

    // Clears the error and the secret, then shows `step`; entering `device` checks the tablet.
    void goTo(Step step);
    // The two connect actions; each does nothing while a connect runs.
    void connectDevice();
    void connectCloud();

    static constexpr int windowWidth = 520;

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppModel& model_;
    SetupSeams seams_;
    Step step_ = Step::choose;
    QString secret_;
    bool working_ = false;
    std::optional<QString> error_;
    QWidget* screen_ = nullptr;
    QVBoxLayout* frame_ = nullptr;
    QPushButton* mainButton_ = nullptr;
    QLineEdit* secretField_ = nullptr;

    void render();
    void updateMainButton();
    bool mainButtonEnabled() const;
    AppModel::DeviceState deviceState() const;
    bool rmapiFound() const;
    bool cloudPaired() const;

    void buildChoose(QVBoxLayout* layout);
    void buildDevice(QVBoxLayout* layout);
    void buildCloud(QVBoxLayout* layout);
    void buildDone(QVBoxLayout* layout);
    void addHeader(QVBoxLayout* layout, const QString& title, const QString& subtitle);
    void addError(QVBoxLayout* layout);
};

}  // namespace tavrin::app
