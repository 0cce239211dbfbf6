/*
 * Drives the touch bar through a real strip widget: the fixture builds the bar with callbacks that
 * only count or read a flag, puts it into the strip, and the tests click the buttons the strip
 * shows. Items are made on demand from their identifiers, with the bar object acting as the
 * delegate, so the tests check both the made items and the accessors that hand out the same
 * buttons. Shop clicks end in a URL catcher, which lets the addresses be compared with the
 * configured ones.
 */
#include "TouchBar/MainTouchBar.h"
#include "TouchBar/TouchBarItem.h"
#include "TouchBar/TouchBarStrip.h"

#include "Qt/QtTestApp.h"
#include "Qt/UrlCatcher.h"

#include <QTest>

#include <gtest/gtest.h>

namespace Ids = MainTouchBarIdentifiers;

namespace {
// Member order matters here: the application comes first because widgets need one, addresses
// precedes touchBar, which is constructed from it, and strip comes last so that it is destroyed
// before the touchBar that supplies its items.
class MainTouchBarTest : public ::testing::Test {
protected:
    MainTouchBarTest()
        : addresses(WebAddresses::fromBuildSettings(std::nullopt)),
          touchBar(addresses,
                   {[this] { return startShown; }, [this] { ++duplicates; }, [this] { ++helps; }}) {
        // Wide enough for the four main items at once; the tests that count them, and the
        // narrowing test, start from this width.
        strip.resize(900, TouchBarStrip::stripHeight);
        strip.setTouchBar(touchBar.makeTouchBar());
        strip.show();
    }

    static QStringList identifiers(const std::vector<TouchBarItem*>& items) {
        QStringList list;
        for (auto* item : items)
            list << item->identifier();
        return list;
    }

    // The text a user sees on an item: the button's text for a custom item, the collapsed label
    // for a pop-over, and an empty string for any other kind, which would then show up as a
    // mismatch in the compared list.
    static QString title(TouchBarItem* item) {
        if (auto* custom = qobject_cast<CustomTouchBarItem*>(item))
            return custom->button()->text();
        if (auto* popover = qobject_cast<PopoverTouchBarItem*>(item))
            return popover->collapsedRepresentationLabel();
        return {};
    }

    static QStringList titles(const std::vector<TouchBarItem*>& items) {
        QStringList list;
        for (auto* item : items)
            list << title(item);
        return list;
    }

    // Opens a series by clicking its collapsed button, found among the items the strip shows now,
    // so the main bar must be showing. A failed assertion leaves only this helper, which is why
    // the caller checks for an open pop-over itself.
    void openGroup(const std::string& tag) {
        auto* group = qobject_cast<PopoverTouchBarItem*>(
            strip.shownItem(Ids::buyIdentifier(QString::fromStdString(tag))));
        ASSERT_NE(group, nullptr);
        QTest::mouseClick(group->collapsedButton(), Qt::LeftButton);
    }

    QApplication& application = qtTestApp();
    WebAddresses addresses;
    // Answers the bar's question whether the start button is shown; false until a test sets it.
    bool startShown = false;
    int duplicates = 0;
    int helps = 0;
    MainTouchBar touchBar;
    TouchBarStrip strip;
};
} // namespace

TEST_F(MainTouchBarTest, MainBarShowsDuplicateHelpAndTheTwoSeries) {
    auto* bar = strip.touchBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->customizationIdentifier(), "com.Ulvane.Tessaro.Touchbar");
    const auto items = strip.shownItems();
    EXPECT_EQ(titles(items), (QStringList{"Duplicate", "Help", "Thunderbolt3 Series", "Thunderbolt Series"}));
    // Only the two buttons have fixed identifiers to compare in full. The series identifiers are
    // built from tags, so the loop below checks just their common prefix.
    EXPECT_EQ(identifiers(items).mid(0, 2), (QStringList{"com.Ulvane.Tessaro.TouchBaItem.CopyBtn",
                                                         "com.Ulvane.Tessaro.TouchBaItem.HelpBtn"}));
    for (const auto& identifier : identifiers(items))
        EXPECT_TRUE(identifier.startsWith("com.Ulvane.Tessaro.TouchBaItem.")) << identifier.toStdString();
    EXPECT_EQ(items[0]->visibilityPriority(), TouchBarPriority::high);
    EXPECT_EQ(items[1]->visibilityPriority(), TouchBarPriority::high);
    // The accessor must return the very button in the strip, not a second one, since the other
    // tests click through these accessors.
    EXPECT_EQ(touchBar.theBarBtn_Copy(), qobject_cast<CustomTouchBarItem*>(items[0])->button());
    EXPECT_EQ(touchBar.theBarBtn_Help(), qobject_cast<CustomTouchBarItem*>(items[1])->button());
    EXPECT_FALSE(touchBar.theBarBtn_Help()->icon().availableSizes().isEmpty()) << "icon resource loaded";
    EXPECT_EQ(touchBar.theBarBtn_Help()->layoutDirection(), Qt::RightToLeft)
        << "icon to the right of the title";
    EXPECT_EQ(strip.height(), TouchBarStrip::stripHeight);
}

