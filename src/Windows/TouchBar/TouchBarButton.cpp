/*
 * Keeps a button's title, enabled and hidden state apart from any widget. A setter stores the new
 * value before emitting changed(), so listeners read the new state, and setting an equal value
 * emits nothing.
 */
#include "TouchBarButton.h"

TouchBarButton::TouchBarButton(QString identifier, QString title, QObject* parent)
    : QObject(parent), identifier_(std::move(identifier)), title_(std::move(title)) {}

void TouchBarButton::setTitle(const QString& title) {
    if (title == title_)
        return;
    title_ = title;
    emit changed();
}

void TouchBarButton::setEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    emit changed();
}

void TouchBarButton::setHidden(bool hidden) {
    if (hidden == hidden_)
        return;
    hidden_ = hidden;
    emit changed();
}

void TouchBarButton::press() {
    if (enabled_ && !hidden_)
        emit triggered();
}
