#include "WidgetTestApp.h"

#include <QApplication>

QApplication& widgetTestApp() {
    static int argc = 1;
    static char name[] = "ulvane_windows_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down among the other static destructors at exit crashes.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
