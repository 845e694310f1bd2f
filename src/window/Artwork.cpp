/*
 * Paints the status lamps and the window icon with QPainter onto transparent pixmaps, so each is
 * built at run time at the size asked for. LampPixmap scales by the device pixel ratio; the icon
 * is drawn in a 32-unit square scaled to the size asked for.
 */
#include "window/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace {

QColor BaseColour(LampColour colour) {
    switch (colour) {
    case LampColour::Green: return {0, 190, 40};
    case LampColour::Yellow: return {255, 205, 0};
    case LampColour::Red: return {225, 20, 20};
    }
    // Reached only for a value outside the three named colours.
    return Qt::gray;
}

} // namespace

QPixmap LampPixmap(LampColour colour, qreal devicePixelRatio) {
    // The physical side is rounded up: a ratio of 1.25 gives 20 pixels, 1.5 gives 24; the pixmap's
    // ratio then lets the painter keep working in the 16 logical pixels.
    const int side = static_cast<int>(std::ceil(kLampSize * devicePixelRatio));
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel of margin keeps the anti-aliased 1-pixel rim inside the pixmap; the gradient
    // centre sits 2 pixels up and left of the body centre (8,8), with radius 14 × 0.65 = 9.1.
    const QRectF body(1.0, 1.0, kLampSize - 2.0, kLampSize - 2.0);
    const QColor base = BaseColour(colour);

    // Lit glass: bright towards the upper left, the base colour at the rim.
    QRadialGradient glass(body.center() - QPointF(2.0, 2.0), body.width() * 0.65);
    glass.setColorAt(0.0, base.lighter(170));
    glass.setColorAt(0.55, base);
    glass.setColorAt(1.0, base.darker(140));
    painter.setPen(QPen(base.darker(220), 1.0));
    painter.setBrush(glass);
    painter.drawEllipse(body);

    // A small reflection makes it read as a lamp rather than a dot.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 170));
    painter.drawEllipse(QRectF(4.0, 3.5, 4.5, 3.0));
    return pixmap;
}

QPixmap WindowIconPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // All drawing below is in a 32 × 32 square, so a size of 16 halves every coordinate.
    painter.scale(size / 32.0, size / 32.0);

    // Sky tile.
    QLinearGradient sky(0, 0, 0, 32);
    sky.setColorAt(0.0, QColor(40, 110, 200));
    sky.setColorAt(1.0, QColor(15, 45, 110));
    painter.setPen(QPen(QColor(10, 30, 80), 1.0));
    painter.setBrush(sky);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 31.0, 31.0), 5.0, 5.0);

    // Sun with eight rays.
    const QPointF sun(16.0, 11.5);
    painter.setPen(QPen(QColor(255, 215, 40), 2.0, Qt::SolidLine, Qt::RoundCap));
    for (int ray = 0; ray < 8; ++ray) {
        // Eight rays 45 degrees apart, each from 7 to 9.5 units off the sun's centre, leaving a
        // 2-unit gap around the disc of radius 5.
        const double angle = ray * std::numbers::pi / 4.0;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(sun + direction * 7.0, sun + direction * 9.5);
    }
    // The pen stays off from here on, so the sun, the body and the dome have no outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 225, 60));
    painter.drawEllipse(sun, 5.0, 5.0);

    // The sensor: a white dome on a grey body.
    painter.setBrush(QColor(200, 205, 210));
    painter.drawRect(QRectF(6.0, 26.0, 20.0, 4.0));
    QPainterPath dome;
    dome.moveTo(9.0, 26.0);
    // Starting at the left end (9,26) and sweeping 180 degrees clockwise over the top gives the
    // upper half of the ellipse, 6 units high, sitting on the body's top edge; closing runs back
    // along y = 26.
    dome.arcTo(QRectF(9.0, 20.0, 14.0, 12.0), 180.0, -180.0);
    dome.closeSubpath();
    painter.setBrush(QColor(245, 248, 250));
    painter.drawPath(dome);
    return pixmap;
}

QIcon WindowIcon() {
    QIcon icon;
    // Both sizes go into one icon, from which Qt picks by the size needed.
    icon.addPixmap(WindowIconPixmap(kWindowIconSize));
    icon.addPixmap(WindowIconPixmap(16));
    return icon;
}
