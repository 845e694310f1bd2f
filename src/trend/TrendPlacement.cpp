#include "trend/TrendPlacement.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {

enum class Side { Right, Left, Below, Above };
constexpr std::array<Side, 4> kSides{Side::Right, Side::Left, Side::Below, Side::Above};

bool Horizontal(Side side) { return side == Side::Right || side == Side::Left; }

long long Area(const QRect& rect) {
    return rect.isEmpty() ? 0 : static_cast<long long>(rect.width()) * rect.height();
}

int Clamp(int value, int low, int high) { return std::max(std::min(value, high), low); }

// `at` moved as little as needed to lie within the screen (its top left corner first, for a
// window larger than the screen).
QPoint WithinScreen(QPoint at, const QSize& size, const QRect& screen) {
    at.setX(Clamp(at.x(), screen.left(), screen.right() + 1 - size.width()));
    at.setY(Clamp(at.y(), screen.top(), screen.bottom() + 1 - size.height()));
    return at;
}

// The chart of `size` on `side` of `main`, the tops or left edges lined up as far as the screen
// allows; none where it does not fit there within the screen.
std::optional<QRect> Beside(const QRect& main, const QSize& size, Side side, const QRect& screen) {
    if (size.width() > screen.width() || size.height() > screen.height())
        return std::nullopt;
    QPoint at;
    switch (side) {
    case Side::Right: at = QPoint(main.right() + 1, main.top()); break;
    case Side::Left: at = QPoint(main.left() - size.width(), main.top()); break;
    case Side::Below: at = QPoint(main.left(), main.bottom() + 1); break;
    case Side::Above: at = QPoint(main.left(), main.top() - size.height()); break;
    }
    const QRect rect(at, size);
    if (Horizontal(side) ? rect.left() < screen.left() || rect.right() > screen.right()
                         : rect.top() < screen.top() || rect.bottom() > screen.bottom())
        return std::nullopt;
    return QRect(WithinScreen(at, size, screen), size);
}

// The main window moved as little as needed, along the side's axis, to leave `room` on that side
// within the screen; none where the screen is too small for both.
std::optional<QPoint> MadeRoom(const QRect& main, int room, Side side, const QRect& screen) {
    const QPoint at = WithinScreen(main.topLeft(), main.size(), screen);
    switch (side) {
    case Side::Right:
        if (screen.width() < main.width() + room)
            return std::nullopt;
        return QPoint(std::min(at.x(), screen.right() + 1 - room - main.width()), at.y());
    case Side::Left:
        if (screen.width() < main.width() + room)
            return std::nullopt;
        return QPoint(std::max(at.x(), screen.left() + room), at.y());
    case Side::Below:
        if (screen.height() < main.height() + room)
            return std::nullopt;
        return QPoint(at.x(), std::min(at.y(), screen.bottom() + 1 - room - main.height()));
    case Side::Above:
        if (screen.height() < main.height() + room)
            return std::nullopt;
        return QPoint(at.x(), std::max(at.y(), screen.top() + room));
    }
    return std::nullopt;
}

int Distance(const QPoint& a, const QPoint& b) { return (a - b).manhattanLength(); }

// The main window moved as little as needed for a chart of `size` beside it on some side.
std::optional<TrendArrangement> MovedBeside(const QRect& main, const QSize& size,
                                            const QRect& screen) {
    std::optional<TrendArrangement> best;
    for (const Side side : kSides) {
        const auto at =
            MadeRoom(main, Horizontal(side) ? size.width() : size.height(), side, screen);
        if (!at)
            continue;
        const auto trend = Beside(QRect(*at, main.size()), size, side, screen);
        if (trend &&
            (!best || Distance(*at, main.topLeft()) < Distance(best->main, main.topLeft())))
            best = TrendArrangement{*at, *trend};
    }
    return best;
}

// The chart sized to the room beside the main window moved to the nearer edge.
std::optional<TrendArrangement> Shrunk(const QRect& main, const QSize& preferred,
                                       const QRect& screen) {
    std::optional<TrendArrangement> best;
    const QSize rooms[] = {
        QSize(std::min(screen.width() - main.width(), preferred.width()),
              std::min(screen.height(), preferred.height())),
        QSize(std::min(screen.width(), preferred.width()),
              std::min(screen.height() - main.height(), preferred.height())),
    };
    for (const QSize& size : rooms) {
        if (size.width() < kTrendMinimum.width() || size.height() < kTrendMinimum.height())
            continue;
        const auto arrangement = MovedBeside(main, size, screen);
        if (arrangement && (!best || Area(arrangement->trend) > Area(best->trend)))
            best = arrangement;
    }
    return best;
}

// On a screen too small for both: the main window stays, the chart goes where it covers none of
// `controls` and as little of the main window as it can.
TrendArrangement Overlapping(const QRect& main, const std::vector<QRect>& controls,
                             const QSize& preferred, const QRect& screen) {
    const auto covered = [&](const QRect& trend) {
        long long area = 0;
        for (const QRect& control : controls)
            area += Area(trend & control);
        return area;
    };
    constexpr int kStep = 8;
    const QSize sizes[] = {preferred.boundedTo(screen.size()),
                           kTrendMinimum.boundedTo(screen.size())};
    std::optional<QRect> leastCovering;
    for (const QSize& size : sizes) {
        std::optional<QRect> best;
        const int lastX = screen.right() + 1 - size.width();
        const int lastY = screen.bottom() + 1 - size.height();
        for (int x = screen.left();; x = std::min(x + kStep, lastX)) {
            for (int y = screen.top();; y = std::min(y + kStep, lastY)) {
                const QRect trend(QPoint(x, y), size);
                const long long controlsCovered = covered(trend);
                if (controlsCovered == 0 && (!best || Area(trend & main) < Area(*best & main)))
                    best = trend;
                if (!leastCovering || controlsCovered < covered(*leastCovering))
                    leastCovering = trend;
                if (y >= lastY)
                    break;
            }
            if (x >= lastX)
                break;
        }
        if (best)
            return {main.topLeft(), *best};
    }
    return {main.topLeft(), *leastCovering};
}

} // namespace

TrendArrangement ArrangeTrend(const QRect& main, const std::vector<QRect>& controls,
                              const QSize& preferred, const QRect& screen) {
    for (const Side side : kSides)
        if (const auto trend = Beside(main, preferred, side, screen))
            return {main.topLeft(), *trend};
    if (const auto moved = MovedBeside(main, preferred, screen))
        return *moved;
    if (const auto shrunk = Shrunk(main, preferred, screen))
        return *shrunk;
    return Overlapping(main, controls, preferred, screen);
}
