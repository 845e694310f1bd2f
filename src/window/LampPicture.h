#pragma once

#include "form/Controls.h"

#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

// Picture2, the status indicator: three lamps stacked at one place (imgNotConnected, ImgYellow,
// imgConnected), the one raised last in front. One widget paints them all, back to front, as the
// three images stacked would show them: their antialiased rims show through one another. A change
// of lamp repaints this one widget, once.
class LampPicture : public QWidget {
    Q_OBJECT
public:
    explicit LampPicture(QWidget* parent = nullptr);

    // A lamp of `state` named `name` over `rect`, its picture scaled to fill it; in front of the
    // lamps added before it.
    void AddLamp(Indicator state, const QString& name, const QRect& rect, const QPixmap& picture);
    // Brings the lamp of `state` to the front; one already there repaints nothing.
    void Raise(Indicator state);
    Indicator Front() const;

    QRect LampRect(Indicator state) const;
    // The name of the lamp seen at `point` (the front-most lamp over it); empty where none is.
    QString LampAt(const QPoint& point) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Lamp {
        Indicator state;
        QString name;
        QRect rect;
        QPixmap picture; // scaled to `rect` at the device pixel ratio
    };
    std::vector<Lamp> m_lamps; // back to front
};
