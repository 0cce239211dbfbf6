/*
 * Finds message boxes among a window's child widgets, waits for one by running the event loop,
 * presses its buttons and reads its text. Calls belong on the GUI thread.
 */
#include "AlertFinder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>

QMessageBox* findOpenAlert(QWidget* window) {
    for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

QMessageBox* waitForAlert(QWidget* window) {
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (QMessageBox* box = findOpenAlert(window))
            return box;
        // Handles events for up to 10 ms a turn; without this the alert could not open during the
        // wait.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return nullptr;
}

bool pressAlertButton(QMessageBox* box, const QString& title) {
    for (QAbstractButton* button : box->buttons()) {
        // The match is exact, including any & that marks a shortcut key.
        if (button->text() == title) {
            button->click();
            QApplication::processEvents();
            return true;
        }
    }
    return false;
}

QString alertText(const QMessageBox* box) {
    const QString unbroken = box->accessibleDescription();
    return unbroken.isEmpty() ? box->informativeText() : unbroken;
}
