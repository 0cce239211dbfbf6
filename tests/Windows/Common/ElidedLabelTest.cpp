#include "Common/ElidedLabel.h"
#include "Common/FieldStart.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>

#include "Qt/QtTestApp.h"

namespace {
const QString kLong =
    QStringLiteral("Duplicating /Volumes/Media/Projects/2024/Client Work/Final Renders/clip-17.mov");

// The tooltip the widget shows when the pointer rests on it; empty when it shows none.
QString toolTipShown(QWidget& widget) {
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000))
        return QStringLiteral("(the last tooltip did not go)");
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}
} // namespace

TEST(ElidedLabelTest, ALongTextIsCutInTheMiddleAndShownWholeInTheTooltip) {
    qtTestApp();
    ElidedLabel label;
    label.resize(200, 18);
    label.setText(kLong);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));

    EXPECT_EQ(label.text(), kLong) << "read back whole";
    ASSERT_TRUE(label.isElided());
    const QString shown = label.shownText();
    ASSERT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(kLong.startsWith(shown.section(QStringLiteral("…"), 0, 0))) << shown.toStdString();
    EXPECT_TRUE(kLong.endsWith(shown.section(QStringLiteral("…"), 1))) << "the end is kept too";
    EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), 200);
    EXPECT_EQ(toolTipShown(label), kLong);

    // What is drawn is the cut text, as a plain label would draw it.
    QLabel plain;
    plain.setFont(label.font());
    plain.resize(label.size());
    plain.setText(shown);
    EXPECT_EQ(label.grab().toImage(), plain.grab().toImage());

    // Wide enough, the text is whole and there is no tooltip.
    label.resize(label.fontMetrics().horizontalAdvance(kLong) + 10, 18);
    EXPECT_FALSE(label.isElided());
    EXPECT_EQ(label.shownText(), kLong);
    EXPECT_EQ(toolTipShown(label), QString());

    // A tooltip of the caller's own is left alone.
    label.resize(120, 18);
    label.setToolTip(QStringLiteral("own"));
    EXPECT_EQ(toolTipShown(label), QStringLiteral("own"));
    QToolTip::hideText();
}

TEST(ElidedLabelTest, AShortTextIsDrawnAsByAPlainLabel) {
    qtTestApp();
    ElidedLabel label(QStringLiteral("Model :"));
    label.resize(120, 18);
    EXPECT_FALSE(label.isElided());
    QLabel plain(QStringLiteral("Model :"));
    plain.resize(120, 18);
    EXPECT_EQ(label.grab().toImage(), plain.grab().toImage());
}

TEST(FieldStartTest, AFieldKeepsItsWholeTextAndShowsItsStart) {
    qtTestApp();
    QLineEdit field;
    field.resize(120, 22);
    FieldStart::keepInView(field);
    const QString name = QStringLiteral("Destination Disk (Slot-B) with a long name");
    FieldStart::setText(field, name);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));

    EXPECT_EQ(field.text(), name);
    EXPECT_EQ(field.cursorPosition(), 0) << "the start is in view";
    EXPECT_EQ(field.toolTip(), name);

    // Typing goes where the cursor is; leaving the field shows the start again.
    field.end(false);
    QTest::keyClicks(&field, QStringLiteral(" 2"));
    EXPECT_EQ(field.text(), name + QStringLiteral(" 2"));
    EXPECT_EQ(field.cursorPosition(), field.text().size());
    EXPECT_EQ(field.toolTip(), field.text());
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.cursorPosition(), 0);
}
