#include "window/CaptionFrame.h"

#include <QPainter>

CaptionFrame::CaptionFrame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
    setAutoFillBackground(true);
}

void CaptionFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());

    const QFontMetrics metrics(font());
    const int lineTop = metrics.height() / 2;
    const QRect border = rect().adjusted(0, lineTop, -2, -2);
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(border);
    painter.setPen(Qt::white);
    painter.drawRect(border.translated(1, 1));

    // The caption interrupts the top line, a few pixels in from the left edge.
    const QString caption = title();
    const QRect captionBox(6, 0, metrics.horizontalAdvance(caption) + 4, metrics.height());
    painter.fillRect(captionBox, palette().window());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(captionBox, Qt::AlignCenter, caption);
}
