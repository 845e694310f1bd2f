/*
 * Draws a one-pixel line given in parent coordinates from a widget sized to its box.
 */
#include "window/LineShape.h"

#include <QPainter>

LineShape::LineShape(QPoint from, QPoint to, QWidget* parent)
    : QWidget(parent), m_from(from), m_to(to) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(QRect(from, to).normalized());
}

void LineShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 0));
    // Subtracting the widget's position turns the parent's points into its own.
    painter.drawLine(m_from - pos(), m_to - pos());
}
