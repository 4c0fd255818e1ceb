#include "app/views/Icons.h"

#include <QPainter>
#include <QPixmap>

static void initViewIcons() { Q_INIT_RESOURCE(views); }

namespace tavrin::app {

namespace {

struct Names {
    const char* theme;
    const char* bundled;
};

Names names(Symbol symbol) {
    switch (symbol) {
        case Symbol::library: return {"accessories-dictionary", "library"};
        case Symbol::review: return {"view-task", "review"};
        case Symbol::connect: return {"network-wired", "connect"};
        case Symbol::settings: return {"preferences-system", "settings"};
        case Symbol::noNotebook: return {"accessories-text-editor", "notebook"};
        case Symbol::zoomIn: return {"zoom-in", "zoom-in"};
        case Symbol::zoomOut: return {"zoom-out", "zoom-out"};
        case Symbol::copy: return {"edit-copy", "copy"};
        case Symbol::uncertain: return {"dialog-question", "uncertain"};
        case Symbol::approved: return {"emblem-default", "approved"};
        case Symbol::pleaseCheck: return {"starred", "please-check"};
        case Symbol::allDone: return {"emblem-ok", "all-done"};
    }
    return {"", "notebook"};
}

}  // namespace

QIcon icon(Symbol symbol) {
    static const bool loaded = (initViewIcons(), true);
    (void)loaded;
    const Names name = names(symbol);
    return QIcon::fromTheme(QString::fromLatin1(name.theme),
                            QIcon(QStringLiteral(":/views/%1.svg").arg(QString::fromLatin1(name.bundled))));
}

QIcon tintedIcon(Symbol symbol, const QColor& color, int size) {
    QPixmap pixmap = icon(symbol).pixmap(size, size);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace tavrin::app
