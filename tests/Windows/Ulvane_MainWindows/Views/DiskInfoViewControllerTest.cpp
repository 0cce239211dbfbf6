/*
 * Checks the disk panel, which shows one source row and four destination rows, Slot-A to Slot-D.
 * Much of its behaviour hangs on whether Slot-A is itself the source: that decides which rows
 * show, where they sit and whether Slot-A counts as too large. Data enters through setDiskInfo,
 * the title setters and setTextColor and is read back from the row controls and getters. Picking a
 * source posts an event first and settles the Slot-A question afterwards, so an observer can fill
 * in the new title in between.
 */
#include "Ulvane_MainWindows/Views/DiskInfoViewController/DiskInfoViewController.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Common/ElidedLabel.h"
#include "EventRecorder.h"
#include "Qt/QtTestApp.h"
#include "Ulvane_MainWindows/FrameGeometry.h"

namespace {

// The recorder gets its subscriptions from these strings, so they must match letter for letter
// what the panel posts.
const std::vector<std::string> kPanelEvents = {"SelectSourceDiskFormDiskInfoView",
                                               "EjectSourceDiskFormDiskInfoView",
                                               "EjectTargetDisksFormTDiskInfoView"};

// Gives a widget's place in the coordinates the expected frames use, where a higher y is further
// up the panel, so the top destination row has the largest values.
PointFrame frameOf(const QWidget* w) {
    return geometryToFrame(w->geometry(), DiskInfoViewController::kHeight);
}

// True when all eight information labels are hidden; the name field and the RAID mark are left out
// and checked apart. It is not the opposite of infoShown, since a mixture makes both false.
// isHidden reads the widget's own flag, so this works before the panel is shown.
bool infoHidden(const DiskRowControls& c) {
    for (const QLabel* l : {c.model, c.sn, c.available, c.capacity, c.labelModel, c.labelSN, c.labelAvailable,
                            c.labelCapacity}) {
        if (!l->isHidden())
            return false;
    }
    return true;
}

// One hidden label is enough for false, so a row that is only partly restored is caught.
bool infoShown(const DiskRowControls& c) {
    for (const QLabel* l : {c.model, c.sn, c.available, c.capacity, c.labelModel, c.labelSN, c.labelAvailable,
                            c.labelCapacity}) {
        if (l->isHidden())
            return false;
    }
    return true;
}

// Members are built in the order they are declared: the application before any widget, then the
// event center, the hook and the recorder, and the panel last. The panel is therefore destroyed
// first, while the center it was given still exists.
class DiskInfoViewControllerTest : public ::testing::Test {
protected:
    QApplication& app = qtTestApp();
    DiskInfoViewControllerTest() { qtTestApp(); }

    // A source list as the coordinator builds it: the Slot-A volume first, then the home folder.
    void fillSources(const QString& first, const QString& second) {
        // Adding the first item to an empty combo box selects it, so index 0 is current after this
        // helper and tests that need the second entry must pick it afterwards.
        panel.SourcePopup()->clear();
        panel.SourcePopup()->addItem(first);
        panel.SourcePopup()->addItem(second);
    }

    EventCenter center;
    // Runs inside the recorder's callback, that is, during the post. A test sets it to act as the
    // coordinator; while it is empty, events are just recorded.
    std::function<void(const std::string&)> hook;
    EventRecorder recorder{center, kPanelEvents, [this](const std::string& name) {
                               if (hook)
                                   hook(name);
                           }};
    DiskInfoViewController panel{center};
};

} // namespace

