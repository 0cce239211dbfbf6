#pragma once

#include <QApplication>

// The one application object of a widget test program, made on first use. It is never destroyed:
// at exit Qt's own globals may already be gone, and tearing the application down after them crashes.
inline QApplication& qtTestApplication() {
    static int argc = 1;
    static char name[] = "ulvane-windows-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}
