/*
 * Checks how a list cell divides its frame between an optional image and the text, and what it
 * paints.
 */
#include "Ulvane_MainWindows/Views/FileListViewController/ImageAndTextCell.h"

#include "Qt/QtTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

TEST(ImageAndTextCellTest, ImageSitsThreePointsInAndCentredBeforeTheText) {
    qtTestApp();
    ImageAndTextCell cell;
    const QRect frame(10, 20, 200, 21);
    EXPECT_TRUE(cell.imageFrameForCellFrame(frame).isEmpty());
    // Without an image just the inset of 3 applies: x is 10 + 3, the width 200 - 3.
    EXPECT_EQ(cell.textFrameForCellFrame(frame), QRect(13, 20, 197, 21));
    EXPECT_EQ(cell.cellSize(QSize(50, 17)), QSize(53, 17));

    QPixmap red(16, 16);
    red.fill(Qt::red);
    cell.setImage(red);
    const ImageAndTextCell copy = cell;
    EXPECT_EQ(copy.imageFrameForCellFrame(frame), QRect(13, 23, 16, 16)); // 20 + ceil((21 - 16) / 2)
    // The text starts after inset and image, 10 + 3 + 16 = 29, leaving 200 - 19 = 181.
    EXPECT_EQ(copy.textFrameForCellFrame(frame), QRect(29, 20, 181, 21));
    EXPECT_EQ(copy.cellSize(QSize(50, 17)), QSize(69, 17));

    QImage canvas(220, 50, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&canvas);
        copy.drawWithFrame(painter, frame, QStringLiteral("name"), QColor(Qt::blue));
    }
    EXPECT_EQ(canvas.pixelColor(11, 21), QColor(Qt::blue)); // the image's part, outside the image
    EXPECT_EQ(canvas.pixelColor(20, 30), QColor(Qt::red));
}