TEST_F(DiskInfoViewControllerTest, LoadsWithPlaceholderTitlesAndSlotAAsSource) {
    EXPECT_EQ(panel.size(), QSize(300, 500));
    ASSERT_EQ(panel.SourcePopup()->count(), 1);
    EXPECT_EQ(panel.SourcePopup()->itemText(0), "Source Disk (Slot-A)");
    EXPECT_EQ(panel.Source(), "Source Disk (Slot-A)");
    EXPECT_EQ(panel.SlotA(), "Destination Disk (Slot-A)");
    EXPECT_EQ(panel.SlotB(), "Destination Disk (Slot-B)");
    EXPECT_EQ(panel.SlotC(), "Destination Disk (Slot-C)");
    EXPECT_EQ(panel.SlotD(), "Destination Disk (Slot-D)");
    EXPECT_TRUE(panel.SourceVolume()->isHidden());
    for (DiskRow row : {DiskRow::Source, DiskRow::SlotA, DiskRow::SlotB, DiskRow::SlotC, DiskRow::SlotD}) {
        EXPECT_TRUE(panel.controls(row).volume->isReadOnly());
        EXPECT_EQ(panel.controls(row).model->text(), "");
    }
    // The flag starts out true although the Source and Slot-A titles differ on load; a title
    // comparison comes into play when setSlotAisSource is called.
    EXPECT_TRUE(panel.SlotAisSource());
    EXPECT_TRUE(panel.SlotAVolume()->isHidden());
    EXPECT_TRUE(infoHidden(panel.controls(DiskRow::SlotA)));
    EXPECT_TRUE(infoShown(panel.controls(DiskRow::SlotB)));
    EXPECT_TRUE(infoShown(panel.controls(DiskRow::Source)));
    EXPECT_FALSE(panel.hasBootDisk());
    EXPECT_FALSE(panel.has_RAIDDisk());
    EXPECT_FALSE(panel.isOverSize_SomeDisks());
    EXPECT_EQ(panel.tabStep(), 0);
}

TEST_F(DiskInfoViewControllerTest, SlotAIsTheSourceOnlyForTheFirstEntryWithTheSameTitle) {
    struct Case {
        int selected;
        QString source;
        bool slotAisSource;
    };
    // Both conditions are needed. The second case has equal titles but the wrong index, the third
    // has index 0 but a title other than Slot-A's, and both give false.
    const Case cases[] = {{0, "Media", true}, {1, "Media", false}, {0, "alice", false}};
    for (const Case& c : cases) {
        fillSources(QStringLiteral("Media"), QStringLiteral("alice"));
        panel.SourcePopup()->setCurrentIndex(c.selected);
        panel.setSource(c.source);
        panel.setSlotA(QStringLiteral("Media"));
        panel.setSlotAisSource();
        EXPECT_EQ(panel.SlotAisSource(), c.slotAisSource) << c.selected << " " << c.source.toStdString();
    }
}

TEST_F(DiskInfoViewControllerTest, ChangeLocationStacksTheDestinationsFromTheBottom) {
    // Slot-A the source: its row is hidden and Slot-B takes the top place, 94 points above the rows below.
    panel.changeLocation();
    const DiskRowControls& b = panel.controls(DiskRow::SlotB);
    const DiskRowControls& d = panel.controls(DiskRow::SlotD);
    // Within a row the offsets from the capacity line are fixed: the model is 48 higher and the
    // name field 70 higher, so a base of 284 gives 332 and 354.
    EXPECT_EQ(frameOf(b.volume), (PointFrame{72, 354, 120, 22}));
    EXPECT_EQ(frameOf(b.labelCapacity), (PointFrame{0, 284, 60, 15}));
    EXPECT_EQ(frameOf(b.model), (PointFrame{72, 332, 120, 15}));
    EXPECT_EQ(frameOf(b.raid), (PointFrame{220, 284, 60, 15}));
    EXPECT_EQ(frameOf(panel.controls(DiskRow::SlotC).available), (PointFrame{72, 206, 120, 15}));
    // Slot-D lies two rows below Slot-B: 284 - 2 * 94 = 96.
    EXPECT_EQ(frameOf(d.labelCapacity), (PointFrame{0, 96, 60, 15}));
    EXPECT_TRUE(panel.SlotAVolume()->isHidden());

    // Same titles, second entry picked: Slot-A is a destination, all four rows from y = 2.
    fillSources(QStringLiteral("Media"), QStringLiteral("alice"));
    panel.setSlotA(QStringLiteral("Media"));
    // The handler gives the source the same title as Slot-A, so the index of the picked entry is
    // all that can make Slot-A a destination here.
    hook = [this](const std::string&) { panel.setSource(QStringLiteral("Media")); };
    panel.SourcePopup()->setCurrentIndex(1);
    // Setting the index from code does not post the event, so the handler for a user's pick is
    // called directly.
    panel.selectSourceDiksPopup();
    EXPECT_FALSE(panel.SlotAisSource());
    const DiskRowControls& a = panel.controls(DiskRow::SlotA);
    EXPECT_EQ(frameOf(a.volume), (PointFrame{72, 354, 120, 22}));
    EXPECT_EQ(frameOf(a.labelModel), (PointFrame{0, 332, 60, 15}));
    EXPECT_EQ(frameOf(b.volume), (PointFrame{72, 260, 120, 22}));
    // With Slot-A shown, its row takes the base of 284 and Slot-D is three rows down: 284 - 3 * 94
    // = 2.
    EXPECT_EQ(frameOf(d.labelCapacity), (PointFrame{0, 2, 60, 15}));
    EXPECT_EQ(frameOf(d.volume), (PointFrame{72, 72, 120, 22}));
    EXPECT_FALSE(a.volume->isHidden());
    EXPECT_TRUE(infoShown(a));
}

