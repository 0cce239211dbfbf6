#include "QtMainQueue.h"

#include <QMetaObject>
#include <QTimer>

QtMainQueue::QtMainQueue(QObject* context) : context_(context) {}

void QtMainQueue::post(Task task) { QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection); }

void QtMainQueue::postDelayed(std::chrono::milliseconds delay, Task task) {
    // QTimer::singleShot must be started from a thread with an event loop; hop to the main thread first.
    QMetaObject::invokeMethod(
        context_, [this, delay, task = std::move(task)]() mutable { QTimer::singleShot(delay, context_, std::move(task)); },
        Qt::QueuedConnection);
}
