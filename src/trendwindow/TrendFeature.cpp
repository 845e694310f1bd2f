#include "trendwindow/TrendFeature.h"

#include "trend/CsvFormat.h"
#include "trend/SpanStatistics.h"
#include "trendwindow/TrendWindowLoader.h"
#include "window/FileChoice.h"
#include "window/FormMenu.h"
#include "window/frmMain.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include <limits>
#include <vector>

namespace {

// Wall time at the start plus a steady clock: the points stay in order when the system clock
// is set while the tool runs, and the axis still reads as the time of day.
TrendFeature::Clock SteadyWallClock() {
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    const std::int64_t start = QDateTime::currentMSecsSinceEpoch();
    return [elapsed, start] { return start + elapsed->elapsed(); };
}

} // namespace

TrendFeature::TrendFeature(frmMain& window)
    : m_window(window), m_boxes(window.Controller().Boxes()), m_title(window.windowTitle()),
      m_clock(SteadyWallClock()) {

    m_trendAction = new QAction(QStringLiteral("趋势图"), this);
    m_trendAction->setObjectName(QStringLiteral("actTrend"));
    m_trendAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    m_recordAction = new QAction(QStringLiteral("开始记录..."), this);
    m_recordAction->setObjectName(QStringLiteral("actRecord"));
    m_recordAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(m_trendAction, &QAction::triggered, this, &TrendFeature::ShowTrend);
    connect(m_recordAction, &QAction::triggered, this, &TrendFeature::RecordTriggered);

    // Actions of the window itself: their shortcuts work whichever control has the focus.
    window.addAction(m_trendAction);
    window.addAction(m_recordAction);

    // On the form's menu, which a right click anywhere on the form finds.
    QMenu* menu = FormContextMenu(window);
    menu->addAction(m_trendAction);
    menu->addAction(m_recordAction);

    window.Controller().SetMeasurementSink(this);
    // No reading comes while a tool has 循环 paused: the title says the recording waits.
    window.Controller().onPollingPaused = [this](bool) { ShowRecordingState(); };
}

TrendFeature::~TrendFeature() {
    m_window.Controller().onPollingPaused = nullptr;
    m_window.Controller().SetMeasurementSink(nullptr);
    m_recorder.Close();    // the window goes too: no one is left to tell
    delete m_trend.data(); // it draws from m_buffer
}

void TrendFeature::ShowTrend() {
    if (m_trend == nullptr) {
        // The chart plugin is loaded now, not at start: most runs never open the chart.
        QString why;
        TrendWindowFactory* charts = LoadTrendWindowFactory(TrendChartFolders(), why);
        if (charts == nullptr) {
            m_boxes.Show(QStringLiteral("无法打开趋势图（%1）。").arg(why).toStdString(),
                         MessageIcon::Exclamation);
            return;
        }
        m_trend = charts->Create(
            m_buffer, [this] { return m_clock(); }, m_boxes, &m_window);
        m_trend->SetDecimals(m_illuminanceDecimals, m_currentDecimals);
        m_trend->SetImagePathPrompt([this](const QString& name) {
            return AskFile(m_trend, FileKind::Image, QFileDialog::AcceptSave,
                           QStringLiteral("保存图片"), name);
        });
        // The same keys work while the chart has the focus.
        m_trend->addAction(m_trendAction);
        m_trend->addAction(m_recordAction);
        // Beside the main window the first time; later it opens where the user left it. Its
        // frame will be as the main window's: the same decoration around it.
        if (const QScreen* screen = m_window.screen()) {
            const QSize decoration = m_window.frameGeometry().size() - m_window.size();
            const TrendArrangement place =
                Arrange(m_trend->size() + decoration, screen->availableGeometry());
            if (place.main != m_window.frameGeometry().topLeft())
                m_window.move(place.main);
            m_trend->resize(place.trend.size() - decoration);
            m_trend->move(place.trend.topLeft());
        }
    }
    m_trend->show();
    m_trend->raise();
    m_trend->activateWindow();
}