TEST_F(DiskInfoViewControllerTest, PickingASourcePostsBeforeThePanelDecidesAboutSlotA) {
    fillSources(QStringLiteral("Media"), QStringLiteral("alice"));
    panel.SourcePopup()->setCurrentIndex(1);
    panel.setSource(QStringLiteral("alice"));
    panel.setSlotA(QStringLiteral("Media"));
    panel.setSlotAisSource();
    panel.changeLocation();
    // Slot-A has to begin as a destination, or the check after the key press would pass without
    // the panel having decided anything.
    ASSERT_FALSE(panel.SlotAisSource());
    // The coordinator's handler fills the Source row inside the post; the panel must see the new title.
    hook = [this](const std::string&) { panel.setSource(panel.SourcePopup()->currentText()); };
    panel.show();
    // Home moves the box to its first entry as a user would, which triggers the post; the single
    // recorded event also shows that the earlier setCurrentIndex call posted none.
    QTest::keyClick(panel.SourcePopup(), Qt::Key_Home);
    EXPECT_EQ(recorder.posted, std::vector<std::string>{"SelectSourceDiskFormDiskInfoView"});
    // Had the panel compared titles before posting, it would still have seen alice against Media
    // and kept Slot-A as a destination.
    EXPECT_TRUE(panel.SlotAisSource());
    EXPECT_TRUE(panel.SlotAVolume()->isHidden());
    EXPECT_EQ(frameOf(panel.SlotBVolume()), (PointFrame{72, 354, 120, 22}));
}

TEST_F(DiskInfoViewControllerTest, SetDiskInfoDispatchesOnTheBayName) {
    // The last two arguments are the labels-hidden flag and the RAID flag, in that order.
    panel.setDiskInfo("Source", "Media", "ST4000", "SN1", "1 TB", "4 TB", false, true);
    EXPECT_EQ(panel.Source(), "Media");
    EXPECT_EQ(panel.controls(DiskRow::Source).model->text(), "ST4000");
    EXPECT_EQ(panel.controls(DiskRow::Source).capacity->text(), "4 TB");
    EXPECT_FALSE(panel.has_RAIDDisk()) << "the source row has no RAID flag";

    // Slot-B with labels hidden: values stored, information and RAID mark hidden, RAID flag kept.
    panel.setDiskInfo("Slot-B", "Alpha", "WD8000", "SN2", "7 TB", "8 TB", true, true);
    const DiskRowControls& b = panel.controls(DiskRow::SlotB);
    EXPECT_EQ(panel.SlotB(), "Alpha");
    EXPECT_EQ(b.sn->text(), "SN2");
    EXPECT_TRUE(infoHidden(b));
    EXPECT_TRUE(b.raid->isHidden());
    EXPECT_TRUE(panel.isRaidDisk_SlotB());
    // The mark needs a RAID disk and visible labels. Hidden labels suppress the mark but not the
    // stored flag, while passing false for RAID clears both.
    panel.setDiskInfo("Slot-B", "Alpha", "WD8000", "SN2", "7 TB", "8 TB", false, true);
    EXPECT_TRUE(infoShown(b));
    EXPECT_FALSE(b.raid->isHidden());
    panel.setDiskInfo("Slot-B", "Alpha", "WD8000", "SN2", "7 TB", "8 TB", false, false);
    EXPECT_TRUE(b.raid->isHidden());
    EXPECT_FALSE(panel.isRaidDisk_SlotB());

    // Slot-A ignores the labels-hidden argument and follows SlotAisSource; a RAID disk there while it is
    // the source keeps the mark hidden but still counts.
    panel.setDiskInfo("Slot-A", "Media", "ST4000", "SN1", "1 TB", "4 TB", false, true);
    const DiskRowControls& a = panel.controls(DiskRow::SlotA);
    EXPECT_EQ(panel.SlotA(), "Media");
    EXPECT_TRUE(infoHidden(a));
    EXPECT_TRUE(a.volume->isHidden());
    EXPECT_TRUE(a.raid->isHidden());
    EXPECT_TRUE(panel.isRaidDisk_SlotA());
    // Slot-B's flag was cleared above, so this answer comes from Slot-A alone, even though its row
    // is hidden.
    EXPECT_TRUE(panel.has_RAIDDisk());

    // Unknown bays, also by letter case, change nothing.
    panel.setDiskInfo("Slot-E", "X", "X", "X", "X", "X", false, false);
    panel.setDiskInfo("slot-b", "X", "X", "X", "X", "X", false, false);
    // The call with the lower-case name would have turned this title into X if bay names were
    // matched without regard to case.
    EXPECT_EQ(panel.SlotB(), "Alpha");
    EXPECT_EQ(panel.controls(DiskRow::SlotD).model->text(), "");
}

