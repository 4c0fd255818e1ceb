#pragma once
// Page images rendered off the GUI thread and kept per page, ink and scale: a page whose ink
// file changed gets a new key, so a stale image is never shown. The cache holds at most
// `capacity` bytes of decoded images and evicts the least recently used past it; a page that
// failed to render is remembered as failed for its key and not rendered again.
#include "core/library/Notebook.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

namespace tavrin {
class NoteService;
}

namespace tavrin::app {

class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailCache(qint64 capacityBytes = 256ll << 20, QObject* parent = nullptr);
    // The one cache of the application's views.
    static ThumbnailCache& shared();

    // `shownWidth`: the device pixels the image is drawn at (0: as rendered).
    static QString key(const std::string& notebook, const NotebookPage& page, double scale, int shownWidth = 0);
    // The image when it is cached; otherwise starts one render (unless one runs or the key
    // failed before) and gives a null image. `rendered` follows when the render ends. The
    // render is scaled to `shownWidth` off the GUI thread too, so drawing it never scales.
    QImage request(const std::shared_ptr<NoteService>& service, const std::string& notebook, const NotebookPage& page,
                   double scale, int shownWidth = 0);
    bool failed(const QString& key) const { return failed_.contains(key); }
    bool pending(const QString& key) const { return pending_.contains(key); }

    void setCapacity(qint64 bytes);
    qint64 capacity() const { return qint64(images_.maxCost()) * 1024; }
    qint64 bytesHeld() const { return qint64(images_.totalCost()) * 1024; }
    int renders() const { return renders_; }

signals:
    // A render for `key` ended, with an image or failed.
    void rendered(const QString& key);

private:
    QCache<QString, QImage> images_;  // cost in KiB
    QSet<QString> pending_;
    QSet<QString> failed_;
    int renders_ = 0;
};

}  // namespace tavrin::app
