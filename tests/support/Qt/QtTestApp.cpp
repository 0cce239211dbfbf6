#include "QtTestApp.h"

#include <thread>

#include <QApplication>
#include <QElapsedTimer>

QApplication& qtTestApp() {
    static int argc = 1;
    static char name[] = "ulvane-tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals may already be gone, and destroying it then crashes.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

bool processEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    qtTestApp();
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= timeout.count())
            return false;
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
