#pragma once
// Work off the GUI thread with its result applied on it: `work` runs on the views' thread pool,
// `apply` runs afterwards on the thread of `receiver`, unless the receiver is gone by then (the
// work itself is never cancelled). A throwing `work` gives `fallback`.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <memory>

namespace tavrin::app {

// The pool the views read, search and render on.
QThreadPool& viewPool();

template <class T>
void inBackground(QObject* receiver, std::function<T()> work, std::function<void(T)> apply, T fallback = T{}) {
    QPointer<QObject> target(receiver);
    viewPool().start([target, work = std::move(work), apply = std::move(apply), fallback = std::move(fallback)] {
        auto result = std::make_shared<T>(fallback);
        try {
            *result = work();
        } catch (...) {
        }
        if (!target) return;
        QMetaObject::invokeMethod(
            target.data(),
            [target, apply, result] {
                if (target) apply(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace tavrin::app