TEST_F(DiskInfoViewControllerTest, RedMarksADestinationOverSizeAndAnyOtherColourClearsIt) {
    panel.setTextColor("Slot-C", Qt::red);
    EXPECT_TRUE(panel.isOverSize_SlotC());
    // Labels paint their text with the WindowText role and line edits with Text, so the colour has
    // to be set in both roles to reach the whole row.
    EXPECT_EQ(panel.controls(DiskRow::SlotC).model->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(panel.controls(DiskRow::SlotC).volume->palette().color(QPalette::Text), QColor(Qt::red));
    panel.setTextColor("Slot-C", Qt::blue);
    EXPECT_FALSE(panel.isOverSize_SlotC());
    EXPECT_EQ(panel.textColor(DiskRow::SlotC), QColor(Qt::blue));

    panel.setTextColor("Source", Qt::red);
    // Slot-C was cleared by the blue above, so a true here could come only from the source row,
    // which takes no part in the over-size questions.
    EXPECT_FALSE(panel.isOverSize_SomeDisks());
    panel.setTextColor("Slot-X", Qt::red);
    panel.setTextColor("Slot-d", Qt::red);
    EXPECT_FALSE(panel.isOverSize_SlotD());
    // Black is the colour the row was loaded with; neither the unknown bay nor the wrong letter
    // case touched it.
    EXPECT_EQ(panel.textColor(DiskRow::SlotD), QColor(Qt::black));
}

TEST_F(DiskInfoViewControllerTest, OverSizeQuestionsWeighSlotAByWhetherItIsTheSource) {
    struct Case {
        bool slotAisSource;
        std::array<bool, 4> red; // Slot-A .. Slot-D
        bool all;
        bool some;
        QString names;
    };
    // Red on Slot-A counts for some and for the names only while it is a destination, as the
    // second and third cases show. In the names text each volume is led by a space and a full stop
    // ends it, so no volume at all gives a lone full stop.
    const Case cases[] = {
        {true, {false, false, false, false}, false, false, "."},
        {true, {true, false, false, false}, false, false, "."}, // the source painted red is ignored
        {false, {true, false, false, false}, false, true, " Media."},
        {false, {false, true, true, true}, true, true, " Alpha Beta Gamma."}, // Slot-A alone fits
        {true, {false, true, false, true}, false, true, " Alpha Gamma."},
        {false, {true, true, true, true}, true, true, " Media Alpha Beta Gamma."},
    };
    const char* bays[] = {"Slot-A", "Slot-B", "Slot-C", "Slot-D"};
    for (const Case& c : cases) {
        fillSources(QStringLiteral("Media"), QStringLiteral("alice"));
        // The Source and Slot-A titles are equal in every case, so the index alone decides whether
        // Slot-A is the source.
        panel.SourcePopup()->setCurrentIndex(c.slotAisSource ? 0 : 1);
        panel.setSource(QStringLiteral("Media"));
        panel.setSlotA(QStringLiteral("Media"));
        panel.setSlotB(QStringLiteral("Alpha"));
        panel.setSlotC(QStringLiteral("Beta"));
        panel.setSlotD(QStringLiteral("Gamma"));
        panel.setSlotAisSource();
        // The panel is shared by all cases, so the bays that are not red are painted black to
        // clear the over-size flags left by the case before.
        for (int i = 0; i < 4; ++i)
            panel.setTextColor(bays[i], c.red[static_cast<std::size_t>(i)] ? Qt::red : Qt::black);
        EXPECT_EQ(panel.isOverSize_AllDisks(), c.all) << c.names.toStdString();
        EXPECT_EQ(panel.isOverSize_SomeDisks(), c.some) << c.names.toStdString();
        EXPECT_EQ(panel.OverSizeVolume(), c.names);
    }
}

TEST_F(DiskInfoViewControllerTest, TypedDestinationNamesAreTheTitlesRead) {
    panel.setTargetDiskVolumeEditable(true);
    EXPECT_FALSE(panel.SlotBVolume()->isReadOnly());
    EXPECT_TRUE(panel.SourceVolume()->isReadOnly());
    // The field already holds its placeholder title as real text, and typing would add to it.
    panel.SlotBVolume()->clear();
    QTest::keyClicks(panel.SlotBVolume(), "Backup 1");
    EXPECT_EQ(panel.SlotB(), "Backup 1");
    panel.setTargetDiskVolumeEditable(false);
    EXPECT_TRUE(panel.SlotDVolume()->isReadOnly());
}

TEST_F(DiskInfoViewControllerTest, LongNamesAndValuesKeepTheirWholeText) {
    const QString name = QStringLiteral("Destination Disk (Slot-B) of the second enclosure");
    const QString model = QStringLiteral("Ulvane Workstation Archive Drive WD-4000-XL 12TB");
    panel.setDiskInfo("Slot-B", name, model, "SN-0001", "1.00 TB", "12.00 TB", false, false);
    // The name field is read back: its text stays as given, its start shows, the tooltip has it all.
    EXPECT_EQ(panel.SlotB(), name);
    // A line edit shows the part around its cursor, so a cursor at 0 keeps the beginning of a long
    // name in view.
    EXPECT_EQ(panel.SlotBVolume()->cursorPosition(), 0);
    EXPECT_EQ(panel.SlotBVolume()->toolTip(), name);
    EXPECT_EQ(panel.SlotCVolume()->cursorPosition(), 0) << "the placeholders show their start too";
    EXPECT_EQ(panel.SlotCVolume()->toolTip(), "Destination Disk (Slot-C)");
    // A value that does not fit is cut in the middle, and reads back whole.
    const auto* modelLabel = qobject_cast<const ElidedLabel*>(panel.controls(DiskRow::SlotB).model);
    ASSERT_NE(modelLabel, nullptr);
    EXPECT_EQ(modelLabel->text(), model);
    EXPECT_TRUE(modelLabel->isElided());
    EXPECT_TRUE(modelLabel->shownText().contains(QStringLiteral("…")));
    EXPECT_FALSE(qobject_cast<const ElidedLabel*>(panel.controls(DiskRow::SlotB).capacity)->isElided());
}

TEST_F(DiskInfoViewControllerTest, TabFocusCyclesSlotBToSlotD) {
    panel.setTargetDiskVolumeEditable(true);
    panel.show();
    // Qt reports a focus widget only while one of the application's windows is active, so the test
    // waits for that before it moves the focus.
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    // Four entries for three fields: the last one proves that the focus wraps from Slot-D back to
    // Slot-B and skips Slot-A.
    const QLineEdit* expected[] = {panel.SlotBVolume(), panel.SlotCVolume(), panel.SlotDVolume(),
                                   panel.SlotBVolume()};
    for (const QLineEdit* field : expected) {
        panel.changeTargetDiskFocus();
        EXPECT_EQ(QApplication::focusWidget(), field);
    }
    // The step starts at 0 and wraps with the fields, so four moves leave 1 and not 4.
    EXPECT_EQ(panel.tabStep(), 1);
}

TEST_F(DiskInfoViewControllerTest, DisabledItemLocksTheChoicesAndEjectButtonsPost) {
    panel.DisabledItem(true);
    // The list type is spelled out because the pointers are of different widget classes, from
    // which no common type would be deduced.
    for (QWidget* w :
         std::initializer_list<QWidget*>{panel.EjectSourceDiskBtn(), panel.EjectTargetDiskBtn(),
                                         panel.SourcePopup(), panel.SourceVolume(), panel.SlotAVolume(),
                                         panel.SlotBVolume(), panel.SlotCVolume(), panel.SlotDVolume()})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // A disabled button ignores mouse clicks, so the posts checked below depend on this call.
    panel.DisabledItem(false);
    EXPECT_TRUE(panel.EjectTargetDiskBtn()->isEnabled());
    EXPECT_TRUE(panel.SlotDVolume()->isEnabled());

    panel.show();
    QTest::mouseClick(panel.EjectSourceDiskBtn(), Qt::LeftButton);
    QTest::mouseClick(panel.EjectTargetDiskBtn(), Qt::LeftButton);
    EXPECT_EQ(recorder.posted, (std::vector<std::string>{"EjectSourceDiskFormDiskInfoView",
                                                         "EjectTargetDisksFormTDiskInfoView"}));
}
