#pragma once
// The shell's test classes, run one after another by one program; each writes what a user
// sees as PNGs under the build folder's tests/screenshots/<platform>.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace tavrin::test {

int runTrayShellTests(int argc, char** argv);
int runMenuPanelTests(int argc, char** argv);
int runSetupWindowTests(int argc, char** argv);
int runMainWindowTests(int argc, char** argv);
int runUpdatesTests(int argc, char** argv);

// The visible button or label of a window with exactly this text, else null.
template <typename Widget>
Widget* findText(const QWidget* window, const QString& text) {
    for (auto* widget : window->findChildren<Widget*>())
        if (widget->text() == text && widget->isVisibleTo(window)) return widget;
    return nullptr;
}

// Saves the window's picture as <name>.png for anyone to look at.
inline bool saveScreenshot(QWidget* window, const QString& name) {
    const QString folder = QStringLiteral(TAVRIN_BINARY_DIR "/tests/screenshots/") + QGuiApplication::platformName();
    QDir().mkpath(folder);
    return window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace tavrin::test
