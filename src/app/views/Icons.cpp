/*
 * Resolves a symbol to an icon in two cached layers. The first asks the desktop theme and falls
 * back to a bundled SVG; the second recolours the first one's result and keeps one copy per
 * symbol, colour and size. Both caches are unlocked function statics that keep their entries, so
 * calls belong on the GUI thread.
 */
#include "app/views/Icons.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

// Stays outside the namespace because Q_INIT_RESOURCE declares a global function and cannot be
// used inside one.
static void initViewIcons() {
    Q_INIT_RESOURCE(views);
}

namespace tavrin::app {

namespace {

struct Names {
    const char* theme;
    const char* bundled;
};

Names names(Symbol symbol) {
    switch (symbol) {
        case Symbol::noNotebook:
            return {"accessories-text-editor", "notebook"};
        case Symbol::zoomIn:
            return {"zoom-in", "zoom-in"};
        case Symbol::zoomOut:
            return {"zoom-out", "zoom-out"};
        case Symbol::copy:
            return {"edit-copy", "copy"};
        case Symbol::uncertain:
            return {"dialog-question", "uncertain"};
        case Symbol::approved:
            return {"emblem-default", "approved"};
        case Symbol::pleaseCheck:
            return {"starred", "please-check"};
        case Symbol::allDone:
            return {"emblem-ok", "all-done"};
    }
    return {"", "notebook"};
}

}  // namespace

// Looked up once per symbol: theme look-ups read icon folders, too slow for every row drawn.
QIcon icon(Symbol symbol) {
    static const bool loaded = (initViewIcons(), true);
    (void)loaded;
    static QHash<int, QIcon> icons;
    auto found = icons.find(int(symbol));
    if (found != icons.end()) return *found;
    const Names name = names(symbol);
    const QIcon made = QIcon::fromTheme(QString::fromLatin1(name.theme),
                                        QIcon(QStringLiteral(":/views/%1.svg").arg(QString::fromLatin1(name.bundled))));
    icons.insert(int(symbol), made);
    return made;
}

QIcon tintedIcon(Symbol symbol, const QColor& color, int size) {
    static QHash<QString, QIcon> tinted;
    // Symbol::uncertain in #ff8800 at 16 gives "4/#ff8800/16".
    const QString key = QStringLiteral("%1/%2/%3").arg(int(symbol)).arg(color.name()).arg(size);
    auto found = tinted.find(key);
    if (found != tinted.end()) return *found;
    QPixmap pixmap = icon(symbol).pixmap(size, size);
    QPainter painter(&pixmap);
    // SourceIn keeps the icon's alpha and replaces its colours, so the fill takes the icon's
    // shape.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    const QIcon made(pixmap);
    tinted.insert(key, made);
    return made;
}

}  // namespace tavrin::app
