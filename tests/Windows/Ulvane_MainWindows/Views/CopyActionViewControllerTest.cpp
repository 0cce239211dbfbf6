/*
 * Tests the panel of start button, check boxes and format box alone, with no main window around
 * it. Each test first calls qtTestApp, because Qt widgets need a running application object, then
 * builds panels on a local EventCenter and reads the state they store. That state changes through
 * Duplicate or through real mouse clicks, and the last test also checks it at the moment the
 * events are posted.
 */
#include "Ulvane_MainWindows/Views/CopyActionViewController/CopyActionViewController.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "EventRecorder.h"
#include "Qt/QtTestApp.h"

namespace {
// The recorder's callback below tests for the first two names and takes any other for the erase
// event, so a name added here needs a branch of its own there.
const std::vector<std::string> kActionEvents = {"ClickStartBtnFormActionView", "ClickVerifyBtnFormActionView",
                                                "ClickEraseBtnFormActionView"};
}

TEST(CopyActionViewControllerTest, LoadsIdleWithTitlesAndFormats) {
    qtTestApp();
    EventCenter center;
    CopyActionViewController panel(center);
    EXPECT_EQ(panel.size(), QSize(605, 55));
    EXPECT_FALSE(panel.verifyFiles());
    EXPECT_FALSE(panel.isDuplicating());
    EXPECT_FALSE(panel.isErasing());
    // The stored format is not the box's text until a run starts: here it is "JHFS+", though the
    // box opens on "APFS".
    EXPECT_EQ(panel.formatTypeString(), "JHFS+");
    EXPECT_EQ(panel.StartBtn()->text(), "Start");
    EXPECT_EQ(panel.EraseDiskCheckBox()->text(), "Erase destination disk(s)");
    EXPECT_FALSE(panel.EraseDiskCheckBox()->isChecked());
    EXPECT_EQ(panel.VerrifyFileCheckBox()->text(), "Verify");
    EXPECT_FALSE(panel.VerrifyFileCheckBox()->isChecked());
    ASSERT_EQ(panel.FormatTypeComboBox()->count(), 2);
    EXPECT_EQ(panel.FormatTypeComboBox()->itemText(0), "APFS");
    EXPECT_EQ(panel.FormatTypeComboBox()->itemText(1), "HFS+");
}

TEST(CopyActionViewControllerTest, OldToolkitsOnlyOfferHFS) {
    qtTestApp();
    struct Case {
        std::optional<double> version;
        QString selected;
        bool enabled;
    };
    // The limit lies between 1504.9 and 1505.0: below it the box is fixed on HFS+ and disabled,
    // from it on APFS is preselected. No version at all counts as new enough.
    const Case cases[] = {{std::nullopt, "APFS", true},
                          {1504.9, "HFS+", false},
                          {1504.0, "HFS+", false},
                          {1505.0, "APFS", true},
                          {1561.0, "APFS", true}};
    for (const Case& c : cases) {
        EventCenter center;
        CopyActionViewController panel(center, c.version);
        // The -1 only labels the case without a version in a failure message.
        EXPECT_EQ(panel.FormatTypeComboBox()->currentText(), c.selected) << c.version.value_or(-1);
        EXPECT_EQ(panel.FormatTypeComboBox()->isEnabled(), c.enabled) << c.version.value_or(-1);
    }
}

TEST(CopyActionViewControllerTest, LiveMachineOffersItsFileSystemsByName) {
    qtTestApp();
    EventCenter center;
    CopyActionViewController panel(center, std::nullopt, MachineSettings::DiskTool::ulvaneDiskutil,
                                   {"ext4", "exFAT"});
    ASSERT_EQ(panel.FormatTypeComboBox()->count(), 2);
    EXPECT_EQ(panel.FormatTypeComboBox()->currentText(), "ext4");
    EXPECT_TRUE(panel.FormatTypeComboBox()->isEnabled());
    // The chosen name reaches formatTypeString only through Duplicate, so each choice is followed
    // by a call before it is read.
    panel.Duplicate();
    EXPECT_EQ(panel.formatTypeString(), "ext4");
    panel.FormatTypeComboBox()->setCurrentText("exFAT");
    panel.Duplicate();
    EXPECT_EQ(panel.formatTypeString(), "exFAT");

    // With no file systems to offer, the box is disabled and Duplicate must still cope with having
    // no current item.
    CopyActionViewController none(center, std::nullopt, MachineSettings::DiskTool::ulvaneDiskutil, {});
    EXPECT_FALSE(none.FormatTypeComboBox()->isEnabled());
    none.Duplicate();
    EXPECT_EQ(none.formatTypeString(), "");
}

TEST(CopyActionViewControllerTest, ClicksStoreTheirStateBeforePosting) {
    qtTestApp();
    EventCenter center;
    // The callback is created before the panel, so it goes through this pointer. It does not check
    // for null, so the pointer must be set before the first click.
    CopyActionViewController* seen = nullptr;
    std::vector<std::string> stateAtPost;
    EventRecorder recorder(center, kActionEvents, [&](const std::string& name) {
        if (name == "ClickStartBtnFormActionView")
            stateAtPost.push_back(seen->formatTypeString().toStdString());
        else if (name == "ClickVerifyBtnFormActionView")
            stateAtPost.push_back(seen->verifyFiles() ? "verify" : "no verify");
        else
            stateAtPost.push_back(seen->EraseDiskCheckBox()->isChecked() ? "erase" : "no erase");
    });
    CopyActionViewController panel(center);
    seen = &panel;
    panel.show();

    panel.FormatTypeComboBox()->setCurrentText("HFS+");
    QTest::mouseClick(panel.StartBtn(), Qt::LeftButton);
    panel.FormatTypeComboBox()->setCurrentText("APFS");
    QTest::mouseClick(panel.StartBtn(), Qt::LeftButton);
    // No item is selected now, and the start must fall back to HFS+. The click before stored APFS,
    // so a leftover value would show up as a second "APFS".
    panel.FormatTypeComboBox()->setCurrentIndex(-1);
    QTest::mouseClick(panel.StartBtn(), Qt::LeftButton);
    QTest::mouseClick(panel.VerrifyFileCheckBox(), Qt::LeftButton);
    QTest::mouseClick(panel.VerrifyFileCheckBox(), Qt::LeftButton);
    QTest::mouseClick(panel.EraseDiskCheckBox(), Qt::LeftButton);

    EXPECT_EQ(recorder.posted,
              (std::vector<std::string>{"ClickStartBtnFormActionView", "ClickStartBtnFormActionView",
                                        "ClickStartBtnFormActionView", "ClickVerifyBtnFormActionView",
                                        "ClickVerifyBtnFormActionView", "ClickEraseBtnFormActionView"}));
    // An event posted too early would show the value from before its click: the first entry would
    // be "JHFS+" instead of "HFS+". The two verify clicks tick and untick the box.
    EXPECT_EQ(stateAtPost,
              (std::vector<std::string>{"HFS+", "APFS", "HFS+", "verify", "no verify", "erase"}));
}
