/*
 * Implements the items of a strip, each tied to one widget. Custom and pop-over items create their
 * button without a parent and register it with setView; a click then runs the given action or
 * emits showPopoverRequested for the strip to act on.
 */
#include "TouchBarItem.h"

#include "TouchBar/TouchBar.h"

TouchBarItem::TouchBarItem(QString identifier) : identifier_(std::move(identifier)) {}

// A strip adopts the widget as its child. If the strip was destroyed first, the QPointer is
// already null and this delete does nothing.
TouchBarItem::~TouchBarItem() {
    delete view_.data();
}

void TouchBarItem::setHidden(bool hidden) {
    if (hidden == hidden_)
        return;
    hidden_ = hidden;
    emit hiddenChanged();
}

void TouchBarItem::setView(QWidget* view) {
    view_ = view;
}

CustomTouchBarItem::CustomTouchBarItem(QString identifier, const QString& title, const QIcon& icon,
                                       std::function<void()> action)
    : TouchBarItem(std::move(identifier)), button_(new QPushButton(title)) {
    // The parameter of the same name was moved from above, so the stored identifier is read
    // through this->.
    button_->setObjectName(this->identifier());
    if (!icon.isNull()) {
        button_->setIcon(icon);
        // Right to left puts the icon after the title.
        button_->setLayoutDirection(Qt::RightToLeft);
    }
    button_->setFocusPolicy(Qt::NoFocus);
    if (action)
        connect(button_, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    setView(button_);
}

PopoverTouchBarItem::PopoverTouchBarItem(QString identifier)
    : TouchBarItem(std::move(identifier)), button_(new QPushButton) {
    button_->setObjectName(this->identifier());
    button_->setFocusPolicy(Qt::NoFocus);
    connect(button_, &QPushButton::clicked, this, [this] { emit showPopoverRequested(this); });
    setView(button_);
}

PopoverTouchBarItem::~PopoverTouchBarItem() = default;

QString PopoverTouchBarItem::collapsedRepresentationLabel() const {
    return button_ ? button_->text() : QString();
}

void PopoverTouchBarItem::setCollapsedRepresentationLabel(const QString& label) {
    if (button_)
        button_->setText(label);
}