// Near misses must not match: an empty string, the prefix spelled TouchBarItem instead of
// TouchBaItem, an unknown suffix, a suffix differing only in case, and the bar's own customization
// identifier.
TEST_F(MainTouchBarTest, IdentifiersOutsideTheTableMakeNoItem) {
    TouchBar bar;
    for (const char* identifier :
         {"", "com.Ulvane.Tessaro.TouchBarItem.CopyBtn", "com.Ulvane.Tessaro.TouchBaItem.BuyBtn",
          "com.Ulvane.Tessaro.TouchBaItem.copybtn", "com.Ulvane.Tessaro.Touchbar"})
        EXPECT_EQ(touchBar.touchBarMakeItemForIdentifier(bar, identifier), nullptr) << identifier;
}

TEST_F(MainTouchBarTest, CopyButtonDuplicatesOnlyWhileStartIsShown) {
    QTest::mouseClick(touchBar.theBarBtn_Copy(), Qt::LeftButton);
    EXPECT_EQ(duplicates, 0);
    // The flag is changed on a bar that already exists, so the second click counts only if the
    // callback is asked at click time and not when the button is made.
    startShown = true;
    QTest::mouseClick(touchBar.theBarBtn_Copy(), Qt::LeftButton);
    EXPECT_EQ(duplicates, 1);
    QTest::mouseClick(touchBar.theBarBtn_Help(), Qt::LeftButton);
    EXPECT_EQ(helps, 1);
}

TEST_F(MainTouchBarTest, SeriesPopoversHoldTheConfiguredShops) {
    UrlCatcher browser;
    struct Group {
        std::string tag;
        std::vector<ShopPage> shops;
        // Position of the series' first shop in the numbering shopButton uses, which runs on
        // across both series: with 3 here, shop i = 1 of the second series is button 4.
        std::size_t firstIndex;
    };
    const Group groups[] = {{addresses.thunderbolt3GroupTag, addresses.thunderbolt3Shops, 0},
                            {addresses.thunderboltGroupTag, addresses.thunderboltShops, 3}};
    for (const auto& group : groups) {
        openGroup(group.tag);
        ASSERT_TRUE(strip.isPopoverOpen());
        EXPECT_TRUE(strip.closeButton()->isVisible());
        const auto items = strip.shownItems();
        ASSERT_EQ(items.size(), group.shops.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& shop = group.shops[i];
            auto* button = qobject_cast<CustomTouchBarItem*>(items[i])->button();
            EXPECT_EQ(items[i]->identifier(), Ids::buyIdentifier(QString::fromStdString(shop.tag)));
            EXPECT_EQ(button->text().toStdString(), shop.title);
            EXPECT_FALSE(button->icon().availableSizes().isEmpty()) << shop.icon;
            EXPECT_EQ(items[i]->visibilityPriority(), TouchBarPriority::normal);
            EXPECT_EQ(touchBar.shopButton(group.firstIndex + i), button);
            QTest::mouseClick(button, Qt::LeftButton);
            // Checked before last() is read, which needs a non-empty list. The newest entry
            // belongs to the click just made.
            ASSERT_FALSE(browser.openedUrls().isEmpty());
            EXPECT_EQ(browser.openedUrls().last().toString().toStdString(), shop.address);
        }
        // Closing brings back the main bar with its four items, which the next round needs to find
        // its own series button.
        QTest::mouseClick(strip.closeButton(), Qt::LeftButton);
        EXPECT_FALSE(strip.isPopoverOpen());
        EXPECT_EQ(strip.shownItems().size(), 4u);
    }
    // One opened address per shop over both series; a click that opened two pages would push the
    // total past 5.
    EXPECT_EQ(browser.openedUrls().size(), 5);
}

