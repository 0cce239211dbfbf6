#pragma once

#include <QRect>

class QWidget;

// A frame in points with the origin at the bottom left of its parent and y growing upwards, the way the
// window's frames are drawn. Qt places widgets from the top left; frameToGeometry is the one conversion.
struct PointFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const PointFrame&, const PointFrame&) = default;
};

// The Qt geometry of a frame inside a parent of the given height.
QRect frameToGeometry(const PointFrame& frame, double parentHeight);

// The frame of a Qt geometry inside a parent of the given height; the inverse of frameToGeometry.
PointFrame geometryToFrame(const QRect& geometry, double parentHeight);

// Places a child widget at a frame measured from the bottom of a parent of the given height. Callers pass
// the height the parent is laid out for, which need not be its current one.
void setWidgetFrame(QWidget* widget, const PointFrame& frame, double parentHeight);
