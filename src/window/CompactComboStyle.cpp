/*
 * Replaces only the arrow and edit-field rectangles of combo boxes; every other control and
 * sub-control goes to the proxied style.
 */
#include "window/CompactComboStyle.h"

#include <QStyleOptionComplex>

namespace {
constexpr int kArrowWidth = 13;
constexpr int kFrameWidth = 2;
} // namespace

QRect CompactComboStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                        SubControl subControl, const QWidget* widget) const {
    if (control == CC_ComboBox) {
        const QRect r = option->rect;
        if (subControl == SC_ComboBoxArrow)
            return visualRect(option->direction, r,
                              QRect(r.right() - kArrowWidth + 1, r.top(), kArrowWidth, r.height()));
        if (subControl == SC_ComboBoxEditField)
            return visualRect(option->direction, r,
                              QRect(r.left() + kFrameWidth, r.top() + kFrameWidth,
                                    r.width() - kArrowWidth - kFrameWidth - 1,
                                    r.height() - 2 * kFrameWidth));
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}