TEST_F(MainTouchBarTest, WhereToBuyHoldsBothSeries) {
    TouchBar bar;
    // Where to Buy is not among the main bar's items, so it is requested from the delegate
    // directly.
    auto item = touchBar.touchBarMakeItemForIdentifier(bar, Ids::whereToBuy);
    auto* popover = qobject_cast<PopoverTouchBarItem*>(item.get());
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->collapsedRepresentationLabel(), "Where to Buy");
    EXPECT_TRUE(popover->showsCloseButton());
    const QStringList groups{Ids::buyIdentifier(QString::fromStdString(addresses.thunderbolt3GroupTag)),
                             Ids::buyIdentifier(QString::fromStdString(addresses.thunderboltGroupTag))};
    ASSERT_NE(popover->popoverTouchBar(), nullptr);
    // A tap and a press-and-hold lead to the same bar object, not to two equal ones.
    EXPECT_EQ(popover->popoverTouchBar(), popover->pressAndHoldTouchBar());
    EXPECT_EQ(popover->popoverTouchBar()->defaultItemIdentifiers(), groups);
    EXPECT_EQ(popover->popoverTouchBar()->customizationRequiredItemIdentifiers(), groups);
    EXPECT_EQ(popover->popoverTouchBar()->customizationIdentifier(), "com.Ulvane.Tessaro.Touchbar");

    // Nested pop-overs: Where to Buy, then a series, then back out one level at a time.
    TouchBarStrip nested;
    auto whereBar = std::make_shared<TouchBar>();
    // The delegate and the identifiers are set before the strip receives the bar, so it has what
    // it needs to create the items.
    whereBar->setDelegate(&touchBar);
    whereBar->setDefaultItemIdentifiers({Ids::whereToBuy});
    nested.setTouchBar(whereBar);
    QTest::mouseClick(qobject_cast<PopoverTouchBarItem*>(nested.shownItems()[0])->collapsedButton(),
                      Qt::LeftButton);
    EXPECT_EQ(titles(nested.shownItems()), (QStringList{"Thunderbolt3 Series", "Thunderbolt Series"}));
    // The shown items are fetched again after the first click because the strip now holds the
    // series; index 1 is Thunderbolt Series.
    QTest::mouseClick(qobject_cast<PopoverTouchBarItem*>(nested.shownItems()[1])->collapsedButton(),
                      Qt::LeftButton);
    EXPECT_EQ(nested.shownItems().size(), addresses.thunderboltShops.size());
    // Two levels are open, so it takes two calls: the first returns to the series list, the second
    // to Where to Buy.
    nested.closePopover();
    nested.closePopover();
    EXPECT_EQ(titles(nested.shownItems()), QStringList{"Where to Buy"});
}

TEST_F(MainTouchBarTest, NarrowStripDropsLowPriorityItemsFirst) {
    const auto visibleTitles = [&] {
        QStringList shown;
        for (auto* item : strip.shownItems()) {
            // Items without room stay in shownItems() with their view hidden, so the hidden flag
            // tells which ones really appear.
            if (!item->view()->isHidden())
                shown << title(item);
        }
        return shown;
    };
    EXPECT_EQ(visibleTitles().size(), 4);
    const int wide = strip.width();
    // Room for the two high-priority buttons at their preferred widths plus 40 pixels, which is
    // too little for a series button as well.
    strip.resize(touchBar.theBarBtn_Copy()->sizeHint().width() +
                     touchBar.theBarBtn_Help()->sizeHint().width() + 40,
                 TouchBarStrip::stripHeight);
    EXPECT_EQ(visibleTitles(), (QStringList{"Duplicate", "Help"}));
    // Hiding for lack of room is not final: the same items return once the width does.
    strip.resize(wide, TouchBarStrip::stripHeight);
    EXPECT_EQ(visibleTitles().size(), 4);
}
