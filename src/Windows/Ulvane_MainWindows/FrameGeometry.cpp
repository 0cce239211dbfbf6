/*
 * Converts between frames measured from the bottom and Qt rectangles measured from the top by
 * flipping y against the parent's height.
 */
#include "FrameGeometry.h"

#include <cmath>

#include <QWidget>

namespace {
int toPixels(double points) {
    return static_cast<int>(std::lround(points));
}
} // namespace

// A frame at y 170 with height 500 in a parent of 700 gets top 700 - 670 = 30. Each value is
// rounded separately, so fractions do not survive a round trip.
QRect frameToGeometry(const PointFrame& frame, double parentHeight) {
    return QRect(toPixels(frame.x), toPixels(parentHeight - (frame.y + frame.height)), toPixels(frame.width),
                 toPixels(frame.height));
}

PointFrame geometryToFrame(const QRect& geometry, double parentHeight) {
    return PointFrame{static_cast<double>(geometry.x()),
                      parentHeight - static_cast<double>(geometry.y()) -
                          static_cast<double>(geometry.height()),
                      static_cast<double>(geometry.width()), static_cast<double>(geometry.height())};
}

void setWidgetFrame(QWidget* widget, const PointFrame& frame, double parentHeight) {
    widget->setGeometry(frameToGeometry(frame, parentHeight));
}
