/*
 * Turns symbol names into icons from a fixed table, and takes widgets out of a window that is
 * being rebuilt. symbol() registers the compiled-in SVGs before it looks a name up, so callers
 * need no set-up beyond a running QApplication; forActivity() picks between two rows of the same
 * table.
 */
#include "app/shell/Icons.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

// The icons are compiled into a static library, whose resource initialiser no code would
// otherwise reach: register them on first use.
static void registerIcons() {
    // The initialiser of a function-local static runs once, even with several threads; later calls
    // only test a flag.
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)registered;
}

namespace tavrin::app::Icons {

QIcon symbol(const QString& name) {
    registerIcons();
    struct Entry {
        const char* name;
        const char* resource;   // own SVG, or null
        const char* themeName;  // freedesktop icon name
        QStyle::StandardPixmap fallback;
    };
    static const Entry entries[] = {
        {"pencil.and.scribble", ":/icons/idle.svg", nullptr, QStyle::SP_CustomBase},
        {"arrow.triangle.2.circlepath", ":/icons/busy.svg", nullptr, QStyle::SP_CustomBase},
        {"checkmark.circle.fill", ":/icons/found.svg", nullptr, QStyle::SP_CustomBase},
        {"checkmark.seal.fill", ":/icons/paired.svg", nullptr, QStyle::SP_CustomBase},
        {"xmark.circle.fill", ":/icons/missing.svg", nullptr, QStyle::SP_CustomBase},
        {"cable.connector", nullptr, "drive-removable-media", QStyle::SP_DriveHDIcon},
        {"icloud", nullptr, "network-workgroup", QStyle::SP_DriveNetIcon},
        {"chevron.right", nullptr, "go-next", QStyle::SP_ArrowRight},
        {"books.vertical", nullptr, "folder-documents", QStyle::SP_DirIcon},
        {"checklist", nullptr, "view-list-details", QStyle::SP_FileDialogDetailedView},
        {"point.3.connected.trianglepath.dotted", nullptr, "network-wired", QStyle::SP_DriveNetIcon},
        {"gearshape", nullptr, "preferences-system", QStyle::SP_FileDialogContentsView},
    };
    for (const Entry& entry : entries) {
        if (name != QLatin1String(entry.name)) continue;
        // Rows with an SVG return here, so their SP_CustomBase is a filler that is not looked up.
        if (entry.resource) return QIcon(QString::fromLatin1(entry.resource));
        return QIcon::fromTheme(QString::fromLatin1(entry.themeName),
                                QApplication::style()->standardIcon(entry.fallback));
    }
    // An unknown name gives a null icon, which draws nothing.
    return {};
}

QIcon forActivity(const QString& activity) {
    // Tests for null, not for empty: a job whose text is "" still counts as running.
    return symbol(activity.isNull() ? QStringLiteral("pencil.and.scribble")
                                    : QStringLiteral("arrow.triangle.2.circlepath"));
}

}  // namespace tavrin::app::Icons

namespace tavrin::app {
// Dropping the parent also takes the widget out of the parent's layout at once. Deletion waits for
// the event loop, so a signal handler of the widget can finish first. Null is accepted, for
// callers that have built nothing yet.
void retire(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}
}  // namespace tavrin::app
