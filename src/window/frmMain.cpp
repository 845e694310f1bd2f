/*
 * Lays out the main window from fixed twip coordinates converted to device-independent pixels, and
 * gives FormController its widgets through accessors keyed by the Field, List, Label, Button and
 * Indicator enums. The constructor builds the four frames and the bottom row, sets the tab chain,
 * then creates the controller and wires clicks, list picks, the link and the timers to its
 * handlers, keeping each connection so the destructor can cut them before the children go. Setters
 * skip writes that change nothing, and list edits from code run with signals blocked, so only a
 * user's pick raises activated. Opening the port can wait until after the first paint through
 * AfterFirstPaint.
 */
#include "window/frmMain.h"

#include "control/MakerLink.h"
#include "window/Artwork.h"
#include "window/BlankSpacedLabel.h"
#include "window/CaptionFrame.h"
#include "window/CompactComboStyle.h"
#include "window/LampPicture.h"
#include "window/LineShape.h"
#include "window/LinkLabel.h"
#include "window/LogField.h"
#include "window/PortToolTips.h"
#include "window/QtMessageBoxes.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QUrl>

#include <functional>

namespace {

// Layout units: 15 twips are one device-independent pixel, so Qt's high-DPI scaling sizes the
// window for the screen.
constexpr double kTwipsPerPixel = 15.0;

// Rounds to the nearest pixel: the window's 9765 by 7860 twips become 651 by 524 pixels, and a
// 255-twip label height becomes 17.
int Px(int twips) { return qRound(twips / kTwipsPerPixel); }

// Each value is converted on its own, so Twips(120, 120, 2415, 7335) gives x 8, y 8, width 161 and
// height 489.
QRect Twips(int left, int top, int width, int height) {
    return {Px(left), Px(top), Px(width), Px(height)};
}

QPoint TwipPoint(int x, int y) { return {Px(x), Px(y)}; }

const QColor kWindowGrey(224, 224, 224);
const QColor kHintRed(255, 0, 0);
const QColor kLinkGrey(64, 64, 64);

// Fonts a machine without the named ones can draw Chinese with.
const QStringList kCjkFallbacks{"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Source Han Sans SC",
                                "Microsoft YaHei",     "SimSun",           "Droid Sans Fallback"};

// The requested families come first, then the CJK fallbacks and the generic sans-serif;
// removeDuplicates keeps each first occurrence, so SimSun asked for by SongTiFont stays ahead of
// its place among the fallbacks. The list is taken by value, so the caller's list is untouched.
QFont FontOf(QStringList families, qreal pointSize) {
    families << kCjkFallbacks << QStringLiteral("sans-serif");
    families.removeDuplicates();
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(pointSize);
    return font;
}

// The application font at 9 pt, the size the layout's 15-twip pixels were measured with.
QFont WindowFont() { return FontOf({QApplication::font().family()}, 9.0); }

QFont SongTiFont(qreal pointSize) {
    return FontOf({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun")},
                  pointSize);
}

// Liberation Sans and Nimbus Sans share Arial's metrics, so where Arial is missing the text keeps
// its width.
QFont ArialFont(qreal pointSize) {
    return FontOf(
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans")},
        pointSize);
}

QFont SansSerifFont(qreal pointSize) {
    return FontOf({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                   QStringLiteral("DejaVu Sans")},
                  pointSize);
}

// Only WindowText changes, on a copy of the widget's current palette, so every other role keeps
// what the widget had.
void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Builds the name_index form the layout's names use: Indexed("Label5", 2) gives "Label5_2".
QString Indexed(const char* name, int index) {
    return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(index);
}

// Labels draw their text from the top-left, as the layout's label boxes assume.
QLabel* AddLabel(QWidget* parent, const QString& name, const QString& caption, QRect rect,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(rect);
    label->setAlignment(alignment);
    return label;
}

CaptionFrame* AddFrame(QWidget* parent, const QString& name, const QString& caption, QRect rect) {
    auto* frame = new CaptionFrame(caption, parent);
    frame->setObjectName(name);
    frame->setGeometry(rect);
    return frame;
}

QComboBox* AddList(QWidget* parent, const QString& name, QRect rect) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setGeometry(rect);
    // A drop-down list whose text part takes typing; typed text never becomes an entry.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // Nor a choice: when the text part loses the focus or takes Enter, QComboBox selects the
    // entry that matches the typed text and raises activated, so "COM2" typed and left with
    // Tab would switch the port. Only picking an entry is a choice; typed text stays text.
    QObject::disconnect(box->lineEdit(), &QLineEdit::editingFinished, box, nullptr);
    auto* style = new CompactComboStyle;
    style->setParent(box); // setStyle does not take ownership
    box->setStyle(style);
    return box;
}

// The list's design: its entries, nothing selected, and a text of its own.
void SetListDesign(QComboBox* box, const QStringList& items, const QString& text) {
    // The blocker keeps the build-time filling from raising signals. After addItems the first
    // entry is current, so the index is cleared to -1 next, and only then is the text set, because
    // clearing the index also blanks the edit text.
    const QSignalBlocker quiet(box);
    box->addItems(items);
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

// Combo1 is slot 0 and any other List value slot 1, matching m_combos[0] and m_combos[1] as
// BuildSerialFrame fills them.
int ListNumber(List list) { return list == List::Combo1 ? 0 : 1; }

} // namespace

namespace {

// Calls `then` once, on the event loop's next turn after `window`'s first paint event.
class AfterFirstPaint : public QObject {
public:
    // Parented to the window, so it is deleted with the window even if no paint ever arrives.
    AfterFirstPaint(QWidget& window, std::function<void()> then)
        : QObject(&window), m_then(std::move(then)) {
        window.installEventFilter(this);
    }

protected:
    // The filter removes itself at the first paint, so only one call is queued even when more
    // paints follow; that call runs after this paint has been handled and then deletes the helper.
    // Returning false lets the paint reach the window as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_then();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

} // namespace

frmMain::frmMain(CommControl& comm, MessageBoxes* boxes, QWidget* parent, PortAtStart portAtStart)
    : QWidget(parent), m_comm(comm), m_boxes(boxes), m_timer2(this) {
    m_timer2.setObjectName(QStringLiteral("Timer2"));
    // Without given message boxes the window makes its own, owned by m_ownBoxes, and uses them in
    // their place.
    if (m_boxes == nullptr) {
        m_ownBoxes = std::make_unique<QtMessageBoxes>(this);
        m_boxes = m_ownBoxes.get();
    }

    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("PX95R72-电流型光照度传感器通用工具软件"));
    setWindowIcon(WindowIcon());
    // Sizable, with the system menu and a minimize button but no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWindowGrey);
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(WindowFont());
    resize(Px(9765), Px(7860));

