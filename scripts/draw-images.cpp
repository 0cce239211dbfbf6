// Draws the program's own images into src/Resources/. Not part of the build; run it after a change:
//   g++ -std=c++20 -fPIC scripts/draw-images.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw-images
//   QT_QPA_PLATFORM=offscreen /tmp/draw-images src/Resources
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

// A new QImage has undefined pixels, so it is cleared before anything is drawn; otherwise the area
// around the shapes would show garbage.
QImage canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The corner points are laid out for a 64 by 64 image, scaled first and then shifted. With scale
// 0.5 and an offset of 10, 10 the corner (36, 6) lands on (28, 13). The outline is scaled too, so
// its weight stays in proportion. The painter keeps the new pen and brush afterwards.
void bolt(QPainter& p, double scale, double dx, double dy) {
    QPolygonF shape{{36, 6}, {14, 36}, {29, 36}, {23, 58}, {50, 26}, {35, 26}, {42, 6}};
    for (QPointF& pt : shape)
        pt = QPointF(pt.x() * scale + dx, pt.y() * scale + dy);
    p.setPen(QPen(QColor("#7a5a00"), 1.5 * scale));
    p.setBrush(QColor("#ffd34d"));
    p.drawPolygon(shape);
}

QImage thunderbolt() {
    QImage image = canvas(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#2d5f8b"));
    // Leaves a margin of 4 pixels on each side. The unscaled bolt spans x 14 to 50 and y 6 to 58,
    // so it fits inside.
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    bolt(p, 1.0, 0, 0);
    return image;
}

// A disk drawn as a rounded slab; the accent tells the kind apart.
QImage disk(const QColor& body, const QColor& accent, bool house) {
    QImage image = canvas(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs from 2 pixels above the slab to 2 below it, so its end colours lie just
    // outside the shape.
    QLinearGradient g(0, 14, 0, 52);
    g.setColorAt(0, body.lighter(130));
    g.setColorAt(1, body.darker(120));
    p.setPen(QPen(body.darker(160), 1.5));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(6, 16, 52, 34), 7, 7);
    p.setBrush(accent);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(48, 42), 3, 3);
    if (house) {
        QPainterPath roof;
        roof.moveTo(20, 34);
        roof.lineTo(32, 22);
        roof.lineTo(44, 34);
        roof.closeSubpath();
        p.setBrush(accent);
        p.drawPath(roof);
        // The walls start at y 33, one pixel above the roof's lower edge at 34, so smoothing
        // leaves no seam between the two.
        p.drawRect(QRectF(24, 33, 16, 11));
    } else {
        p.setBrush(accent);
        p.drawRoundedRect(QRectF(12, 40, 24, 4), 2, 2);
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? argv[1] : ".");
    // The && chain stops at the first image that cannot be saved; the later ones are then not
    // drawn and the exit status is 1. The .png suffix selects the file format.
    const bool ok =
        thunderbolt().save(out.filePath("thunderbolt.png")) &&
        disk(QColor("#9aa4ad"), QColor("#2d5f8b"), true).save(out.filePath("HomeFolderIcon.png")) &&
        disk(QColor("#b8c0c8"), QColor("#4a9d5b"), false).save(out.filePath("InternalDiskIcon.png")) &&
        disk(QColor("#d9a441"), QColor("#5a3c00"), false).save(out.filePath("ExternalDiskIcon.png")) &&
        help().save(out.filePath("HelpIcon.png")) && banner().save(out.filePath("TS_Banner.png"));
    return ok ? 0 : 1;
}
