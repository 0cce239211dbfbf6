#pragma once

#include "EventCenter/MainQueue.h"

#include <deque>
#include <mutex>

#include <QObject>

// The main queue of the program: calls run on the Qt event loop of the context's thread, each as its own
// event, in the order they were posted. The calls wait in a queue of our own under our own lock; Qt's event
// only says that one is waiting. So a call is handed from the poster to the main thread through a lock that
// ThreadSanitizer sees (Qt's own lock it cannot see when Qt is not built with it), and nothing of the call
// is written into Qt's event. Calls still waiting when the queue goes are dropped.
class QtMainQueue : public QObject, public MainQueue {
    Q_OBJECT
public:
    explicit QtMainQueue(QObject* context);

    void post(Task task) override;
    void postDelayed(std::chrono::milliseconds delay, Task task) override;

private slots:
    void runNext();

private:
    QObject* context_;
    std::mutex mutex_;
    std::deque<Task> waiting_;
};
