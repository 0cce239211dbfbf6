/*
 * Shows a touch bar as one row of widgets, with pop-overs kept as a stack. The first entry of
 * levels_ is the bar itself and each later one an open pop-over; a level owns its items, and only
 * the last level is on show. pushLevel makes the items and connects them, showTopLevel rebuilds
 * the row from the last level, and fitToWidth hides what has no room. Any change to levels_ must
 * be followed by showTopLevel.
 */
#include "TouchBarStrip.h"

#include "TouchBar/TouchBar.h"
#include "TouchBar/TouchBarItem.h"

#include <algorithm>

#include <QPalette>

TouchBarStrip::TouchBarStrip(QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)), closeButton_(new QPushButton(QStringLiteral("\u2715"))) {
    setObjectName(QStringLiteral("TouchBarStrip"));
    setFixedHeight(stripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(0x26, 0x26, 0x26));
    setPalette(dark);
    // Without this the layout would force its own minimum size on the strip, and the row could not
    // become narrower than its buttons.
    row_->setSizeConstraint(QLayout::SetNoConstraint);
    row_->setContentsMargins(4, 2, 4, 2);
    row_->setSpacing(4);
    closeButton_->setObjectName(QStringLiteral("TouchBarCloseButton"));
    closeButton_->setFocusPolicy(Qt::NoFocus);
    closeButton_->setFixedWidth(stripHeight);
    closeButton_->hide();
    connect(closeButton_, &QPushButton::clicked, this, [this] { closePopover(); });
    // The close button stays at index 0 and the stretch stays last; showTopLevel inserts the items
    // between them, which keeps them to the left.
    row_->addWidget(closeButton_);
    row_->addStretch(1);
}

TouchBarStrip::~TouchBarStrip() = default;

void TouchBarStrip::setTouchBar(std::shared_ptr<TouchBar> touchBar) {
    // Destroying the levels destroys their items, and these delete their widgets, so nothing of
    // the old bar remains in the row. A null bar leaves the strip empty.
    levels_.clear();
    if (touchBar)
        pushLevel(std::move(touchBar), false);
    showTopLevel();
}

TouchBar* TouchBarStrip::touchBar() const {
    return levels_.empty() ? nullptr : levels_.front().bar.get();
}

std::vector<TouchBarItem*> TouchBarStrip::shownItems() const {
    std::vector<TouchBarItem*> items;
    if (!levels_.empty()) {
        for (const auto& item : levels_.back().items)
            items.push_back(item.get());
    }
    return items;
}

TouchBarItem* TouchBarStrip::shownItem(const QString& identifier) const {
    for (auto* item : shownItems()) {
        if (item->identifier() == identifier)
            return item;
    }
    return nullptr;
}

void TouchBarStrip::closePopover() {
    if (!isPopoverOpen())
        return;
    levels_.pop_back();
    showTopLevel();
}

void TouchBarStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitToWidth();
}

// The level that holds the pressed item stays below the new one, so closing the pop-over shows the
// same items again without asking the delegate.
void TouchBarStrip::openPopover(PopoverTouchBarItem* item) {
    if (auto bar = item->sharedPopoverTouchBar()) {
        pushLevel(std::move(bar), item->showsCloseButton());
        showTopLevel();
    }
}

void TouchBarStrip::pushLevel(std::shared_ptr<TouchBar> bar, bool showsCloseButton) {
    Level level;
    // The items must be made before the bar is moved into the level, which leaves the local
    // pointer null.
    level.items = bar->makeItems();
    level.bar = std::move(bar);
    level.showsCloseButton = showsCloseButton;
    for (const auto& item : level.items) {
        // An item of a covered level may also change; fitToWidth then touches only the level on
        // show, and the covered item's state is read when its level returns.
        connect(item.get(), &TouchBarItem::hiddenChanged, this, [this] { fitToWidth(); });
        if (auto* popover = qobject_cast<PopoverTouchBarItem*>(item.get())) {
            connect(popover, &PopoverTouchBarItem::showPopoverRequested, this,
                    [this](PopoverTouchBarItem* requested) { openPopover(requested); });
        }
    }
    levels_.push_back(std::move(level));
}

void TouchBarStrip::showTopLevel() {
    // Take every item's widget out of the row, then put back those of the innermost level.
    for (const auto& level : levels_) {
        for (const auto& item : level.items) {
            if (auto* view = item->view()) {
                row_->removeWidget(view);
                view->hide();
            }
        }
    }
    closeButton_->setVisible(!levels_.empty() && levels_.back().showsCloseButton);
    if (levels_.empty())
        return;
    int position = 1; // after the close button
    for (const auto& item : levels_.back().items) {
        if (auto* view = item->view()) {
            // setParent hides a widget, so its visibility has to be set again afterwards.
            view->setParent(this);
            view->setFixedHeight(stripHeight - 4);
            row_->insertWidget(position++, view);
            view->setVisible(!item->isHidden());
        }
    }
    fitToWidth();
}

void TouchBarStrip::fitToWidth() {
    if (levels_.empty())
        return;
    std::vector<TouchBarItem*> items = shownItems();
    // Starts from every item that is not hidden by its own state, so that items dropped at a
    // smaller width come back when the strip grows.
    for (auto* item : items) {
        if (item->view())
            item->view()->setVisible(!item->isHidden());
    }
    // Asks isHidden() rather than isVisible(), which would be false for every button while the
    // strip itself is not yet on screen. Three 80 pixel buttons without a close button need 8 + 3
    // * 84 = 260; at a width of 200 one goes and 176 fits.
    const auto needed = [&] {
        int total = row_->contentsMargins().left() + row_->contentsMargins().right();
        if (!closeButton_->isHidden())
            total += closeButton_->width() + row_->spacing();
        for (auto* item : items) {
            if (item->view() && !item->view()->isHidden())
                total += item->view()->sizeHint().width() + row_->spacing();
        }
        return total;
    };
    // Lowest priority gives way first; among equals the later item goes first.
    std::vector<TouchBarItem*> byPriority(items.rbegin(), items.rend());
    // The list starts reversed and the sort is stable, which keeps later items ahead among equals.
    // For the main bar (1000, 1000, 0, 0) the second group goes first, then the first group, Help
    // and Duplicate.
    std::stable_sort(byPriority.begin(), byPriority.end(), [](const TouchBarItem* a, const TouchBarItem* b) {
        return a->visibilityPriority() < b->visibilityPriority();
    });
    for (auto* item : byPriority) {
        if (needed() <= width())
            break;
        if (item->view())
            item->view()->hide();
    }
    // Place the row at once rather than on the next turn of the event loop, so that the strip is right
    // whenever it is drawn or grabbed.
    row_->activate();
}
