/*
 * Builds the main window's touch bar and makes its items on request. makeTouchBar only lists
 * identifiers; when a bar's items are made, each identifier comes back through
 * touchBarMakeItemForIdentifier, which answers with a button or with a group. A group carries a
 * second bar with this same object as delegate, so its shop buttons are made when that bar is
 * opened, not before. The copy button mirrors the TouchBarButton given to followCopyButton, and
 * the two may arrive in either order. Items belong to whoever asked for them; the pointers kept
 * here are weak and turn null when a button goes.
 */
#include "MainTouchBar.h"

#include "Help/WebPages.h"
#include "Resources/WindowResources.h"
#include "TouchBar/TouchBarItem.h"

#include <QIcon>

namespace Ids = MainTouchBarIdentifiers;

QString MainTouchBarIdentifiers::buyIdentifier(const QString& tag) {
    return itemPrefix + QStringLiteral("Buy") + tag + QStringLiteral("Btn");
}

namespace {
QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// Keeps the order of the shops, which becomes the order of the buttons in the group's bar.
QStringList shopIdentifiers(const std::vector<ShopPage>& shops) {
    QStringList identifiers;
    for (const auto& shop : shops)
        identifiers << Ids::buyIdentifier(qt(shop.tag));
    return identifiers;
}
} // namespace

MainTouchBar::MainTouchBar(WebAddresses addresses, Actions actions, QObject* parent)
    : QObject(parent), addresses_(std::move(addresses)), actions_(std::move(actions)) {
    // Reads the member, since the parameter has been moved from. The joined order fixes the button
    // indices: with three Thunderbolt3 shops, index 3 is the first shop of the other series.
    shops_ = addresses_.thunderbolt3Shops;
    shops_.insert(shops_.end(), addresses_.thunderboltShops.begin(), addresses_.thunderboltShops.end());
    // Runs parallel to shops_: slot i stays null until the button of shop i is made.
    shopButtons_.resize(shops_.size());
    WindowResources::ensureLoaded();
}

std::shared_ptr<TouchBar> MainTouchBar::makeTouchBar() {
    auto bar = std::make_shared<TouchBar>();
    // The bar keeps a plain pointer to its delegate, so this object must outlive every use of the
    // bar.
    bar->setDelegate(this);
    bar->setCustomizationIdentifier(Ids::customization);
    bar->setDefaultItemIdentifiers({Ids::copyButton, Ids::helpButton,
                                    Ids::buyIdentifier(qt(addresses_.thunderbolt3GroupTag)),
                                    Ids::buyIdentifier(qt(addresses_.thunderboltGroupTag))});
    return bar;
}

// Makes a collapsed group whose one bar serves both a press and a press-and-hold. No shop button
// exists yet: the strip asks for them when it opens the bar.
std::unique_ptr<TouchBarItem> MainTouchBar::makeGroup(const QString& identifier, const QString& label,
                                                      QStringList itemIdentifiers) {
    auto item = std::make_unique<PopoverTouchBarItem>(identifier);
    item->setCollapsedRepresentationLabel(label);
    item->setShowsCloseButton(true);
    auto bar = std::make_shared<TouchBar>();
    bar->setDelegate(this);
    bar->setCustomizationIdentifier(Ids::customization);
    bar->setDefaultItemIdentifiers(itemIdentifiers);
    bar->setCustomizationRequiredItemIdentifiers(itemIdentifiers);
    item->setPopoverTouchBar(bar);
    item->setPressAndHoldTouchBar(bar);
    return item;
}

