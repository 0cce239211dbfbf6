/*
 * Checks what the enclosure popup lists after an update and which changes of it post an event. The
 * fixture gives one EventCenter to both the recorder and the panel, so a post under the watched
 * name lands in recorder.posted. Tests fill the popup through updateTBDevPopUp, with device
 * records or plain names, then read the label, the items and the posts.
 */
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "EventRecorder.h"
#include "Qt/QtTestApp.h"
#include "Resources/WindowResources.h"
#include "ThunderboltDevice/DVSThunderboltInfo.h"

namespace {

std::shared_ptr<DVSThunderboltInfo> enclosure(std::optional<std::string> name) {
    auto record = std::make_shared<DVSThunderboltInfo>();
    record->setModuleName(std::move(name));
    return record;
}

class TBDeviceViewControllerTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order: the application has to exist before the
    // panel's widgets, and center before the recorder and the panel that are built on it.
    QApplication& app = qtTestApp();
    TBDeviceViewControllerTest() {
        qtTestApp();
        WindowResources::ensureLoaded();
    }
    EventCenter center;
    EventRecorder recorder{center, {"SelectTBDeviceFormTBDevView"}};
    TBDeviceViewController panel{center};
};

} // namespace

TEST_F(TBDeviceViewControllerTest, StartsWithThePlaceholderOnly) {
    EXPECT_EQ(panel.tbDeviceLabel()->text(), "Ulvane Storage Device :");
    ASSERT_EQ(panel.tbDevicePopup()->count(), 1);
    EXPECT_EQ(panel.tbDevicePopup()->itemText(0), "Select an Ulvane Storage Device");
    EXPECT_EQ(panel.size(), QSize(300, 70));
}

TEST_F(TBDeviceViewControllerTest, ListsEnclosuresInOrderWithIconsAndCount) {
    // Two enclosures of the same model stay two items with equal titles.
    panel.updateTBDevPopUp(
        {enclosure("TS4 Pro"), enclosure("TS4 Pro"), enclosure("TS2 Mini"), enclosure(std::nullopt)});
    QComboBox* popup = panel.tbDevicePopup();
    // Four enclosures plus the placeholder at index 0 make five items, while the label counts the
    // enclosures alone.
    ASSERT_EQ(popup->count(), 5);
    EXPECT_EQ(panel.tbDeviceLabel()->text(), "Ulvane Storage Device (4) :");
    EXPECT_EQ(popup->itemText(4), "") << "an enclosure without a model name";
    EXPECT_EQ(popup->itemText(0), "Select an Ulvane Storage Device");
    EXPECT_TRUE(popup->itemIcon(0).isNull());
    for (int i = 1; i < 5; ++i)
        EXPECT_FALSE(popup->itemIcon(i).isNull()) << i;
    EXPECT_EQ(popup->itemText(1), "TS4 Pro");
    EXPECT_EQ(popup->itemText(2), "TS4 Pro");
    EXPECT_EQ(popup->itemText(3), "TS2 Mini");
    EXPECT_EQ(popup->currentIndex(), 0);
    EXPECT_TRUE(recorder.posted.empty()) << "a rebuild is not a pick";

    // The vector type is spelled out because bare braces would not say whether names or records
    // are meant.
    panel.updateTBDevPopUp(std::vector<std::string>{});
    EXPECT_EQ(popup->count(), 1);
    EXPECT_EQ(panel.tbDeviceLabel()->text(), "Ulvane Storage Device :");
}

TEST_F(TBDeviceViewControllerTest, EveryPickPostsIncludingThePlaceholder) {
    panel.updateTBDevPopUp(std::vector<std::string>{"TS4 Pro", "TS4 Pro"});
    panel.show();
    QComboBox* popup = panel.tbDevicePopup();
    // Both names are equal, so the step from index 1 to 2 leaves the text unchanged; the post has
    // to follow the index. Home then returns to the placeholder and makes the third post.
    QTest::keyClick(popup, Qt::Key_Down);
    EXPECT_EQ(popup->currentIndex(), 1);
    QTest::keyClick(popup, Qt::Key_Down);
    EXPECT_EQ(popup->currentIndex(), 2);
    QTest::keyClick(popup, Qt::Key_Home);
    EXPECT_EQ(popup->currentIndex(), 0);
    EXPECT_EQ(recorder.posted.size(), 3u);
    EXPECT_EQ(recorder.posted.front(), "SelectTBDeviceFormTBDevView");
}
