/*
 * Paints the status lamps as one widget, keeping each lamp's state, name, rectangle and prescaled
 * picture in a vector ordered back to front. AddLamp appends in front, Raise rotates a lamp to the
 * end, and paintEvent draws the vector in order so the last lamp covers the rest. LampAt walks it
 * in reverse for the top lamp under a point, which event uses to keep tool tips to the lamps.
 */
#include "window/LampPicture.h"

#include <QEvent>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

LampPicture::LampPicture(QWidget* parent) : QWidget(parent) {}

void LampPicture::AddLamp(Indicator state, const QString& name, const QRect& rect,
                          const QPixmap& picture) {
    // Scaled once, smoothly, as an image label with scaled contents scales its picture.
    const qreal ratio = devicePixelRatio();
    // The size is multiplied by the ratio so the pixmap holds device pixels: a 16×16 rect at ratio
    // 2 gives a 32×32 image, drawn back at 16×16.
    QPixmap scaled = QPixmap::fromImage(picture.toImage().scaled(
        rect.size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    scaled.setDevicePixelRatio(ratio);
    m_lamps.push_back({state, name, rect, std::move(scaled)});
    update(rect);
}

void LampPicture::Raise(Indicator state) {
    const auto lamp = std::find_if(m_lamps.begin(), m_lamps.end(),
                                   [state](const Lamp& l) { return l.state == state; });
    // A lamp not present, or already last and so in front, leaves the order and the picture as
    // they are.
    if (lamp == m_lamps.end() || lamp + 1 == m_lamps.end())
        return;
    // Rotation keeps the others' order: Connected, Yellow, NotConnected with Connected raised
    // becomes Yellow, NotConnected, Connected.
    std::rotate(lamp, lamp + 1, m_lamps.end());
    update(m_lamps.back().rect);
}

Indicator LampPicture::Front() const {
    return m_lamps.empty() ? Indicator::Connected : m_lamps.back().state;
}

QRect LampPicture::LampRect(Indicator state) const {
    for (const Lamp& lamp : m_lamps)
        if (lamp.state == state)
            return lamp.rect;
    return {};
}

QString LampPicture::LampAt(const QPoint& point) const {
    for (auto lamp = m_lamps.rbegin(); lamp != m_lamps.rend(); ++lamp)
        if (lamp->rect.contains(point))
            return lamp->name;
    return {};
}

bool LampPicture::event(QEvent* event) {
    // The tool tip belongs to the lamps, not to the space beside them.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<const QHelpEvent*>(event);
        // Off every lamp, any tip showing is hidden and the event ends here, so no tool tip
        // appears.
        if (LampAt(help->pos()).isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
    }
    return QWidget::event(event);
}

void LampPicture::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    for (const Lamp& lamp : m_lamps)
        painter.drawPixmap(lamp.rect.topLeft(), lamp.picture);
}
