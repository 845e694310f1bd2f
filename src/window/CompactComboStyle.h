#pragma once

#include <QProxyStyle>

// The application style with a narrow drop-down button, so that a list 57 pixels wide still
// shows a three-character Chinese text such as "无校验" whole.
class CompactComboStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget) const override;
};
