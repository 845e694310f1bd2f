/*
 * Declares the trend window drawn with Qt Charts. Each Redraw reads the chosen span from the
 * shared TrendBuffer, ending at the clock's time or at the pause, thins it into line stretches and
 * lone dots, fits both value axes and writes the span's statistics. A timer repeats Redraw only
 * while the window is shown and not paused: showing redraws at once, and hiding stops the timer.
 * The points and lines accessors read back what the chart's series hold.
 */
#pragma once

#include "trend/TrendBuffer.h"
#include "trendwindow/TrendWindow.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class BrokenLine;
class QPushButton;
class QValueAxis;

// The trend window drawn with Qt Charts: the time span list, pause and save buttons, the chart
// with the illuminance on the left axis and the current on the right, and the span's statistics.
class TrendChartWindow : public TrendWindow {
    Q_OBJECT
public:
    TrendChartWindow(const TrendBuffer& buffer, Clock clock, MessageBoxes& boxes,
                     QWidget* parent = nullptr);
    ~TrendChartWindow() override;

    void SetDecimals(int illuminance, int current) override;
    int SpanMinutes() const override;
    void SetSpanMinutes(int minutes) override;
    bool Paused() const override { return m_paused; }
    void SetPaused(bool paused) override;
    void Redraw() override;
    QString SaveImage(const QString& path) override;
    // When set, AskAndSaveImage takes its path from this prompt instead of a file dialog, and an
    // empty path saves nothing.
    void SetImagePathPrompt(std::function<QString(const QString&)> prompt) override {
        m_askImagePath = std::move(prompt);
    }
    QList<QPointF> IlluminancePoints() const override;
    QList<QPointF> CurrentPoints() const override;
    QList<QList<QPointF>> IlluminanceLines() const override;
    QList<QList<QPointF>> CurrentLines() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void AskAndSaveImage();
    QString StatisticsText(const QString& name, int decimals, bool any, double latest,
                           double minimum, double maximum, double mean) const;

    // Held by reference, so the buffer must outlive the window; every redraw reads it afresh.
    const TrendBuffer& m_buffer;
    Clock m_clock;
    MessageBoxes& m_boxes;
    std::function<QString(const QString&)> m_askImagePath;
    QTimer m_redraw;
    bool m_paused = false;
    // The clock's time when the pause began; while paused, Redraw ends the span here.
    std::int64_t m_pausedAt = 0;
    int m_illuminanceDecimals = 0;
    int m_currentDecimals = 2;

    QComboBox* m_span = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_save = nullptr;
    QChart* m_chart = nullptr;
    QChartView* m_view = nullptr;
    std::unique_ptr<BrokenLine> m_illuminance;
    std::unique_ptr<BrokenLine> m_current;
    QDateTimeAxis* m_time = nullptr;
    QValueAxis* m_illuminanceAxis = nullptr;
    QValueAxis* m_currentAxis = nullptr;
    QLabel* m_illuminanceStats = nullptr;
    QLabel* m_currentStats = nullptr;
};
