#pragma once
// The desktop's own folder chooser, clipboard and file manager behind the model's seams.
#include "app/model/AppSeams.h"

#include <QString>
#include <filesystem>
#include <memory>

namespace tavrin::app {

// A modal QFileDialog for folders only.
std::shared_ptr<FolderChooser> makeDialogFolderChooser();
// Clears the clipboard and puts the text on it as plain text.
void desktopClipboard(const QString& text);
// Opens the folder in the desktop's file manager.
void showInFileManager(const std::filesystem::path& folder);

}  // namespace tavrin::app
