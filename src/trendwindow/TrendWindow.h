#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <QtPlugin>

#include <cstdint>
#include <functional>

class MessageBoxes;
class TrendBuffer;

// The trend of the illuminance and the reference current against time, drawn from a buffer it
// does not own. Non-modal; hiding it keeps nothing of its own but the span and pause choices.
// It redraws from a timer, a few times a second at most, never per reading, and not at all
// while hidden or paused.
//
// The window is drawn with Qt Charts, which with the OpenGL it pulls in is a good part of what a
// start of the tool would load: the chart plugin (src/trendchart) implements this class and is
// loaded when the chart is first opened (see TrendWindowLoader.h).
//
// Controls carry object names for tests: "cboSpan", "cmdPause", "cmdSaveImage",
// "lblIlluminanceStats", "lblCurrentStats".
class TrendWindow : public QWidget {
public:
    using Clock = std::function<std::int64_t()>; // milliseconds since the epoch

    // Span choices, in minutes, in the order of the list.
    static constexpr int kSpans[] = {1, 5, 15, 60};
    static constexpr int kRedrawMilliseconds = 250;

    // The digits after the point of the values as the main window shows them: the statistics
    // are written alike.
    virtual void SetDecimals(int illuminance, int current) = 0;

    virtual int SpanMinutes() const = 0;
    virtual void SetSpanMinutes(int minutes) = 0;
    virtual bool Paused() const = 0;
    virtual void SetPaused(bool paused) = 0;
    // Draws the span now (the timer does it on its own while shown and running).
    virtual void Redraw() = 0;
    // The chart as a PNG picture in `path`, written whole (see exchange/WholeFile.h): empty, or
    // the system's reason why not.
    virtual QString SaveImage(const QString& path) = 0;
    // What 保存图片 asks for the file with, given the name it suggests; an empty answer saves
    // nothing. Without one, a plain file dialog asks.
    virtual void SetImagePathPrompt(std::function<QString(const QString&)> prompt) = 0;

    // The points of the illuminance and of the current as last drawn, in time order: the time in
    // milliseconds since the epoch and the value.
    virtual QList<QPointF> IlluminancePoints() const = 0;
    virtual QList<QPointF> CurrentPoints() const = 0;
    // The same points as the lines drawn: the line breaks where no reading of 循环 came for three
    // poll periods, and a reading that stands alone (a single poll's) is a line of one point,
    // drawn as a dot.
    virtual QList<QList<QPointF>> IlluminanceLines() const = 0;
    virtual QList<QList<QPointF>> CurrentLines() const = 0;

protected:
    explicit TrendWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}
};

// What the chart plugin offers: trend windows.
class TrendWindowFactory {
public:
    virtual ~TrendWindowFactory() = default;

    virtual TrendWindow* Create(const TrendBuffer& buffer, TrendWindow::Clock clock,
                                MessageBoxes& boxes, QWidget* parent) = 0;
};

#define PX_TREND_WINDOW_FACTORY_IID "io.github.px95r72.TrendWindowFactory/3"
Q_DECLARE_INTERFACE(TrendWindowFactory, PX_TREND_WINDOW_FACTORY_IID)
