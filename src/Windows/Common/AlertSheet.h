#pragma once

#include <functional>
#include <vector>

#include <QString>

class QMessageBox;
class QWidget;

// A modal alert attached to a window (window-modal, opened without blocking). Each button has its own
// completion handler, run after the box has closed. The first button is the default one unless the
// question asks for the last; with two or more the last one also answers the Escape key. The box is wide
// enough for its title on the desktop's title bar and for the longest line of its text, as far as the
// screen allows.
class AlertSheet {
public:
    struct Button {
        QString title;
        std::function<void()> action; // may be empty: the button only closes the box
    };

    // Which button Enter presses.
    enum class DefaultButton { first, last };

    static QMessageBox* open(QWidget* window, const QString& title, const QString& text,
                             std::vector<Button> buttons, DefaultButton defaultButton = DefaultButton::first);
    // The common case: one "OK" button with no completion action.
    static QMessageBox* openOK(QWidget* window, const QString& title, const QString& text);
    // A question whose "OK" destroys data: "Cancel" is the default and the Escape button, so that a stray
    // Enter answers it safely; "OK" runs proceed.
    static QMessageBox* openDestructive(QWidget* window, const QString& title, const QString& text,
                                        std::function<void()> proceed);
};
