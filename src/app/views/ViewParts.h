#pragma once
// Small widgets that several views build alike.
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace tavrin::app::ViewParts {

// A wrapping caption in the placeholder colour, a little smaller than the text around it.
QLabel* captionLabel(const QString& text, QWidget* parent);

// Fills `owner` with a frameless scroll area whose content grows with the view and returns
// the content's column layout (page margins and spacing set).
QVBoxLayout* scrollingPage(QWidget* owner);

}  // namespace tavrin::app::ViewParts
