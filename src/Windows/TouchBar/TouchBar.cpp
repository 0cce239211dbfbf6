/*
 * Turns a bar's identifier list into items by asking its delegate for each; without a delegate the
 * result is empty.
 */
#include "TouchBar.h"

#include "TouchBar/TouchBarItem.h"

std::vector<std::unique_ptr<TouchBarItem>> TouchBar::makeItems() {
    std::vector<std::unique_ptr<TouchBarItem>> items;
    if (!delegate_)
        return items;
    for (const auto& identifier : defaultItemIdentifiers_) {
        if (auto item = delegate_->touchBarMakeItemForIdentifier(*this, identifier))
            items.push_back(std::move(item));
    }
    return items;
}
