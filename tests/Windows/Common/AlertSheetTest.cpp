#include "Common/AlertSheet.h"

#include <gtest/gtest.h>

#include <string>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "Qt/AlertFinder.h"
#include "Qt/QtTestApp.h"

TEST(AlertSheetTest, EachButtonRunsItsOwnHandlerAfterTheWindowModalBoxOpens) {
    qtTestApp();
    for (const QString& pressed : {QStringLiteral("OK"), QStringLiteral("Cancel")}) {
        QWidget window;
        window.show();
        std::string ran;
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
    EXPECT_FALSE(pressAlertButton(box, QStringLiteral("Cancel")));
    EXPECT_TRUE(pressAlertButton(box, QStringLiteral("OK")));
    EXPECT_EQ(findOpenAlert(&window), nullptr);
}

TEST(AlertSheetTest, NamesInTheTextAreShownAsTheyAreNeverAsMarkup) {
    qtTestApp();
    QWidget window;
    window.show();
    const QString title = QStringLiteral("<i>Infomation</i>");
    const QString text = QStringLiteral("<a href=\"file:///etc\">Quad <b>Bay</b></a> is connected.");
    QMessageBox* box = AlertSheet::openOK(&window, title, text);
    ASSERT_EQ(waitForAlert(&window), box);
    int shown = 0;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text() != title && label->text() != text)
            continue;
        ++shown;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(pressAlertButton(box, QStringLiteral("OK")));
}