TrendArrangement TrendFeature::Arrange(const QSize& trendFrame, const QRect& screen) const {
    std::vector<QRect> controls;
    for (const char* name : {"Frame5", "Frame10", "comDoOnce", "cmdOneM", "cmdStopOnce"})
        if (const auto* control = m_window.findChild<const QWidget*>(QLatin1String(name)))
            controls.emplace_back(m_window.geometry().topLeft() +
                                      control->mapTo(&m_window, QPoint(0, 0)),
                                  control->size());
    return ArrangeTrend(m_window.frameGeometry(), controls, trendFrame, screen);
}

bool TrendFeature::StartRecording(const QString& path) {
    StopRecording();
    if (!m_recorder.Open(path, CsvFileHeader())) {
        const QString why = m_recorder.ErrorText();
        m_recorder.Close();
        m_boxes.Show(QStringLiteral("无法打开记录文件“%1”（%2），未开始记录。")
                         .arg(QDir::toNativeSeparators(path), why)
                         .toStdString(),
                     MessageIcon::Exclamation);
        return false;
    }
    ShowRecordingState();
    return true;
}

void TrendFeature::StopRecording() {
    const QString path = m_recorder.Path();
    if (!m_recorder.Close())
        TellWriteFailed(path);
    ShowRecordingState();
}

void TrendFeature::TellWriteFailed(const QString& path) {
    const QString message = QStringLiteral("写入记录文件“%1”失败（%2），记录已停止。")
                                .arg(QDir::toNativeSeparators(path), m_recorder.ErrorText());
    // Shown after the reply handler has finished, so the modal box does not hold it up.
    QTimer::singleShot(0, this, [this, message] {
        m_boxes.Show(message.toStdString(), MessageIcon::Exclamation);
    });
}

void TrendFeature::SetClock(Clock clock) { m_clock = std::move(clock); }

void TrendFeature::MeasurementDecoded(const Measurement& measurement) {
    // Only a reply that carries the illuminance is a reading; the current may be missing (a
    // poll of fewer registers), and the chart and the file then leave it out.
    if (!measurement.illuminance)
        return;

    // A few cheap steps per reply: the chart draws from its own timer.
    const double current = measurement.current ? measurement.current->number
                                               : std::numeric_limits<double>::quiet_NaN();
    // A reading of 循环 continues the line of the one before unless three of its periods passed
    // without one; any other reading stands alone.
    const auto period = m_window.Controller().PollPeriod();
    m_buffer.Append({m_clock(), measurement.illuminance->number, current, 3 * period.count()});
    const int luxDecimals = DecimalsOf(measurement.illuminance->text);
    const int currentDecimals =
        measurement.current ? DecimalsOf(measurement.current->text) : m_currentDecimals;
    if (m_trend != nullptr &&
        (luxDecimals != m_illuminanceDecimals || currentDecimals != m_currentDecimals))
        m_trend->SetDecimals(luxDecimals, currentDecimals);
    m_illuminanceDecimals = luxDecimals;
    m_currentDecimals = currentDecimals;

    if (!m_recorder.IsOpen())
        return;
    if (m_recorder.Write(CsvLine(measurement)))
        return;
    TellWriteFailed(m_recorder.Path());
    // One message: a close that fails as well says nothing new.
    m_recorder.Close();
    ShowRecordingState();
}

void TrendFeature::RecordTriggered() {
    if (Recording()) {
        StopRecording();
        return;
    }
    const QString path = AskPath();
    if (!path.isEmpty())
        StartRecording(path);
}

QString TrendFeature::AskPath() {
    if (m_askPath)
        return m_askPath();
    const QString name =
        QStringLiteral("光照度记录_%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    // An existing file is appended to, so choosing one needs no warning.
    return AskFile(&m_window, FileKind::Recording, QFileDialog::AcceptSave,
                   QStringLiteral("开始记录"), name);
}

void TrendFeature::ShowRecordingState() {
    if (Recording()) {
        m_recordAction->setText(QStringLiteral("停止记录"));
        const QString state = m_window.Controller().PollingPaused() ? QStringLiteral("记录暂停")
                                                                    : QStringLiteral("记录中");
        m_window.setWindowTitle(QStringLiteral("%1 - %2：%3")
                                    .arg(m_title, state, QFileInfo(m_recorder.Path()).fileName()));
    } else {
        m_recordAction->setText(QStringLiteral("开始记录..."));
        m_window.setWindowTitle(m_title);
    }
}
