#include "Ulvane_MainWindows/FrameGeometry.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "Qt/QtTestApp.h"

TEST(FrameGeometryTest, BottomLeftFramesBecomeTopLeftGeometry) {
    struct Case {
        PointFrame frame;
        double parentHeight;
        QRect geometry;
    };
    const Case cases[] = {
        {{15, 600, 300, 70}, 740, QRect(15, 70, 300, 70)},    // at the top of the window
        {{15, 115, 605, 55}, 740, QRect(15, 570, 605, 55)},   // above the footer
        {{15, 15, 292, 17}, 200, QRect(15, 168, 292, 17)},    // footer of the short layout
        {{0, 0, 300, 500}, 500, QRect(0, 0, 300, 500)},       // fills the parent
        {{72, 354, 120, 22}, 500, QRect(72, 124, 120, 22)},   // a panel's own control
        {{0, 197.5, 635, 685}, 1080, QRect(0, 198, 635, 685)} // half points round to the nearest pixel
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frameToGeometry(c.frame, c.parentHeight), c.geometry)
            << c.frame.y << " in " << c.parentHeight;
        if (c.frame.y == static_cast<int>(c.frame.y)) {
            EXPECT_EQ(geometryToFrame(c.geometry, c.parentHeight), c.frame);
        }
    }
}

TEST(FrameGeometryTest, PlacesAWidgetForTheGivenParentHeight) {
    qtTestApp();
    QWidget parent;
    parent.resize(300, 100);
    auto* child = new QWidget(&parent);
    // Laid out for a taller parent than the current one: the child keeps its distance from the top.
    setWidgetFrame(child, {10, 700, 50, 20}, 740);
    EXPECT_EQ(child->geometry(), QRect(10, 20, 50, 20));
}
