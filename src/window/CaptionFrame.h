#pragma once

#include <QGroupBox>

// A titled frame drawn the same on every style: an etched border whose top line runs through
// the middle of the caption, on the window's background. Children are placed absolutely,
// measured from the frame's outer top-left corner.
class CaptionFrame : public QGroupBox {
    Q_OBJECT
public:
    explicit CaptionFrame(const QString& caption, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
