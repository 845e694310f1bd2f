#include "trendchart/TrendChartWindow.h"

#include "exchange/WholeFile.h"
#include "form/MessageBoxes.h"
#include "trend/SpanStatistics.h"
#include "trend/TrendDecimation.h"

#include <QApplication>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QPushButton>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr std::int64_t kMillisecondsPerMinute = 60'000;
// Lines of up to this many points are drawn smoothed.
constexpr std::size_t kSmoothPoints = 400;

// Ticks of the time scale, the ends included; on a chart narrower than kNarrowChart, where seven
// times of day would not fit side by side, four.
constexpr int kTimeTicks = 7;
constexpr int kNarrowTimeTicks = 4;
constexpr int kNarrowChart = 480;

// The main window's fonts: the application's, with fallbacks that can draw Chinese.
QFont TrendFont(qreal pointSize) {
    QFont font;
    font.setFamilies({QApplication::font().family(), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("SimSun"), QStringLiteral("sans-serif")});
    font.setPointSizeF(pointSize);
    return font;
}

QList<QPointF> ToPoints(const SeriesPoints& points) {
    QList<QPointF> out;
    out.reserve(static_cast<qsizetype>(points.size()));
    for (const auto& [time, value] : points)
        out.append(QPointF(static_cast<qreal>(time), value));
    return out;
}

// A range around [low, high] with a little room above and below, so a flat line is not drawn
// on the frame, rounded to tidy ticks: the scale moves in those steps. It is worked out on an axis
// of its own and only then given to the chart's: setting the raw range and then rounding it would
// change the chart's axis twice at every redraw, and the chart lays itself out again at each
// change, even when the rounded range is the one it already shows.
void Fit(QValueAxis* axis, double low, double high) {
    double room = (high - low) * 0.05;
    if (room <= 0)
        room = std::max(std::abs(high) * 0.05, 1.0);
    QValueAxis tidy;
    tidy.setTickCount(axis->tickCount());
    // Readings that cannot go below zero are not drawn over a negative scale.
    tidy.setRange(low >= 0 ? std::max(low - room, 0.0) : low - room, high + room);
    tidy.applyNiceNumbers();
    if (tidy.tickCount() != axis->tickCount())
        axis->setTickCount(tidy.tickCount());
    if (tidy.min() != axis->min() || tidy.max() != axis->max())
        axis->setRange(tidy.min(), tidy.max());
    // As many decimals as the step between ticks needs: 0, 5000, 10000 rather than 5000.0.
    const double step = (axis->max() - axis->min()) / std::max(axis->tickCount() - 1, 1);
    const int decimals = step > 0 ? static_cast<int>(std::ceil(-std::log10(step) - 1e-9)) : 0;
    const QString format = QStringLiteral("%.%1f").arg(std::clamp(decimals, 0, 6));
    if (format != axis->labelFormat())
        axis->setLabelFormat(format);
}

} // namespace

// One value drawn as broken lines on its axes: a line series a stretch, in the value's pen (the
// first carries the legend's entry), and the readings that stand alone as dots of its colour.
// Series are kept for the next redraw: a chart lays itself out again when one is added.
class BrokenLine {
public:
    BrokenLine(QChart* chart, const QString& name, const QPen& pen, QAbstractAxis* time,
               QAbstractAxis* values)
        : m_chart(chart), m_name(name), m_pen(pen), m_time(time), m_values(values) {
        m_dots = new QScatterSeries(chart);
        m_dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        m_dots->setMarkerSize(std::max(pen.widthF() * 2.5, 5.0));
        m_dots->setColor(pen.color());
        m_dots->setBorderColor(pen.color());
        Add(m_dots);
        HideFromLegend(m_dots);
        m_lines.push_back(NewLine());
    }

