#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// The alert box open on a window (visible, attached to it), or null.
QMessageBox* findOpenAlert(QWidget* window);
// Waits until an alert is open on the window, with a deadline; null when none opened.
QMessageBox* waitForAlert(QWidget* window);
// Presses the alert's button with this title and lets the box close; false when it has no such button.
bool pressAlertButton(QMessageBox* box, const QString& title);
// The alert's text as the program gave it, before a line wider than the screen was broken at spaces.
QString alertText(const QMessageBox* box);
