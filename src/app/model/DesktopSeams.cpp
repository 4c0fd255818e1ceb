/*
 * Backs the model's seams with Qt's desktop services: a modal folder dialog, the clipboard and the
 * file manager. The chooser is handed out as a shared FolderChooser, while the other two are free
 * functions that need a running QGuiApplication.
 */
#include "app/model/DesktopSeams.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QUrl>

namespace tavrin::app {
namespace {

class DialogFolderChooser : public FolderChooser {
public:
    std::optional<std::filesystem::path> chooseFolder(const FolderRequest& request) override {
        QFileDialog dialog;
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
        // The message needs the dialog's own layout, which the desktop's native one lacks.
        if (!request.message.isEmpty()) dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setLabelText(QFileDialog::Accept, request.confirmLabel);
        // Qt's own dialog lays its widgets out in a grid, and the message goes into a new last row
        // across all columns. If the layout is not a grid, the cast gives null and the dialog
        // opens without the message.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid && !request.message.isEmpty()) {
            auto* label = new QLabel(request.message, &dialog);
            label->setWordWrap(true);
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
        // exec() blocks in a nested event loop until the user decides; cancelling gives nullopt.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return std::filesystem::path(dialog.selectedFiles().front().toStdString());
    }
};

}  // namespace

std::shared_ptr<FolderChooser> makeDialogFolderChooser() {
    return std::make_shared<DialogFolderChooser>();
}

void desktopClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void showInFileManager(const std::filesystem::path& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

}  // namespace tavrin::app
