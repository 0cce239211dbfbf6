/*
 * Opens alert boxes through AlertSheet on a shown window and answers them as a user would, by
 * button or by key. Each test gets the box pointer back at once, lets waitForAlert confirm that
 * this very box is open, and only then inspects or presses it. After a press, findOpenAlert
 * returning null shows that the box has closed. The last two tests measure the box and its text
 * label, so they depend on the fonts and the screen in use.
 */
#include "Common/AlertSheet.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "Qt/AlertFinder.h"
#include "Qt/QtTestApp.h"

TEST(AlertSheetTest, EachButtonRunsItsOwnHandlerAfterTheWindowModalBoxOpens) {
    qtTestApp();
    for (const QString& pressed : {QStringLiteral("OK"), QStringLiteral("Cancel")}) {
        QWidget window;
        window.show();
        std::string ran;
        // The handlers hold a reference to ran, which lives for one round of the loop, so the box
        // has to be answered within that round.
        QMessageBox* box = AlertSheet::open(&window, QStringLiteral("Infomation"), QStringLiteral("Go on?"),
                                            {{QStringLiteral("OK"), [&] { ran += "ok"; }},
                                             {QStringLiteral("Cancel"), [&] { ran += "cancel"; }}});
        // Opened without blocking: the caller goes on while the box waits.
        EXPECT_EQ(ran, "");
        ASSERT_EQ(waitForAlert(&window), box);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), "Infomation");
        EXPECT_EQ(box->informativeText(), "Go on?");
        EXPECT_EQ(box->defaultButton()->text(), "OK");
        ASSERT_TRUE(pressAlertButton(box, pressed));
        // Equality also rules out a second call and a call of the other handler: "okok" or
        // "okcancel" would fail.
        EXPECT_EQ(ran, pressed == "OK" ? "ok" : "cancel");
        EXPECT_EQ(findOpenAlert(&window), nullptr);
    }
}

TEST(AlertSheetTest, OkAlertHasOneButtonWithoutAction) {
    qtTestApp();
    QWidget window;
    window.show();
    QMessageBox* box = AlertSheet::openOK(&window, QStringLiteral("Warning"), QStringLiteral("Text"));
    ASSERT_EQ(waitForAlert(&window), box);
    ASSERT_EQ(box->buttons().size(), 1);
    // Pressing a button that is not there reports false and must leave the box open, because the
    // next line still has to find OK.
    EXPECT_FALSE(pressAlertButton(box, QStringLiteral("Cancel")));
    EXPECT_TRUE(pressAlertButton(box, QStringLiteral("OK")));
    EXPECT_EQ(findOpenAlert(&window), nullptr);
}

TEST(AlertSheetTest, NamesInTheTextAreShownAsTheyAreNeverAsMarkup) {
    qtTestApp();
    QWidget window;
    window.show();
    const QString title = QStringLiteral("<i>Infomation</i>");
    // Qt's automatic text format would take this string for rich text and show a link in place of
    // the tags.
    const QString text = QStringLiteral("<a href=\"file:///etc\">Quad <b>Bay</b></a> is connected.");
    QMessageBox* box = AlertSheet::openOK(&window, title, text);
    ASSERT_EQ(waitForAlert(&window), box);
    int shown = 0;
    // The box may hold other labels as well, so only those showing the title or the text are
    // examined.
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text() != title && label->text() != text)
            continue;
        ++shown;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    // One label for the title and one for the text. Without this count the test would pass if the
    // loop matched no label at all.
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(pressAlertButton(box, QStringLiteral("OK")));
}

TEST(AlertSheetTest, EnterAnswersADestructiveQuestionWithCancel) {
    qtTestApp();
    QWidget window;
    window.show();
    bool proceeded = false;
    QMessageBox* box = AlertSheet::openDestructive(&window, QStringLiteral("Erase Destination Disks"),
                                                   QStringLiteral("Everything on them will be lost."),
                                                   [&] { proceeded = true; });
    ASSERT_EQ(waitForAlert(&window), box);
    EXPECT_EQ(box->defaultButton()->text(), "Cancel");
    EXPECT_EQ(box->escapeButton()->text(), "Cancel");
    EXPECT_EQ(box->buttons().size(), 2);
    // The key goes to the box itself, and a QDialog answers Return by clicking its default button,
    // here Cancel. That is why the default must not be the button that erases.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(findOpenAlert(&window), nullptr);
    EXPECT_FALSE(proceeded);
}

TEST(AlertSheetTest, TheBoxFitsItsTitleAndEveryLineOfItsText) {
    qtTestApp();
    // The two newlines make three lines, the middle one empty. The number is used only in the
    // failure message below.
    const QString longModel = QStringLiteral(
        "These disks will be erased. Everything on them will be lost.\n\nSlot-B: Alpha (model Meridian "
        "MD2000-DT Enterprise 7200, serial MD2A3KQF) becomes \"Alpha\"");
    for (const auto& [title, text, lines] :
         {std::tuple{QStringLiteral("File Copy Completed"),
                     QStringLiteral("All files have been copied successfully."), 1},
          std::tuple{QStringLiteral("Erase Destination Disks"), longModel, 3}}) {
        QWidget window;
        window.show();
        QMessageBox* box = AlertSheet::openOK(&window, title, text);
        ASSERT_EQ(waitForAlert(&window), box);
        // The title is measured in bold, which usually runs wider than the regular face. A title
        // 180 pixels wide asks for a box of at least 300.
        QFont titleFont = box->font();
        titleFont.setBold(true);
        // The desktop's title bar shows the whole title beside its buttons.
        EXPECT_GE(box->width(), QFontMetrics(titleFont).horizontalAdvance(title) + 120)
            << title.toStdString();
        // No line is wrapped: the label is as high as its text laid out without a width limit.
        const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        // The label is found by the object name Qt gives it inside QMessageBox. A Qt with another
        // name there stops the test at this point.
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->height(), label->heightForWidth(100000))
            << title.toStdString() << " " << box->width() << "x" << box->height() << " " << lines;
        // Closes the box without pressing a button, so the next round starts with nothing open.
        box->done(0);
    }
}

TEST(AlertSheetTest, ALineWiderThanTheScreenBreaksOnlyAtSpaces) {
    qtTestApp();
    QWidget window;
    window.show();
    QString line = QStringLiteral("Slot-B: Alpha (model");
    // The line is grown to at least three screen widths, so a break is needed whatever the screen.
    // At 800 pixels it measures 2400 or more.
    while (QFontMetrics(window.font()).horizontalAdvance(line) < 3 * window.screen()->geometry().width())
        line += QStringLiteral(" MD2000-DT");
    QMessageBox* box = AlertSheet::openOK(&window, QStringLiteral("Erase Destination Disks"), line);
    ASSERT_EQ(waitForAlert(&window), box);
    const QString shown = box->informativeText();
    // Text three screens wide needs at least three lines to fit, and so at least two breaks.
    EXPECT_GE(shown.count(QLatin1Char('\n')), 2);
    // Putting the spaces back must restore the line exactly. A break after the hyphen in MD2000-DT
    // would leave an extra space and fail.
    EXPECT_EQ(QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')), line)
        << "only spaces became breaks";
    EXPECT_EQ(box->accessibleDescription(), line) << "read out without the breaks";
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->height(), label->heightForWidth(100000)) << "Qt breaks nothing more";
    EXPECT_LE(box->frameGeometry().width(), window.screen()->availableGeometry().width());
}
