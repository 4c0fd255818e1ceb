#pragma once
// The views' symbols: a freedesktop icon name from the desktop's theme, with the project's own
// SVG bundled in as the fallback where the theme has none.
#include <QIcon>

namespace tavrin::app {

enum class Symbol {
    noNotebook,  // the library's empty state
    zoomIn,      // page viewer, zoom badge on thumbnails
    zoomOut,
    copy,
    uncertain,    // "Some lines could not be read"
    approved,     // "Corrected by you", "…, approved"
    pleaseCheck,  // an AI reading waiting for approval
    allDone,      // "Nothing to review"
};

QIcon icon(Symbol symbol);
// The icon drawn in `color` (for the badges' orange and green).
QIcon tintedIcon(Symbol symbol, const QColor& color, int size = 16);

}  // namespace tavrin::app
