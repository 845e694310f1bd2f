/*
 * Lays out the text as runs of non-blank characters separated by blanks of a fixed width, half the
 * advance of 中 in the label's font. Painting and CharacterX walk the text the same way, so a
 * position reported is where that character is drawn.
 */
#include "window/BlankSpacedLabel.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace {

constexpr QChar kBlank = QLatin1Char(' ');

// Calls draw(x, run) for each run of non-blank characters, up to character `end`, and gives the
// x where `end` starts.
template <typename Draw>
qreal WalkRuns(const QString& text, const QFontMetricsF& metrics, qreal x, int end, Draw draw) {
    const qreal blank = metrics.horizontalAdvance(QChar(0x4E2D)) / 2.0; // half of 中
    int i = 0;
    while (i < end) {
        // Each blank adds the same width however many stand in a row: "ab  c" puts "c" one full 中
        // width after "ab" ends.
        if (text[i] == kBlank) {
            x += blank;
            ++i;
            continue;
        }
        int j = i;
        while (j < end && text[j] != kBlank)
            ++j;
        const QString run = text.mid(i, j - i);
        draw(x, run);
        x += metrics.horizontalAdvance(run);
        i = j;
    }
    return x;
}

} // namespace

qreal BlankSpacedLabel::CharacterX(int index) const {
    const QString caption = text();
    // An index past the end gives where the text ends; a negative one gives the left edge of the
    // contents.
    const int end = std::clamp(index, 0, static_cast<int>(caption.size()));
    return WalkRuns(caption, QFontMetricsF(font()), contentsRect().left(), end,
                    [](qreal, const QString&) {});
}

void BlankSpacedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QFontMetricsF metrics(font());
    // One line from the top of the contents: the label's alignment and word wrap play no part in
    // where the text goes.
    const qreal baseline = contentsRect().top() + metrics.ascent();
    const QString caption = text();
    WalkRuns(caption, metrics, contentsRect().left(), static_cast<int>(caption.size()),
             [&](qreal x, const QString& run) { painter.drawText(QPointF(x, baseline), run); });
}