    void Show(const BrokenSeries& series) {
        while (m_lines.size() < series.lines.size()) {
            m_lines.push_back(NewLine());
            HideFromLegend(m_lines.back());
        }
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (i < series.lines.size())
                m_lines[i]->replace(ToPoints(series.lines[i]));
            else if (m_lines[i]->count() > 0)
                m_lines[i]->clear();
        }
        const QList<QPointF> dots = ToPoints(series.lone);
        if (dots != m_dots->points())
            m_dots->replace(dots);
    }

    QList<QList<QPointF>> Lines() const {
        QList<QList<QPointF>> lines;
        for (const QLineSeries* line : m_lines)
            if (line->count() > 0)
                lines.append(line->points());
        for (const QPointF& dot : m_dots->points())
            lines.append({dot});
        std::sort(lines.begin(), lines.end(), [](const QList<QPointF>& a, const QList<QPointF>& b) {
            return a.front().x() < b.front().x();
        });
        return lines;
    }

    QList<QPointF> Points() const {
        QList<QPointF> points;
        for (const QList<QPointF>& line : Lines())
            points.append(line);
        return points;
    }

    const QPen& Pen() const { return m_pen; }

private:
    QLineSeries* NewLine() {
        auto* line = new QLineSeries(m_chart);
        line->setName(m_name);
        line->setPen(m_pen);
        Add(line);
        return line;
    }

    void Add(QXYSeries* series) {
        m_chart->addSeries(series);
        series->attachAxis(m_time);
        series->attachAxis(m_values);
    }

    void HideFromLegend(QXYSeries* series) const {
        for (QLegendMarker* marker : m_chart->legend()->markers(series))
            marker->setVisible(false);
    }

    QChart* m_chart;
    QString m_name;
    QPen m_pen;
    QAbstractAxis* m_time;
    QAbstractAxis* m_values;
    QScatterSeries* m_dots = nullptr;
    std::vector<QLineSeries*> m_lines; // the chart owns them
};

TrendChartWindow::TrendChartWindow(const TrendBuffer& buffer, Clock clock, MessageBoxes& boxes,
                                   QWidget* parent)
    : TrendWindow(parent), m_buffer(buffer), m_clock(std::move(clock)), m_boxes(boxes) {
    setObjectName(QStringLiteral("frmTrend"));
    setWindowTitle(QStringLiteral("趋势图"));
    setFont(TrendFont(9));
    resize(820, 520);

    auto* spanLabel = new QLabel(QStringLiteral("时间跨度"), this);
    m_span = new QComboBox(this);
    m_span->setObjectName(QStringLiteral("cboSpan"));
    for (int minutes : kSpans)
        m_span->addItem(QStringLiteral("%1分钟").arg(minutes), minutes);
    m_span->setCurrentIndex(1);
    m_pause = new QPushButton(QStringLiteral("暂停"), this);
    m_pause->setObjectName(QStringLiteral("cmdPause"));
    m_save = new QPushButton(QStringLiteral("保存图片"), this);
    m_save->setObjectName(QStringLiteral("cmdSaveImage"));

    auto* controls = new QHBoxLayout;
    controls->addWidget(spanLabel);
    controls->addWidget(m_span);
    controls->addSpacing(12);
    controls->addWidget(m_pause);
    controls->addWidget(m_save);
    controls->addStretch();

    m_chart = new QChart;
    m_chart->setFont(TrendFont(9));
    m_chart->legend()->setFont(TrendFont(9));
    m_chart->legend()->setAlignment(Qt::AlignTop);
    m_chart->setMargins(QMargins(4, 4, 4, 4));

    m_time = new QDateTimeAxis(m_chart);
    m_time->setFormat(QStringLiteral("HH:mm:ss"));
    m_time->setTitleText(QStringLiteral("时间"));
    m_time->setTickCount(kTimeTicks);
    m_illuminanceAxis = new QValueAxis(m_chart);
    m_illuminanceAxis->setTitleText(QStringLiteral("光照度"));
    m_currentAxis = new QValueAxis(m_chart);
    m_currentAxis->setTitleText(QStringLiteral("参考电流(mA)"));
    m_currentAxis->setRange(4, 20); // the output's own span until readings come
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(m_time), static_cast<QAbstractAxis*>(m_illuminanceAxis),
          static_cast<QAbstractAxis*>(m_currentAxis)}) {
        axis->setLabelsFont(TrendFont(8));
        axis->setTitleFont(TrendFont(9));
    }
    m_chart->addAxis(m_time, Qt::AlignBottom);
    m_chart->addAxis(m_illuminanceAxis, Qt::AlignLeft);
    m_chart->addAxis(m_currentAxis, Qt::AlignRight);

    // The reference current follows the illuminance linearly, so with both axes fitted to
    // their spans the two lines lie on each other: the current is drawn dashed over the
    // illuminance's wider line, and both stay visible.
    m_illuminance =
        std::make_unique<BrokenLine>(m_chart, QStringLiteral("光照度"),
                                     QPen(QColor(32, 120, 200), 2.5), m_time, m_illuminanceAxis);
    m_current = std::make_unique<BrokenLine>(m_chart, QStringLiteral("参考电流(mA)"),
                                             QPen(QColor(230, 110, 20), 1.5, Qt::DashLine), m_time,
                                             m_currentAxis);
    // Each axis in its line's colour, so it is clear which scale belongs to which line.
    m_illuminanceAxis->setLinePenColor(m_illuminance->Pen().color());
    m_illuminanceAxis->setLabelsColor(m_illuminance->Pen().color());
    m_currentAxis->setLinePenColor(m_current->Pen().color());
    m_currentAxis->setLabelsColor(m_current->Pen().color());

    m_view = new QChartView(m_chart, this);

    m_illuminanceStats = new QLabel(this);
    m_illuminanceStats->setObjectName(QStringLiteral("lblIlluminanceStats"));
    m_currentStats = new QLabel(this);
    m_currentStats->setObjectName(QStringLiteral("lblCurrentStats"));
    for (QLabel* label : {m_illuminanceStats, m_currentStats}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // On a narrow screen the chart is sized to the room beside the main window: the figures
        // then take two lines rather than widen it.
        label->setWordWrap(true);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_illuminanceStats);
    layout->addWidget(m_currentStats);

    m_redraw.setInterval(kRedrawMilliseconds);
    connect(&m_redraw, &QTimer::timeout, this, &TrendChartWindow::Redraw);
    connect(m_span, &QComboBox::currentIndexChanged, this, [this] { Redraw(); });
    connect(m_pause, &QPushButton::clicked, this, [this] { SetPaused(!m_paused); });
    connect(m_save, &QPushButton::clicked, this, &TrendChartWindow::AskAndSaveImage);

    Redraw();
}

