#include "QtMainQueue.h"

#include <QThread>
#include <QTimer>

QtMainQueue::QtMainQueue(QObject* context) : context_(context) {
    moveToThread(context->thread());
}

void QtMainQueue::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(task));
    }
    // Invoked by name: Qt makes the whole event itself, so no memory of ours crosses in it.
    QMetaObject::invokeMethod(this, "runNext", Qt::QueuedConnection);
}

void QtMainQueue::runNext() {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty())
            return;
        task = std::move(waiting_.front());
        waiting_.pop_front();
    }
    task();
}

void QtMainQueue::postDelayed(std::chrono::milliseconds delay, Task task) {
    // QTimer::singleShot must be started from a thread with an event loop; hop to the main thread first.
    post([this, delay, task = std::move(task)]() mutable {
        QTimer::singleShot(delay, context_, std::move(task));
    });
}
