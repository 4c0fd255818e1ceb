/*
 * Builds two pieces of widget layout that views share, with Qt's parent links deciding who deletes
 * them.
 */
#include "app/views/ViewParts.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavrin::app::ViewParts {

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

QVBoxLayout* scrollingPage(QWidget* owner) {
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(14);
    // The content has no parent until this call hands it to the scroll area. Its layout has to be
    // set by then, since Qt does not show a content widget that gets its layout later.
    scroll->setWidget(content);
    return layout;
}

}  // namespace tavrin::app::ViewParts
