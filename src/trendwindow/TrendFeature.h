#pragma once

#include "exchange/MeasurementSink.h"
#include "trend/TrendBuffer.h"
#include "trend/TrendPlacement.h"
#include "trend/WholeLineFile.h"
#include "trendwindow/TrendWindow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class frmMain;
class MessageBoxes;

// The trend chart and the recorder, hung on the main window without moving any of it: a
// context menu on the form with "趋势图" (Ctrl+T) and "开始记录..."/"停止记录" (Ctrl+R), the
// shortcuts live whenever the main window or the chart has the focus. It listens to the decoded
// poll replies, keeps the last hour of them for the chart (empty at start, kept while the chart is
// closed) and appends each to the CSV file while recording, with the main window's title saying so.
//
// Create it after the window and destroy it before; the actions are named "actTrend" and
// "actRecord".
class TrendFeature : public QObject, public MeasurementSink {
    Q_OBJECT
public:
    using Clock = TrendWindow::Clock;
    using PathPrompt = std::function<QString()>;

    // Its messages go through the window's boxes, so that one shows at a time.
    explicit TrendFeature(frmMain& window);
    ~TrendFeature() override;

    // Opens the trend window, or raises it when open. The first time, it goes beside the main
    // window, which moves toward an edge to make room where the screen needs it (see
    // trend/TrendPlacement.h); later it opens where it was left.
    void ShowTrend();
    // Where the chart, whose frame would be `trendFrame` in size, and the main window go on a
    // screen whose available area is `screen`. The controls the chart must never cover are the
    // 串口设置 and MODBUS设置 frames and 单次, 循环 and 停止.
    TrendArrangement Arrange(const QSize& trendFrame, const QRect& screen) const;
    // nullptr until the trend is first shown, and while the chart plugin cannot be loaded.
    TrendWindow* Trend() const { return m_trend; }

    // Appends to `path` from the next decoded reply on. A file that cannot be opened gives one
    // message and no recording; false then.
    bool StartRecording(const QString& path);
    // A file that did not keep what was written (the system says so at the close) gives a message.
    void StopRecording();
    bool Recording() const { return m_recorder.IsOpen(); }

    const TrendBuffer& Buffer() const { return m_buffer; }
    // The time of each point, milliseconds since the epoch; tests set a clock of their own.
    void SetClock(Clock clock);
    // What "开始记录..." asks for the file with; an empty answer records nothing.
    void SetPathPrompt(PathPrompt prompt) { m_askPath = std::move(prompt); }

    QAction* TrendAction() const { return m_trendAction; }
    QAction* RecordAction() const { return m_recordAction; }

    void MeasurementDecoded(const Measurement& measurement) override;

private:
    void RecordTriggered();
    void ShowRecordingState();
    // The message for a recording the system refused, with its reason; shown once the reply
    // handler has finished.
    void TellWriteFailed(const QString& path);
    QString AskPath();

    frmMain& m_window;
    MessageBoxes& m_boxes;
    QString m_title; // the window's own title, without the recording note

    TrendBuffer m_buffer;
    Clock m_clock;
    WholeLineFile m_recorder;
    PathPrompt m_askPath;
    int m_illuminanceDecimals = 0;
    int m_currentDecimals = 2;

    QPointer<TrendWindow> m_trend;
    QAction* m_trendAction = nullptr;
    QAction* m_recordAction = nullptr;
};
