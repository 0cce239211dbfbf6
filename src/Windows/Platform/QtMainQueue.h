#pragma once

#include "EventCenter/MainQueue.h"

#include <QObject>

// The main queue of the program: calls are queued on the Qt event loop of the object's thread.
class QtMainQueue : public MainQueue {
public:
    explicit QtMainQueue(QObject* context);

    void post(Task task) override;
    void postDelayed(std::chrono::milliseconds delay, Task task) override;

private:
    QObject* context_;
};
