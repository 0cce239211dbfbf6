/*
 * Drives a ProgressBarViewController that is not put on screen and reads back the state of its
 * label and two bars. Each test calls qtTestApp() before building its panel, because widgets need
 * an application object first. Visibility is read with isHidden(), which reports an explicit hide;
 * isVisible() would stay false here as no test shows the panel.
 */
#include "Ulvane_MainWindows/Views/ProgressBarViewController/ProgressBarViewController.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "Common/ProgressIndicator.h"
#include "Common/ElidedLabel.h"
#include "Qt/QtTestApp.h"
#include "System/Diagnostics.h"

TEST(ProgressBarViewControllerTest, LoadsWithBothBarsHiddenOnTheirRanges) {
    qtTestApp();
    ProgressBarViewController panel;
    EXPECT_EQ(panel.TextLabel()->text(), "");
    EXPECT_TRUE(panel.fileProgress()->isHidden());
    EXPECT_TRUE(panel.totalProgress()->isHidden());
    EXPECT_EQ(panel.fileProgress()->maximumValue(), 100);
    EXPECT_EQ(panel.totalProgress()->maximumValue(), 1);
    EXPECT_FALSE(panel.fileProgress()->isIndeterminate());
    EXPECT_FALSE(panel.totalProgress()->isIndeterminate());

    panel.setFileStep(40);
    // The total bar ends at 1, so 2.0 lies past its range and has to stop at maximum(). A negative
    // step hides the bar instead.
    panel.setTotalStep(2.0f);
    EXPECT_FALSE(panel.fileProgress()->isHidden());
    EXPECT_EQ(panel.totalProgress()->value(), panel.totalProgress()->maximum());
    panel.setTotalStep(-1.0f);
    EXPECT_TRUE(panel.totalProgress()->isHidden());
}

TEST(ProgressBarViewControllerTest, PresetsForEraseAndCopy) {
    qtTestApp();
    ProgressBarViewController panel;
    // Hidden beforehand so that the check below proves the erase preset brings the label back.
    panel.TextLabel()->hide();
    panel.setViewForErase();
    EXPECT_TRUE(panel.totalProgress()->isIndeterminate());
    EXPECT_TRUE(panel.totalProgress()->isAnimating());
    EXPECT_FALSE(panel.totalProgress()->isHidden());
    EXPECT_TRUE(panel.fileProgress()->isHidden());
    EXPECT_FALSE(panel.fileProgress()->isIndeterminate());
    EXPECT_FALSE(panel.TextLabel()->isHidden());

    // The same panel is reused, so the copy preset has to undo the erase state: the total bar
    // leaves indeterminate mode and the file bar reappears.
    panel.setViewForCopy();
    for (ProgressIndicator* bar : {panel.fileProgress(), panel.totalProgress()}) {
        EXPECT_FALSE(bar->isIndeterminate());
        EXPECT_FALSE(bar->isHidden());
        EXPECT_EQ(bar->doubleValue(), 0);
    }
}

TEST(ProgressBarViewControllerTest, MessageTextIsShownAndLoggedTwice) {
    qtTestApp();
    ProgressBarViewController panel;
    std::vector<std::string> lines;
    // The sink refers to the local lines, so the previous one goes back before any ASSERT can
    // leave the test early.
    Diagnostics::Sink previous =
        Diagnostics::setSink([&](const std::string& line) { lines.push_back(line); });
    panel.setMsgText(QStringLiteral("Duplicating /Volumes/Media/a.mov"));
    Diagnostics::setSink(previous);
    EXPECT_EQ(panel.TextLabel()->text(), "Duplicating /Volumes/Media/a.mov");
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_NE(line.find("Duplicating /Volumes/Media/a.mov"), std::string::npos) << line;
}

TEST(ProgressBarViewControllerTest, ALongMessageIsCutInTheMiddleNotAtTheEdge) {
    qtTestApp();
    ProgressBarViewController panel;
    // 27 + 120 + 8 = 155 characters, with the filler between the two ends that must stay readable.
    const QString message = QStringLiteral("Duplicating /Volumes/Media/") + QString(120, QLatin1Char('x')) +
                            QStringLiteral("/end.mov");
    panel.setMsgText(message);
    const auto* line = qobject_cast<const ElidedLabel*>(panel.TextLabel());
    ASSERT_NE(line, nullptr);
    // Only shownText() is shortened; text() keeps the full message.
    EXPECT_EQ(line->text(), message);
    EXPECT_TRUE(line->shownText().startsWith(QStringLiteral("Duplicating /Volumes/")));
    EXPECT_TRUE(line->shownText().endsWith(QStringLiteral("/end.mov")));
    EXPECT_TRUE(line->shownText().contains(QStringLiteral("…")));
}
