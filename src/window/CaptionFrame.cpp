#include "window/CaptionFrame.h"

#include <QPaintEvent>
#include <QPainter>

CaptionFrame::CaptionFrame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
    setAutoFillBackground(true);
}

void CaptionFrame::paintEvent(QPaintEvent* event) {
    // A control inside that changes repaints only its own patch of the frame: the border and the
    // caption are drawn only where that patch meets them (the caption's text layout is the
    // costly part).
    const QRect patch = event->rect();
    QPainter painter(this);
    painter.fillRect(patch, palette().window());

    const QFontMetrics metrics(font());
    const int lineTop = metrics.height() / 2;
    const QRect border = rect().adjusted(0, lineTop, -2, -2);
    if (!border.adjusted(2, 2, -1, -1).contains(patch)) {
        painter.setPen(QColor(160, 160, 160));
        painter.drawRect(border);
        painter.setPen(Qt::white);
        painter.drawRect(border.translated(1, 1));
    }

    // The caption interrupts the top line, a few pixels in from the left edge.
    if (patch.top() >= metrics.height())
        return;
    const QString caption = title();
    const QRect captionBox(6, 0, metrics.horizontalAdvance(caption) + 4, metrics.height());
    if (!patch.intersects(captionBox))
        return;
    painter.fillRect(captionBox, palette().window());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(captionBox, Qt::AlignCenter, caption);
}
