#pragma once

#include "trend/TrendBuffer.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;
class MessageBoxes;

// The trend of the illuminance and the reference current against time, drawn from a buffer it
// does not own. Non-modal; hiding it keeps nothing of its own but the span and pause choices.
// It redraws from a timer, a few times a second at most, never per reading, and not at all
// while hidden or paused.
//
// Controls carry object names for tests: "cboSpan", "cmdPause", "cmdSaveImage",
// "lblIlluminanceStats", "lblCurrentStats".
class TrendWindow : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<std::int64_t()>; // milliseconds since the epoch

    // Span choices, in minutes, in the order of the list.
    static constexpr int kSpans[] = {1, 5, 15, 60};
    static constexpr int kRedrawMilliseconds = 250;

    TrendWindow(const TrendBuffer& buffer, Clock clock, MessageBoxes& boxes,
                QWidget* parent = nullptr);

    // The digits after the point of the values as the main window shows them: the statistics
    // are written alike.
    void SetDecimals(int illuminance, int current);

    int SpanMinutes() const;
    void SetSpanMinutes(int minutes);
    bool Paused() const { return m_paused; }
    void SetPaused(bool paused);
    // Draws the span now (the timer does it on its own while shown and running).
    void Redraw();
    bool SaveImage(const QString& path);

    QLineSeries* IlluminanceSeries() const { return m_illuminance; }
    QLineSeries* CurrentSeries() const { return m_current; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void AskAndSaveImage();
    QString StatisticsText(const QString& name, int decimals, bool any, double latest,
                           double minimum, double maximum, double mean) const;

    const TrendBuffer& m_buffer;
    Clock m_clock;
    MessageBoxes& m_boxes;
    QTimer m_redraw;
    bool m_paused = false;
    std::int64_t m_pausedAt = 0;
    int m_illuminanceDecimals = 0;
    int m_currentDecimals = 2;

    QComboBox* m_span = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_save = nullptr;
    QChart* m_chart = nullptr;
    QChartView* m_view = nullptr;
    QLineSeries* m_illuminance = nullptr;
    QLineSeries* m_current = nullptr;
    QDateTimeAxis* m_time = nullptr;
    QValueAxis* m_illuminanceAxis = nullptr;
    QValueAxis* m_currentAxis = nullptr;
    QLabel* m_illuminanceStats = nullptr;
    QLabel* m_currentStats = nullptr;
};
