#pragma once
// The user default "pageWidth": the width of page thumbnails in points, 280 when absent, kept
// in QSettings. Every view that reads it follows a change at once through `changed`.
#include <QObject>

namespace tavrin::app {

class PageWidth : public QObject {
    Q_OBJECT
public:
    static PageWidth& shared();
    double value() const;
    void set(double width);

    static constexpr double small = 280, medium = 440, large = 640;
    static constexpr const char* key = "pageWidth";

signals:
    void changed(double width);
};

}  // namespace tavrin::app
