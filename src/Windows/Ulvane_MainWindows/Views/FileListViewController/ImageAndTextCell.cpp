/*
 * Lays out and paints a cell with an optional image before its text. The three size and frame
 * methods share one offset, image width plus inset, so painting, editing and measuring agree on
 * where the text starts.
 */
#include "ImageAndTextCell.h"

#include <cmath>

#include <QPainter>

// Rounds the top edge up: a 16-high image in a 17-high cell gives ceil(0.5) = 1, so it sits one
// pixel below the cell's top.
QRect ImageAndTextCell::imageFrameForCellFrame(const QRect& cellFrame) const {
    if (!image_)
        return {};
    const QSize size = image_->deviceIndependentSize().toSize();
    const int top = cellFrame.y() + static_cast<int>(std::ceil((cellFrame.height() - size.height()) / 2.0));
    return {QPoint(cellFrame.x() + imageInset, top), size};
}

QRect ImageAndTextCell::textFrameForCellFrame(const QRect& cellFrame) const {
    return cellFrame.adjusted(imageWidth() + imageInset, 0, 0, 0);
}

QSize ImageAndTextCell::cellSize(const QSize& textSize) const {
    return {textSize.width() + imageWidth() + imageInset, textSize.height()};
}

void ImageAndTextCell::drawWithFrame(QPainter& painter, const QRect& cellFrame, const QString& text,
                                     const std::optional<QColor>& background) const {
    QRect textFrame = cellFrame;
    if (image_) {
        const QRect imagePart(cellFrame.topLeft(), QSize(imageWidth() + imageInset, cellFrame.height()));
        if (background)
            painter.fillRect(imagePart, *background);
        painter.drawPixmap(imageFrameForCellFrame(cellFrame), *image_);
        textFrame = textFrameForCellFrame(cellFrame);
    }
    painter.drawText(textFrame, Qt::AlignLeft | Qt::AlignVCenter, text);
}
