#pragma once
// The symbols the windows draw, by the names the application's texts use: the project's own
// SVG icons where it has them, else the desktop theme's icon with a bundled Qt fallback.
#include <QIcon>
#include <QString>

namespace tavrin::app::Icons {

// The icon of a symbol name such as "pencil.and.scribble" or "checkmark.circle.fill".
QIcon symbol(const QString& name);
// The tray icon of an activity: the circling arrows while a job runs (activity not null),
// else the pencil over a scribble.
QIcon forActivity(const QString& activity);

}  // namespace tavrin::app::Icons

class QWidget;
namespace tavrin::app {
// Takes a rebuilt window part out of its window at once and deletes it later: a button or a
// field of it may be inside its own signal.
void retire(QWidget* widget);
}  // namespace tavrin::app
