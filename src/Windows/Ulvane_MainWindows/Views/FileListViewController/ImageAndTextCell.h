#pragma once

#include <optional>

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

// A text cell that can draw a small image in front of its text, 3 points in from the left and centred
// vertically. Copying the cell copies its image.
class ImageAndTextCell {
public:
    static constexpr int imageInset = 3;

    const std::optional<QPixmap>& image() const { return image_; }
    void setImage(std::optional<QPixmap> image) { image_ = std::move(image); }

    // Where the image goes in cellFrame; empty without an image.
    QRect imageFrameForCellFrame(const QRect& cellFrame) const;
    // The part of cellFrame left for the text (and for editing or selecting it).
    QRect textFrameForCellFrame(const QRect& cellFrame) const;
    // The natural size: the text's own size widened by the image and its inset.
    QSize cellSize(const QSize& textSize) const;
    // Fills the image's part with background when given, draws the image and then the text.
    void drawWithFrame(QPainter& painter, const QRect& cellFrame, const QString& text,
                       const std::optional<QColor>& background = std::nullopt) const;

private:
    int imageWidth() const { return image_ ? qRound(image_->deviceIndependentSize().width()) : 0; }

    std::optional<QPixmap> image_;
};