    // The frames come before SetTabOrder, which reads every widget pointer they store; a widget
    // created later also stacks above earlier siblings, which the overlapping captions rely on.
    BuildSerialFrame();
    BuildModbusFrame();
    BuildAddressFrame();
    BuildQueryFrame();
    BuildBottomRow();
    SetTabOrder();

    // The controller is made once every widget exists; Connect follows because each of its
    // handlers captures this controller's pointer.
    m_controller = std::make_unique<FormController>(*this, m_comm, *m_boxes, m_timer2, m_lineTimer);
    m_controller->SetReconnectTimer(&m_reconnectTimer);
    m_controller->SetDueTickTimer(&m_dueTickTimer);
    Connect();

    // Centres the window on the primary screen's available area; without a screen it keeps the
    // position Qt gives it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Load receives whether opening is deferred; when it is, OpenHeldPort runs on the event loop's
    // turn after the first paint, so the window is on screen first.
    const bool later = portAtStart == PortAtStart::AfterFirstFrame;
    m_controller->Load(later);
    if (later)
        new AfterFirstPaint(*this, [this] { m_controller->OpenHeldPort(); });
}

frmMain::~frmMain() {
    // The controller goes before the child widgets, which QWidget's destructor deletes after
    // hiding the window and moving the focus; nothing may reach the controller from then on.
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    // The port may outlive the window: it must not call into the controller about to go.
    m_comm.SetOnComm({});
    // The four timers are stopped as well, so none stays armed once the window is gone.
    m_timer2.SetEnabled(false);
    m_lineTimer.Cancel();
    m_reconnectTimer.Cancel();
    m_dueTickTimer.Cancel();
}

void frmMain::BuildSerialFrame() {
    m_frame5 = AddFrame(this, QStringLiteral("Frame5"), QStringLiteral("串口设置"),
                        Twips(120, 120, 2415, 7335));
    // Every control below is a child of the frame, so its twip coordinates count from the frame's
    // top-left, not the window's.
    QWidget* f = m_frame5;

    AddLabel(f, QStringLiteral("Label3"), QStringLiteral("串口号"), Twips(360, 240, 1092, 252));
    m_combos[0] = AddList(f, QStringLiteral("Combo1"), Twips(1080, 240, 855, 300));
    QStringList ports;
    // The port list holds COM1 to COM25, with nothing selected and COM4 shown as text.
    for (int n = 1; n <= 25; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    SetListDesign(m_combos[0], ports, QStringLiteral("COM4"));

    AddLabel(f, Indexed("Label5", 2), QStringLiteral("波特率"), Twips(360, 600, 612, 252));
    m_combos[1] = AddList(f, QStringLiteral("Combo2"), Twips(1080, 600, 855, 300));
    // The rate list has no entries at build time; 9600 is only the text in its edit part.
    SetListDesign(m_combos[1], {}, QStringLiteral("9600"));
    InstallPortToolTips(m_combos[0], m_combos[1], m_comm);

    AddLabel(f, Indexed("Label5", 0), QStringLiteral("校验位"), Twips(360, 960, 612, 252));
    m_combos[2] = AddList(f, QStringLiteral("Combo3"), Twips(1080, 960, 855, 300));
    SetListDesign(m_combos[2], {QStringLiteral("无校验")}, QStringLiteral("无校验"));

    AddLabel(f, Indexed("Label5", 1), QStringLiteral("数据位"), Twips(360, 1320, 612, 252));
    m_combos[3] = AddList(f, QStringLiteral("Combo4"), Twips(1080, 1320, 855, 300));
    SetListDesign(m_combos[3], {QStringLiteral("8")}, QStringLiteral("8"));

    AddLabel(f, Indexed("Label5", 3), QStringLiteral("停止位"), Twips(360, 1680, 612, 252));
    m_combos[4] = AddList(f, QStringLiteral("Combo5"), Twips(1080, 1680, 855, 300));
    SetListDesign(m_combos[4], {QStringLiteral("1")}, QStringLiteral("1"));

    // The status indicator: three lamps at one place; the one raised last is seen.
    m_picture2 = new LampPicture(f);
    m_picture2->setObjectName(QStringLiteral("Picture2"));
    m_picture2->setGeometry(Twips(600, 2160, 900, 255));
    m_picture2->setAutoFillBackground(true);
    m_picture2->setToolTip(QStringLiteral("数据采集通讯状态指示"));
    struct LampDesign {
        Indicator state;
        const char* name;
        LampColour colour;
        int widthTwips;
    };
    // Back to front: imgConnected ends in front, so the window first shows Connected.
    const LampDesign lamps[] = {
        {Indicator::NotConnected, "imgNotConnected", LampColour::Red, 225},
        {Indicator::Busy, "ImgYellow", LampColour::Yellow, 240},
        {Indicator::Connected, "imgConnected", LampColour::Green, 240},
    };
    const qreal ratio = qApp->devicePixelRatio();
    // Each lamp sits 360 twips (24 px) into the picture and is 240 twips (16 px) high; only its
    // width differs, 225 twips (15 px) for the red one, 240 for the others.
    for (const LampDesign& lamp : lamps)
        m_picture2->AddLamp(lamp.state, QLatin1String(lamp.name),
                            Twips(360, 0, lamp.widthTwips, 240), LampPixmap(lamp.colour, ratio));

    m_cmdCom = AddButton(f, QStringLiteral("cmdCom"), QStringLiteral("打开串口"),
                         Twips(120, 2520, 975, 375));
    m_command1 = AddButton(f, QStringLiteral("Command1"), QStringLiteral("关闭串口"),
                           Twips(1320, 2520, 975, 375));

    AddLabel(f, QStringLiteral("Label7"), QStringLiteral("串口发送数据"),
             Twips(120, 3000, 1335, 255));
    AddLog(f, Field::txtCommand, QStringLiteral("txtCommand"), Twips(120, 3360, 2175, 315));
    AddLabel(f, Indexed("Label1", 0), QStringLiteral("串口接收数据"), Twips(120, 3720, 1335, 255));
    AddLog(f, Field::txtState, QStringLiteral("txtState"), Twips(120, 3960, 2175, 1815));

    AddLabel(f, Indexed("Label1", 1), QStringLiteral("成功接收/循环 计数"),
             Twips(120, 6000, 1935, 255));
    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignTop;
    m_counters[0] = AddLabel(f, QStringLiteral("lblErrCounter"),
                             QString::fromStdString(DesignCaption(Label::lblErrCounter)),
                             Twips(120, 6240, 975, 255), centred);
    // The slash runs from (80, 416) down-left to (72, 432) pixels in the frame, in the gap between
    // lblErrCounter, which ends at x 73, and lblCounter, which starts at x 88.
    auto* slash = new LineShape(TwipPoint(1200, 6240), TwipPoint(1080, 6480), f);
    slash->setObjectName(Indexed("Line1", 0));
    m_counters[1] = AddLabel(f, QStringLiteral("lblCounter"),
                             QString::fromStdString(DesignCaption(Label::lblCounter)),
                             Twips(1320, 6240, 975, 255), centred);
    // The counters change with every poll. Filled with the window's grey, as the frame is below
    // them, they repaint alone: neither the frame nor the caption above, whose bottom pixel row
    // (blank) they cover, is drawn again.
    for (QLabel* counter : m_counters)
        counter->setAutoFillBackground(true);
}

void frmMain::BuildModbusFrame() {
    m_frame10 = AddFrame(this, QStringLiteral("Frame10"), QStringLiteral("MODBUS设置"),
                         Twips(2640, 120, 6375, 735));
    QWidget* f = m_frame10;
    const Qt::Alignment centred = Qt::AlignCenter;
    // Each caption lies partly behind its field, which is created after it and so in front.
    AddLabel(f, Indexed("Label8", 0), QStringLiteral("设备地址"), Twips(120, 360, 855, 255));
    AddField(f, Field::txtStationID, QStringLiteral("txtStationID"), Twips(840, 360, 495, 270),
             centred);
    AddLabel(f, Indexed("Label8", 3), QStringLiteral("功 能 码"), Twips(1560, 360, 855, 255));
    AddField(f, Field::txtFunID, QStringLiteral("txtFunID"), Twips(2280, 360, 495, 270), centred);
    AddLabel(f, Indexed("Label8", 1), QStringLiteral("超始地址"), Twips(2880, 360, 855, 255));
    AddField(f, Field::txtStartID, QStringLiteral("txtStartID"), Twips(3600, 360, 495, 270),
             centred);
    AddLabel(f, Indexed("Label8", 2), QStringLiteral("数据长度"), Twips(4320, 360, 735, 255));
    AddField(f, Field::txtDataLength, QStringLiteral("txtDataLength"), Twips(5040, 360, 495, 270),
             centred);
}

void frmMain::BuildAddressFrame() {
    m_frame12 = AddFrame(this, QStringLiteral("Frame12"), QStringLiteral("设备地址修改操作"),
                         Twips(2640, 960, 6375, 1215));
    QWidget* f = m_frame12;
    // One caption behind both fields: the fields fill its gaps, so the row reads
    // "将地址 [old] 修改为 [new]".
    auto* around = new BlankSpacedLabel(QStringLiteral("将地址      修改为  "), f);
    around->setObjectName(Indexed("Label2", 7));
    around->setGeometry(Twips(240, 630, 1815, 255));
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    AddField(f, Field::txtSetID0, Indexed("txtSetID", 0), Twips(840, 600, 435, 270), left);
    AddField(f, Field::txtSetID1, Indexed("txtSetID", 1), Twips(1920, 600, 555, 270), left);
    m_cmdChangeID = AddButton(f, QStringLiteral("cmdChangeID"), QStringLiteral("执行"),
                              Twips(2880, 600, 1215, 375));
    m_cmdChangeID->setVisible(false); // shown by 修改设备地址 in the form's menu
    m_cmdReadAdd = AddButton(f, QStringLiteral("cmdReadAdd"), QStringLiteral("读地址"),
                             Twips(4560, 600, 1215, 375));
}

void frmMain::BuildQueryFrame() {
    m_frame3 = AddFrame(this, QStringLiteral("Frame3"), QStringLiteral("数据及参数查询"),
                        Twips(2640, 2280, 6375, 5175));
    QWidget* f = m_frame3;

    struct RowDesign {
        int captionIndex; // lblDanWei(captionIndex)
        const char* caption;
        int captionWidth;
        int fieldWidth;
        const char* hintName; // lblDanWei or Label2
        int hintIndex;
        const char* hint;
        int hintWidth;
    };
    // Rows 0 and 1 show a unit text instead of a range hint and have no write button.
    const RowDesign rows[kValueFieldCount] = {
        {2, "光照度", 1395, 1000, "lblDanWei", 0, "LUX", 3255},
        {1, "电流值", 1395, 1000, "lblDanWei", 3, "软件计算参考输出电流值", 3015},
        {6, "量程系数", 1395, 645, "Label2", 4, "值范围为：2000到60000，默认10000", 3015},
        {5, "偏移量", 1155, 645, "Label2", 1, "值范围为：0-20000，默认为0", 2895},
        {7, "未使用", 1395, 645, "Label2", 0, "值范围为：0-20000，默认为20000", 3015},
        {12, "DA输出最小值", 1395, 645, "Label2", 2, "值范围为：700-900，默认为813", 2655},
        {9, "DA输出最大值", 1395, 645, "Label2", 3, "值范围为：4000-4095，默认为4065", 3015},
        {11, "显示最小值", 1395, 645, "Label2", 5, "值范围为：0-2000，默认为0", 3015},
        {4, "显示最大值", 1395, 645, "Label2", 6, "值范围为：0-50000，默认为0", 3015},
        {8, "小数点", 1395, 645, "Label2", 8, "值范围为： 1-4", 2775},
    };
    for (int k = 0; k < kValueFieldCount; ++k) {
        const RowDesign& row = rows[k];
        // Rows lie 360 twips (24 px) apart from 360, so row 0 is at y 24 px and row 9 at 3600
        // twips, 240 px.
        const int top = 360 + 360 * k;
        AddLabel(f, Indexed("lblDanWei", row.captionIndex), QString::fromUtf8(row.caption),
                 Twips(240, top, row.captionWidth, 300));
        QLineEdit* field = AddField(f, *txtValue(k), Indexed("txtValue", k),
                                    Twips(1560, top, row.fieldWidth, 270), Qt::AlignCenter);
        QLabel* hint = nullptr;
        // Rows 0 and 1 put their hint at 2640 twips in Arial 10.5; from row 2 on, 设置 takes that
        // place at 2280 and the hint moves to 3240. Row k's button is cmdSet_(k-2), so row 2 gets
        // cmdSet_0 and row 9 cmdSet_7.
        if (k < 2) {
            hint = AddLabel(f, Indexed(row.hintName, row.hintIndex), QString::fromUtf8(row.hint),
                            Twips(2640, top, row.hintWidth, 255));
            hint->setFont(ArialFont(10.5));
        } else {
            const int index = k - 2;
            m_cmdSet[static_cast<std::size_t>(index)] = AddButton(
                f, Indexed("cmdSet", index), QStringLiteral("设置"), Twips(2280, top, 855, 275));
            hint = AddLabel(f, Indexed(row.hintName, row.hintIndex), QString::fromUtf8(row.hint),
                            Twips(3240, top, row.hintWidth, 255));
        }
        SetTextColour(hint, kHintRed);
        // In the greyed row the field is disabled and its hint hidden; the caption and any 设置
        // button stay as built.
        if (k == kGreyedValueRow) {
            field->setEnabled(false);
            hint->setVisible(false);
        }
    }
    // Index 2 is row 4's button, the 未使用 row.
    m_cmdSet[2]->setEnabled(false); // start-up enables it

    // The separator crosses the frame at 4200 twips (280 px), below the last row's caption, which
    // ends at 3900.
    auto* separator = new LineShape(TwipPoint(240, 4200), TwipPoint(6240, 4200), f);
    separator->setObjectName(QStringLiteral("Line2"));

    AddLabel(f, Indexed("Label8", 4), QStringLiteral("定时时长(ms)"), Twips(240, 4440, 1215, 255));
    AddField(f, Field::txtTimerSet, QStringLiteral("txtTimerSet"), Twips(1560, 4440, 615, 270),
             Qt::AlignLeft | Qt::AlignVCenter);
    m_comDoOnce = AddButton(f, QStringLiteral("comDoOnce"), QStringLiteral("单次"),
                            Twips(2640, 4440, 975, 375));
    m_cmdOneM = AddButton(f, QStringLiteral("cmdOneM"), QStringLiteral("循环"),
                          Twips(3780, 4440, 975, 375));
    m_cmdStopOnce = AddButton(f, QStringLiteral("cmdStopOnce"), QStringLiteral("停止"),
                              Twips(4920, 4440, 855, 375));
}

void frmMain::BuildBottomRow() {
    auto* caption =
        new BlankSpacedLabel(QStringLiteral("QERN青石云桥   手册及资料下载(请点击链接)："), this);
    caption->setObjectName(Indexed("Label1", 2));
    caption->setGeometry(Twips(120, 7560, 5295, 255));
    caption->setFont(SongTiFont(12.0));

    m_lblurl = new LinkLabel(QString::fromUtf8(kMakerAddress), this);
    m_lblurl->setObjectName(QStringLiteral("lblurl"));
    QFont font = SansSerifFont(12.0);
    font.setUnderline(true);
    m_lblurl->setFont(font);
    SetTextColour(m_lblurl, kLinkGrey);
    m_lblurl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Sized to its text from its design place.
    m_lblurl->setGeometry(Twips(5280, 7560, 2160, 300));
    // resize keeps the top-left just set and replaces the design size with the text's size hint.
    m_lblurl->resize(m_lblurl->sizeHint());
}

// setTabOrder puts its second widget straight after its first, so chaining each neighbouring pair
// yields the whole order; a value row is its field and then, from row 2 on, its 设置 button. Every
// pointer read here must already be set by the Build functions.
void frmMain::SetTabOrder() {
    std::vector<QWidget*> chain{m_combos[0], m_combos[1], m_combos[2], m_combos[3],
                                m_combos[4], m_cmdCom,    m_command1};
    for (Field field :
         {Field::txtCommand, Field::txtState, Field::txtStationID, Field::txtFunID,
          Field::txtStartID, Field::txtDataLength, Field::txtSetID0, Field::txtSetID1})
        chain.push_back(m_fields[static_cast<std::size_t>(field)]);
    chain.push_back(m_cmdChangeID);
    chain.push_back(m_cmdReadAdd);
    for (int k = 0; k < kValueFieldCount; ++k) {
        chain.push_back(m_fields[static_cast<std::size_t>(*txtValue(k))]);
        if (k >= 2)
            chain.push_back(m_cmdSet[static_cast<std::size_t>(k - 2)]);
    }
    chain.push_back(m_fields[static_cast<std::size_t>(Field::txtTimerSet)]);
    chain.push_back(m_comDoOnce);
    chain.push_back(m_cmdOneM);
    chain.push_back(m_cmdStopOnce);
    chain.push_back(m_lblurl);
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void frmMain::Connect() {
    FormController* controller = m_controller.get();
    // Each connection is kept in m_connections for the destructor to cut; the handlers capture the
    // raw controller pointer, not the window.
    const auto wire = [this](QPushButton* button, auto handler) {
        m_connections.push_back(connect(button, &QPushButton::clicked, this, handler));
    };
    wire(m_cmdCom, [controller] { controller->cmdComClick(); });
    wire(m_command1, [controller] { controller->Command1Click(); });
    wire(m_comDoOnce, [controller] { controller->comDoOnceClick(); });
    wire(m_cmdOneM, [controller] { controller->cmdOneMClick(); });
    wire(m_cmdStopOnce, [controller] { controller->cmdStopOnceClick(); });
    wire(m_cmdReadAdd, [controller] { controller->cmdReadAddClick(); });
    wire(m_cmdChangeID, [controller] { controller->cmdChangeIDClick(); });
    // index is captured by value, so each button passes its own number to cmdSetClick.
    for (int index = 0; index < kSetButtonCount; ++index)
        wire(m_cmdSet[static_cast<std::size_t>(index)],
             [controller, index] { controller->cmdSetClick(index); });

    // A user's choice in the list; choices made from code come through SetListIndex.
    for (List list : {List::Combo1, List::Combo2})
        m_connections.push_back(connect(ListBox(list), &QComboBox::activated, this,
                                        [controller, list] { controller->ListClick(list); }));

    m_connections.push_back(
        connect(m_lblurl, &LinkLabel::Clicked, this, [controller] { controller->lblurlClick(); }));
    m_connections.push_back(
        connect(&m_timer2, &QtPollTimer::Tick, this, [controller] { controller->Timer2Tick(); }));
    m_connections.push_back(
        connect(&m_lineTimer, &QtLineTimer::Wake, this, [controller] { controller->LineFree(); }));
    m_connections.push_back(connect(&m_dueTickTimer, &QtLineTimer::Wake, this,
                                    [controller] { controller->TakeDueTick(); }));
    m_connections.push_back(connect(&m_reconnectTimer, &QtLineTimer::Wake, this,
                                    [controller] { controller->Reconnect(); }));
}

// The edit is stored under its Field, which is how Text, SetText and FieldEdit find it later; it
// starts with that field's design text.
QLineEdit* frmMain::AddField(QWidget* parent, Field field, const QString& name, QRect rect,
                             Qt::Alignment alignment) {
    auto* edit = new QLineEdit(QString::fromStdString(DesignText(field)), parent);
    edit->setObjectName(name);
    edit->setGeometry(rect);
    edit->setAlignment(alignment);
    m_fields[static_cast<std::size_t>(field)] = edit;
    return edit;
}

// Logs share m_fields with the line edits; Text and SetText tell the two apart by casting.
QPlainTextEdit* frmMain::AddLog(QWidget* parent, Field field, const QString& name, QRect rect) {
    auto* log = new LogField(QString::fromStdString(DesignText(field)), parent);
    log->setObjectName(name);
    log->setGeometry(rect);
    log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control instead of typing a tab into the log.
    log->setTabChangesFocus(true);
    m_fields[static_cast<std::size_t>(field)] = log;
    return log;
}

QPushButton* frmMain::AddButton(QWidget* parent, const QString& name, const QString& caption,
                                QRect rect) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(rect);
    // Enter clicks the focused button, as Space does.
    button->setAutoDefault(true);
    return button;
}

// Gives null when the Field holds a log, since a QPlainTextEdit is not a QLineEdit.
QLineEdit* frmMain::FieldEdit(Field field) const {
    return qobject_cast<QLineEdit*>(m_fields[static_cast<std::size_t>(field)]);
}

QPlainTextEdit* frmMain::LogEdit(Field field) const {
    return qobject_cast<QPlainTextEdit*>(m_fields[static_cast<std::size_t>(field)]);
}

QComboBox* frmMain::ListBox(List list) const {
    return m_combos[static_cast<std::size_t>(ListNumber(list))];
}

QLabel* frmMain::CounterLabel(Label label) const {
    return m_counters[label == Label::lblErrCounter ? 0 : 1];
}

// A log is tried first; any other Field is read as a line edit.
std::string frmMain::Text(Field field) const {
    if (const QPlainTextEdit* log = LogEdit(field))
        return log->toPlainText().toStdString();
    return FieldEdit(field)->text().toStdString();
}

// Each poll writes every field, both counters and the lamp, mostly with what they already show.
// A write that changes nothing is dropped: it would only lay the text out and paint it again.
void frmMain::SetText(Field field, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    // A log is compared through its plain text and changed only through ShowText.
    if (auto* log = qobject_cast<LogField*>(m_fields[static_cast<std::size_t>(field)])) {
        if (log->toPlainText() != shown)
            log->ShowText(shown);
    } else if (QLineEdit* edit = FieldEdit(field); edit->text() != shown) {
        edit->setText(shown);
    }
}

std::string frmMain::Caption(Label label) const {
    return CounterLabel(label)->text().toStdString();
}

// Same rule as SetText: a caption equal to the shown one is not set again.
void frmMain::SetCaption(Label label, const std::string& caption) {
    QLabel* counter = CounterLabel(label);
    if (const QString shown = QString::fromStdString(caption); counter->text() != shown)
        counter->setText(shown);
}

void frmMain::ShowIndicator(Indicator state) { m_picture2->Raise(state); }

Indicator frmMain::ShownIndicator() const { return m_picture2->Front(); }

void frmMain::ClearList(List list) {
    QComboBox* box = ListBox(list);
    const QSignalBlocker quiet(box);
    // The text is read before clear, and the blocker keeps clearing from raising signals about the
    // lost entries.
    const QString text = box->currentText();
    box->clear();
    box->setEditText(text); // clearing takes the entries, not the text
}

void frmMain::AddListItem(List list, int position, const std::string& text) {
    QComboBox* box = ListBox(list);
    const QSignalBlocker quiet(box);
    // Selection and text are read before the insert; with nothing selected both are put back after
    // it, and with an entry selected Qt's own handling of the current entry is left alone.
    const int selected = box->currentIndex();
    const QString shown = box->currentText();
    // A position below zero or past the end appends: -1 on a three-entry list inserts at 3.
    if (position < 0 || position > box->count())
        position = box->count();
    box->insertItem(position, QString::fromStdString(text));
    // Adding an entry selects nothing; Qt would select the first entry of an empty list.
    if (selected < 0) {
        box->setCurrentIndex(-1);
        box->setEditText(shown);
    }
}

std::string frmMain::ListItem(List list, int position) const {
    const QComboBox* box = ListBox(list);
    // An out-of-range position gives an empty string instead of reading past the list.
    if (position < 0 || position >= box->count())
        return {};
    return box->itemText(position).toStdString();
}

int frmMain::ListCount(List list) const { return ListBox(list)->count(); }

int frmMain::ListIndex(List list) const { return ListBox(list)->currentIndex(); }

// An out-of-range position clears the selection. The change is made with signals blocked and
// ListClick is then called directly, so a choice from code runs the same handler as a user's pick,
// once, even when the index did not change.
void frmMain::SetListIndex(List list, int position) {
    QComboBox* box = ListBox(list);
    {
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(position >= 0 && position < box->count() ? position : -1);
    }
    m_controller->ListClick(list);
}

std::string frmMain::ListText(List list) const {
    return ListBox(list)->currentText().toStdString();
}

// Button values are offset from cmdSet0, so cmdSet0 reaches m_cmdSet[0]; only cmdSet0 and the
// values after it map into this array.
void frmMain::SetButtonEnabled(Button button, bool enabled) {
    m_cmdSet[static_cast<std::size_t>(button) - static_cast<std::size_t>(Button::cmdSet0)]
        ->setEnabled(enabled);
}

bool frmMain::ButtonEnabled(Button button) const {
    return m_cmdSet[static_cast<std::size_t>(button) - static_cast<std::size_t>(Button::cmdSet0)]
        ->isEnabled();
}

void frmMain::OpenWebAddress(const std::string& address) {
    // A desktop without a handler for web addresses simply opens nothing.
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}