void TrendChartWindow::SetDecimals(int illuminance, int current) {
    m_illuminanceDecimals = illuminance;
    m_currentDecimals = current;
}

int TrendChartWindow::SpanMinutes() const { return m_span->currentData().toInt(); }

void TrendChartWindow::SetSpanMinutes(int minutes) {
    const int index = m_span->findData(minutes);
    if (index >= 0)
        m_span->setCurrentIndex(index);
}

void TrendChartWindow::SetPaused(bool paused) {
    if (paused == m_paused)
        return;
    if (paused)
        m_pausedAt = m_clock();
    m_paused = paused;
    m_pause->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
    Redraw();
    if (!paused && isVisible())
        m_redraw.start();
    else
        m_redraw.stop();
}

void TrendChartWindow::Redraw() {
    const std::int64_t end = m_paused ? m_pausedAt : m_clock();
    const std::int64_t from = end - SpanMinutes() * kMillisecondsPerMinute;
    const std::size_t first = m_buffer.FirstAtOrAfter(from);
    const std::size_t last = m_buffer.FirstAtOrAfter(end + 1);

    // A point per pixel column of the plot is all a line can show: the lowest and the highest
    // of every two columns. A pause shorter than such a column could not be seen.
    const auto buckets = static_cast<std::size_t>(std::max(m_chart->plotArea().width() / 2, 100.0));
    const std::int64_t column = (end - from) / static_cast<std::int64_t>(buckets);
    const auto stretches = JoinedStretches(m_buffer, first, last, column);
    const BrokenSeries illuminance =
        DecimateStretches(m_buffer, stretches, buckets, &TrendPoint::illuminance);
    std::size_t drawn = illuminance.lone.size();
    for (const SeriesPoints& line : illuminance.lines)
        drawn += line.size();
    // Smoothing a dense line costs twice the redraw (some 20 ms against 8 ms for a full hour);
    // a dense line gains nothing from it.
    m_view->setRenderHint(QPainter::Antialiasing, drawn <= kSmoothPoints);
    m_illuminance->Show(illuminance);
    m_current->Show(DecimateStretches(m_buffer, stretches, buckets, &TrendPoint::current));
    // The time scale moves on in steps of the distance between two of its ticks (a sixth of the
    // span with seven), rather than at every redraw: the chart lays itself out again only when a
    // step is taken, the newest point is never more than a step from the right edge, and the
    // ticks fall on round times.
    const int ticks = m_view->width() < kNarrowChart ? kNarrowTimeTicks : kTimeTicks;
    if (m_time->tickCount() != ticks)
        m_time->setTickCount(ticks);
    const std::int64_t step = SpanMinutes() * kMillisecondsPerMinute / (ticks - 1);
    const std::int64_t shownEnd = step > 0 ? (end / step + (end % step > 0 ? 1 : 0)) * step : end;
    const QDateTime shownFrom = QDateTime::fromMSecsSinceEpoch(shownEnd - (end - from));
    const QDateTime shownTo = QDateTime::fromMSecsSinceEpoch(shownEnd);
    if (m_time->min() != shownFrom || m_time->max() != shownTo)
        m_time->setRange(shownFrom, shownTo);

    const auto statistics = ComputeSpanStatistics(m_buffer, first, last);
    const auto current = statistics ? statistics->current : std::nullopt;
    if (statistics)
        Fit(m_illuminanceAxis, statistics->illuminance.minimum, statistics->illuminance.maximum);
    if (current)
        Fit(m_currentAxis, current->minimum, current->maximum);

    const SeriesStatistics none;
    const SeriesStatistics& lux = statistics ? statistics->illuminance : none;
    const SeriesStatistics& mA = current ? *current : none;
    m_illuminanceStats->setText(StatisticsText(QStringLiteral("光照度"), m_illuminanceDecimals,
                                               statistics.has_value(), lux.latest, lux.minimum,
                                               lux.maximum, lux.mean));
    m_currentStats->setText(StatisticsText(QStringLiteral("参考电流(mA)"), m_currentDecimals,
                                           current.has_value(), mA.latest, mA.minimum, mA.maximum,
                                           mA.mean));
}

