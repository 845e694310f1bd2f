#pragma once

#include <QPoint>
#include <QWidget>

// A one-pixel line between two points of its parent, like a drawn line on a form. The widget
// covers just the line's bounding box and lets the mouse through.
class LineShape : public QWidget {
    Q_OBJECT
public:
    LineShape(QPoint from, QPoint to, QWidget* parent = nullptr);

    QPoint From() const { return m_from; }
    QPoint To() const { return m_to; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPoint m_from;
    QPoint m_to;
};