// Compares the identifier with the fixed buttons first, then the groups, then the shops. Each call
// makes a new item and points the stored button at it; an unknown identifier gives nullptr, which
// makeItems leaves out.
std::unique_ptr<TouchBarItem> MainTouchBar::touchBarMakeItemForIdentifier(TouchBar&,
                                                                          const QString& identifier) {
    if (identifier == Ids::helpButton) {
        auto item = std::make_unique<CustomTouchBarItem>(identifier, QStringLiteral("Help"),
                                                         QIcon(QStringLiteral(":/icon22@2x.png")), [this] {
                                                             // Calling an empty std::function throws, so an unset
                                                             // action has to be checked for.
                                                             if (actions_.help)
                                                                 actions_.help();
                                                         });
        item->setVisibilityPriority(TouchBarPriority::high);
        theBarBtn_Help_ = item->button();
        return item;
    }
    if (identifier == Ids::copyButton) {
        auto item =
            std::make_unique<CustomTouchBarItem>(identifier, QStringLiteral("Duplicate"), QIcon(), [this] {
                // With a followed state the click only presses it; its triggered() then leads to
                // BarBtnCopyAction. Calling that here as well would start the duplication twice.
                if (copyState_)
                    copyState_->press();
                else
                    BarBtnCopyAction();
            });
        item->setVisibilityPriority(TouchBarPriority::high);
        theBarBtn_Copy_ = item->button();
        // Both pointers must be set before applyCopyButtonState, which returns early while either
        // is null; the new button would otherwise keep its default title and state.
        copyItem_ = item.get();
        applyCopyButtonState();
        return item;
    }
    const auto thunderbolt3Group = Ids::buyIdentifier(qt(addresses_.thunderbolt3GroupTag));
    const auto thunderboltGroup = Ids::buyIdentifier(qt(addresses_.thunderboltGroupTag));
    // makeTouchBar does not list this identifier; a bar that does gets both series nested one
    // level deeper.
    if (identifier == Ids::whereToBuy)
        return makeGroup(identifier, QStringLiteral("Where to Buy"), {thunderbolt3Group, thunderboltGroup});
    if (identifier == thunderbolt3Group)
        return makeGroup(identifier, QStringLiteral("Thunderbolt3 Series"),
                         shopIdentifiers(addresses_.thunderbolt3Shops));
    if (identifier == thunderboltGroup)
        return makeGroup(identifier, QStringLiteral("Thunderbolt Series"),
                         shopIdentifiers(addresses_.thunderboltShops));
    // If two shops share a tag, the first one answers for both. The click captures the index,
    // which stays valid because shops_ is filled only in the constructor.
    for (std::size_t i = 0; i < shops_.size(); ++i) {
        if (identifier != Ids::buyIdentifier(qt(shops_[i].tag)))
            continue;
        auto item = std::make_unique<CustomTouchBarItem>(identifier, qt(shops_[i].title),
                                                         QIcon(QStringLiteral(":/") + qt(shops_[i].icon)),
                                                         [this, i] { openShopPage(i); });
        item->setVisibilityPriority(TouchBarPriority::normal);
        shopButtons_[i] = item->button();
        return item;
    }
    return nullptr;
}

void MainTouchBar::BarBtnCopyAction() {
    if (actions_.isStartButtonShown && actions_.isStartButtonShown() && actions_.doDuplicate)
        actions_.doDuplicate();
}

// Dropping the old connections first matters even when the same state is passed again: two
// connections to triggered() would run the copy action twice per press.
void MainTouchBar::followCopyButton(TouchBarButton& state) {
    if (copyState_)
        disconnect(copyState_, nullptr, this, nullptr);
    copyState_ = &state;
    connect(&state, &TouchBarButton::changed, this, [this] { applyCopyButtonState(); });
    connect(&state, &TouchBarButton::triggered, this, [this] { BarBtnCopyAction(); });
    applyCopyButtonState();
}

// Called from both sides, when the state changes and when the button is made, and does nothing
// until both exist. Hiding goes through the item, not the button, so that the strip hears
// hiddenChanged() and fits its row again.
void MainTouchBar::applyCopyButtonState() {
    if (!copyState_ || !copyItem_ || !theBarBtn_Copy_)
        return;
    theBarBtn_Copy_->setText(copyState_->title());
    theBarBtn_Copy_->setEnabled(copyState_->isEnabled());
    copyItem_->setHidden(copyState_->isHidden());
}

void MainTouchBar::openShopPage(std::size_t index) {
    if (index < shops_.size())
        WebPages::openAddress(shops_[index].address);
}

QPushButton* MainTouchBar::shopButton(std::size_t index) const {
    return index < shopButtons_.size() ? shopButtons_[index].data() : nullptr;
}
