/*
 * Hands out page images from a bounded in-memory cache and renders the missing ones in the
 * background. request answers at once, either with the image or with a null one; a render it has
 * started ends in `rendered` with the key, whether it worked or not. The key carries the ink
 * file's identity, so a changed page simply misses the old entry and nothing has to be
 * invalidated.
 */
#include "app/views/ThumbnailCache.h"

#include "app/views/Background.h"
#include "core/notes/NoteService.h"

#include <filesystem>
#include <system_error>

namespace tavrin::app {

namespace {

// The ink file's identity: its path, size and change time. Cheaper than hashing the ink and
// changed by every write of the file (syncs replace ink files whole).
QString inkIdentity(const NotebookPage& page) {
    if (!page.file) return QStringLiteral("blank");
    std::error_code error;
    const auto size = std::filesystem::file_size(*page.file, error);
    const auto time = std::filesystem::last_write_time(*page.file, error);
    return QString::fromStdString(page.file->string()) + QLatin1Char(':') + QString::number(error ? 0 : size) +
           QLatin1Char(':') + QString::number(error ? 0 : time.time_since_epoch().count());
}

}  // namespace

QThreadPool& viewPool() {
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;  // lives for the whole run; work may outlast windows
        created->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return created;
    }();
    return *pool;
}

ThumbnailCache::ThumbnailCache(qint64 capacityBytes, QObject* parent) : QObject(parent) {
    setCapacity(capacityBytes);
}

ThumbnailCache& ThumbnailCache::shared() {
    static ThumbnailCache* cache = new ThumbnailCache;
    return *cache;
}

void ThumbnailCache::setCapacity(qint64 bytes) {
    // Costs are counted in KiB so that large capacities fit an int; the floor of 1 keeps a tiny
    // capacity from becoming zero.
    images_.setMaxCost(int(std::max<qint64>(bytes / 1024, 1)));
}

QString ThumbnailCache::key(const std::string& notebook, const NotebookPage& page, double scale, int shownWidth) {
    return QString::fromStdString(notebook) + QLatin1Char('#') + QString::number(page.number) + QLatin1Char('|') +
           inkIdentity(page) + QLatin1Char('@') + QString::number(scale, 'g', 10) + QLatin1Char('/') +
           QString::number(shownWidth);
}

QImage ThumbnailCache::request(const std::shared_ptr<NoteService>& service, const std::string& notebook,
                               const NotebookPage& page, double scale, int shownWidth) {
    const QString name = key(notebook, page, scale, shownWidth);
    if (const QImage* image = images_.object(name)) return *image;
    // A key already being rendered is not started twice. A failed key is not tried again, but a
    // changed ink file gives a new key and so a new attempt.
    if (!service || pending_.contains(name) || failed_.contains(name)) return {};
    pending_.insert(name);
    ++renders_;
    inBackground<QImage>(
        this,
        [service, notebook, number = page.number, scale, shownWidth] {
            const std::string png = service->pageImage(notebook, number, scale);
            QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG");
            // A shownWidth of 0 keeps the rendered width.
            if (!image.isNull() && shownWidth > 0 && image.width() != shownWidth)
                image = image.scaledToWidth(shownWidth, Qt::SmoothTransformation);
            return image;
        },
        [this, name](QImage image) {
            // The sets and the cache are settled before `rendered` goes out, so a handler may call
            // request again at once.
            pending_.remove(name);
            if (image.isNull()) {
                failed_.insert(name);
            } else {
                // In KiB like the capacity: 280 by 396 pixels of 4 bytes are 443520 bytes, cost
                // 433; anything under 1 KiB counts as 1.
                const int cost = int(std::max<qint64>(image.sizeInBytes() / 1024, 1));
                images_.insert(name, new QImage(std::move(image)), cost);
            }
            emit rendered(name);
        });
    return {};
}

}  // namespace tavrin::app
