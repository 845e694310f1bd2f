#include "trend/TrendPlacement.h"

#include <algorithm>
#include <array>

namespace {

// `at` moved as little as needed to lie within the screen (its top left corner first, for a
// window larger than the screen).
QPoint WithinScreen(QPoint at, const QSize& size, const QRect& screen) {
    at.setX(std::max(std::min(at.x(), screen.right() + 1 - size.width()), screen.left()));
    at.setY(std::max(std::min(at.y(), screen.bottom() + 1 - size.height()), screen.top()));
    return at;
}

long long Area(const QRect& rect) {
    return rect.isEmpty() ? 0 : static_cast<long long>(rect.width()) * rect.height();
}

} // namespace

QPoint TrendWindowPlace(const QRect& main, const QSize& trend, const QRect& screen) {
    const QPoint right(main.right() + 1, main.top());
    if (right.x() + trend.width() <= screen.right() + 1)
        return WithinScreen(right, trend, screen);
    const QPoint below(main.left(), main.bottom() + 1);
    if (below.y() + trend.height() <= screen.bottom() + 1)
        return WithinScreen(below, trend, screen);

    // No room beside it: the place within the screen that covers it least, in this order of
    // preference where they tie: beside it as far as the screen allows, then the corners.
    const QPoint far(screen.right() + 1 - trend.width(), screen.bottom() + 1 - trend.height());
    const std::array<QPoint, 8> candidates{right,
                                           below,
                                           QPoint(main.left() - trend.width(), main.top()),
                                           QPoint(main.left(), main.top() - trend.height()),
                                           far,
                                           QPoint(screen.left(), far.y()),
                                           QPoint(far.x(), screen.top()),
                                           screen.topLeft()};
    QPoint best = WithinScreen(candidates[0], trend, screen);
    long long least = Area(QRect(best, trend) & main);
    for (const QPoint& candidate : candidates) {
        const QPoint at = WithinScreen(candidate, trend, screen);
        const long long covered = Area(QRect(at, trend) & main);
        if (covered < least) {
            least = covered;
            best = at;
        }
    }
    return best;
}
