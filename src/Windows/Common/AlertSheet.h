#pragma once

#include <functional>
#include <vector>

#include <QString>

class QMessageBox;
class QWidget;

// A modal alert attached to a window (window-modal, opened without blocking). Each button has its own
// completion handler, run after the box has closed. The first button is the default one; with two or
// more the last one also answers the Escape key.
class AlertSheet {
public:
    struct Button {
        QString title;
        std::function<void()> action; // may be empty: the button only closes the box
    };

    static QMessageBox* open(QWidget* window, const QString& title, const QString& text,
                             std::vector<Button> buttons);
    // The common case: one "OK" button with no completion action.
    static QMessageBox* openOK(QWidget* window, const QString& title, const QString& text);
};