QString TrendChartWindow::StatisticsText(const QString& name, int decimals, bool any, double latest,
                                         double minimum, double maximum, double mean) const {
    if (!any)
        return QStringLiteral("%1：无数据").arg(name);
    auto fixed = [decimals](double value) {
        return QString::fromStdString(FormatFixed(value, decimals));
    };
    return QStringLiteral("%1：最新 %2　最小 %3　最大 %4　平均 %5")
        .arg(name, fixed(latest), fixed(minimum), fixed(maximum), fixed(mean));
}

QString TrendChartWindow::SaveImage(const QString& path) {
    // Encoded in memory and written whole: a picture cut short by a full disk is no picture.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!m_view->grab().save(&buffer, "PNG"))
        return QStringLiteral("PNG 编码失败");
    return QString::fromStdString(WriteWholeFile(
        path.toStdString(), {png.constData(), static_cast<std::size_t>(png.size())}));
}

TrendChartWindow::~TrendChartWindow() = default;

QList<QPointF> TrendChartWindow::IlluminancePoints() const { return m_illuminance->Points(); }

QList<QPointF> TrendChartWindow::CurrentPoints() const { return m_current->Points(); }

QList<QList<QPointF>> TrendChartWindow::IlluminanceLines() const { return m_illuminance->Lines(); }

QList<QList<QPointF>> TrendChartWindow::CurrentLines() const { return m_current->Lines(); }

void TrendChartWindow::AskAndSaveImage() {
    const QString name =
        QStringLiteral("趋势图_%1.png")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path = m_askImagePath
                             ? m_askImagePath(name)
                             : QFileDialog::getSaveFileName(this, QStringLiteral("保存图片"), name,
                                                            QStringLiteral("PNG 图片 (*.png)"));
    if (path.isEmpty())
        return;
    if (const QString why = SaveImage(path); !why.isEmpty())
        m_boxes.Show(QStringLiteral("无法保存图片“%1”（%2）。").arg(path, why).toStdString(),
                     MessageIcon::Exclamation);
}

void TrendChartWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Redraw();
    if (!m_paused)
        m_redraw.start();
}

void TrendChartWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_redraw.stop();
}
