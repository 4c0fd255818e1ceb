/*
 * Reads and writes one number in QSettings, falling back to `small` for a missing, unreadable or
 * non-positive value.
 */
#include "app/views/PageWidth.h"

#include <QSettings>

namespace tavrin::app {

PageWidth& PageWidth::shared() {
    static PageWidth* instance = new PageWidth;  // lives for the whole run, like the settings
    return *instance;
}

double PageWidth::value() const {
    bool ok = false;
    const double width = QSettings().value(key).toDouble(&ok);
    return ok && width > 0 ? width : small;
}

void PageWidth::set(double width) {
    // A missing key reads as 0, so only `contains` tells it from a stored 0.
    if (QSettings().value(key).toDouble() == width && QSettings().contains(key)) return;
    QSettings().setValue(key, width);
    emit changed(width);
}

}  // namespace tavrin::app
