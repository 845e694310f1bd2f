#include "serial/QSerialCommPort.h"

#include "serial/LineSettings.h"
#include "serial/PortDevice.h"
#include "serial/PortLock.h"
#include "serial/TcpAddress.h"

#include "rtu/FrameText.h"
#include "rtu/Frames.h"
#include "rtu/LineTiming.h"
#include "rtu/ReplyCheck.h"
#include "rtu/ReplyFraming.h"

#include <QMetaObject>
#include <QNetworkProxy>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#endif

namespace {

// Bytes that fit no reply's header (noise, a frame of another kind) end when the line has been
// silent this long, and never sooner than 3.5 characters. Longer than the protocol's own gap
// because USB adapters hand bytes over in chunks, some after a 16 ms latency timer. A reply is
// framed by its header and reported as soon as it is whole; only such bytes wait for this.
constexpr std::chrono::milliseconds kShortFrameSilence{50};

std::string MbapReason(MbapVerdict verdict) {
    switch (verdict) {
    case MbapVerdict::WrongTransaction: return "another transaction's reply, or one not asked for";
    case MbapVerdict::WrongUnit: return "the reply of another unit";
    case MbapVerdict::WrongFunction: return "another function's reply";
    case MbapVerdict::WrongLength: return "a length that does not fit its PDU";
    case MbapVerdict::Good: break;
    }
    return {};
}

std::string InUse(const std::string& device, const std::string& holder) {
    return device + " is in use by " + (holder.empty() ? std::string("another program") : holder);
}

} // namespace

QSerialCommPort::QSerialCommPort(QObject* parent)
    : QObject(parent), m_port(new QSerialPort(this)), m_socket(new QTcpSocket(this)),
      m_frameEnd(new QTimer(this)) {
    // A device server sits on the plant's own network: never through a proxy of the system's.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_frameEnd->setSingleShot(true);
    m_frameEnd->setTimerType(Qt::PreciseTimer);
    connect(m_frameEnd, &QTimer::timeout, this, &QSerialCommPort::FrameEnded);
    connect(m_port, &QSerialPort::readyRead, this, [this] { ReadArrived(m_port); });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { ReadArrived(m_socket); });
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // Opening errors are answered by SetPortOpen; the rest (a refused modem-line
        // call, a timeout) leave the line usable.
        const bool lost = error == QSerialPort::ReadError || error == QSerialPort::WriteError ||
                          error == QSerialPort::ResourceError;
        if (lost && m_link == m_port)
            LinkFault(DeviceGone(), m_port->errorString().toStdString());
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A timeout comes only from a wait of our own, which reports it itself.
        if (m_link == m_socket && error != QAbstractSocket::SocketTimeoutError)
            LinkFault(true, m_socket->errorString().toStdString());
    });
    // The server closed the connection without an error of the socket's own.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_link == m_socket)
            LinkFault(true, "the device server closed the connection");
    });
}

bool QSerialCommPort::DeviceGone() const {
#ifdef Q_OS_UNIX
    // A device that has gone (a USB adapter pulled out, a line hung up) reports a hang-up or an
    // error on the descriptor; a device that is merely out of bytes does neither.
    pollfd fd{static_cast<int>(m_port->handle()), POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&fd, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready < 0 || (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return true;
#endif
}

bool QSerialCommPort::Refuse(std::string why) {
    m_error = std::move(why);
    return false;
}

bool QSerialCommPort::SetCommPort(int port) {
    if (PortOpen())
        return Refuse("CommPort cannot change while the port is open");
    if (port < 1)
        return Refuse("CommPort must be 1 or more");
    m_commPort = port;
    return true;
}

bool QSerialCommPort::SetSettings(const std::string& settings) {
    if (PortOpen())
        return Refuse("Settings cannot change while the port is open");
    const auto rate = LineSettingsRate(settings);
    if (!rate)
        return Refuse("Settings must read <baud>,N,8,1: " + settings);
    m_settings = settings;
    m_baudRate = *rate;
    return true;
}

bool QSerialCommPort::SetPortOpen(bool open) {
    if (!open) {
        CloseLink();
        DropInput();
        // What the closed link raised and was not delivered yet (its loss, its last bytes) is
        // news of that link only: never of one opened after it.
        m_pendingEvents.clear();
        return true;
    }
    if (PortOpen())
        return Refuse("the port is already open");

    // The mapping now decides: an adapter plugged in since the last opening counts.
    const std::string device = PortDevice(m_commPort);
    if (!(IsTcpDevice(device) ? OpenTcp(device) : OpenSerial(device)))
        return false;
    m_device = device;
    DropInput();
    m_pendingEvents.clear();
    return true;
}

bool QSerialCommPort::OpenSerial(const std::string& device) {
    // By its own name, so that the library's lock file is the same through any link to it.
    const std::string resolved = ResolvedDevice(device);
    m_port->setPortName(QString::fromStdString(resolved));
    // Taken at the opening; the device is put in raw mode by QSerialPort itself.
    m_port->setBaudRate(m_baudRate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        // The library says "permission" when its lock file is another program's: name that one.
        const std::string holder = m_port->error() == QSerialPort::PermissionError
                                       ? DeviceHolder(resolved)
                                       : std::string();
        m_error = holder.empty()
                      ? "cannot open " + device + ": " + m_port->errorString().toStdString()
                      : InUse(device, holder);
        m_port->clearError();
        return false;
    }
    // The device itself, whatever name another program opened it by; root too.
    if (!LockOpenDevice(static_cast<int>(m_port->handle()))) {
        m_port->close();
        m_error = InUse(device, DeviceHolder(resolved));
        return false;
    }
    m_link = m_port;
    return true;
}

bool QSerialCommPort::OpenTcp(const std::string& device) {
    const auto address = ParseTcpAddress(device);
    if (!address)
        return Refuse("cannot open " + device +
                      (IsModbusTcpDevice(device)
                           ? ": a MODBUS TCP gateway is named modbus-tcp://HOST[:PORT]"
                           : ": a device server is named tcp://HOST:PORT"));
    // Blocking, without an event loop: nothing else of the tool runs in the middle of an opening.
    m_socket->connectToHost(QString::fromStdString(address->host), address->port);
    if (!m_socket->waitForConnected(kConnectWaitMs)) {
        const std::string reason =
            m_socket->error() == QAbstractSocket::SocketTimeoutError
                ? "no connection within " + std::to_string(kConnectWaitMs / 1000) + " s"
                : m_socket->errorString().toStdString();
        m_socket->abort();
        return Refuse("cannot open " + device + ": " + reason);
    }
    // A request goes out at once instead of waiting to be joined by more bytes.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_mbap = address->framing == TcpFraming::Mbap;
    m_link = m_socket;
    return true;
}

void QSerialCommPort::CloseLink() {
    QIODevice* link = std::exchange(m_link, nullptr);
    if (link == m_port)
        m_port->close();
    else if (link == m_socket)
        m_socket->abort();
    m_mbap = false;
    m_stream.clear();
    m_frames.clear();
    m_awaitedReply.reset();
}

bool QSerialCommPort::PortOpen() const { return m_link != nullptr; }

bool QSerialCommPort::SetInputMode(int mode) {
    if (mode != kInputModeBinary)
        return Refuse("only InputMode 1 (byte arrays) is supported");
    return true;
}

bool QSerialCommPort::SetInputLen(int length) {
    if (length != 0)
        return Refuse("only InputLen 0 (everything buffered) is supported");
    return true;
}

bool QSerialCommPort::SetInBufferCount(int count) {
    if (count != 0)
        return Refuse("InBufferCount can only be set to 0");
    // Also what the device has received and QSerialPort not yet read, or what the socket holds.
    if (m_link == m_port)
        m_port->clear(QSerialPort::Input);
    else if (m_link == m_socket && !m_mbap)
        m_socket->readAll();
    // A gateway's replies are framed by their headers in the stream: a reply half in stays, so
    // that its rest is not read as a header; the frames already whole go.
    m_frames.clear();
    DropInput();
    return true;
}

bool QSerialCommPort::SetOutBufferCount(int count) {
    if (count != 0)
        return Refuse("OutBufferCount can only be set to 0");
    if (m_link == m_port)
        m_port->clear(QSerialPort::Output);
    return true;
}

bool QSerialCommPort::SetSThreshold(int count) {
    if (count != 0)
        return Refuse("send events are not supported: SThreshold must be 0");
    return true;
}

bool QSerialCommPort::SetRThreshold(int count) {
    if (count < 0)
        return Refuse("RThreshold cannot be negative");
    m_threshold = count;
    m_receiveArmed = true;
    m_frameEnd->stop();
    // A gateway's frame that came while no receive events were wanted is whole already.
    if (m_mbap && m_threshold > 0 && !m_input.empty())
        RaiseWhole();
    return true;
}

bool QSerialCommPort::Output(std::span<const std::uint8_t> bytes) {
    if (!PortOpen())
        return Refuse("the port is closed");
    if (m_mbap)
        return OutputMbap(bytes);
    const auto size = static_cast<qint64>(bytes.size());
    // Both links keep what the device or the connection does not take at once and send it from
    // the event loop.
    if (m_link->write(reinterpret_cast<const char*>(bytes.data()), size) != size)
        return Refuse("write failed: " + m_link->errorString().toStdString());
    // A request is a few bytes, which the device takes at once: handed over now, they need no
    // turn of the event loop, woken for the purpose, before they leave.
    if (m_link == m_port)
        m_port->flush();
    else if (m_link == m_socket)
        m_socket->flush();
    return true;
}

bool QSerialCommPort::OutputMbap(std::span<const std::uint8_t> frame) {
    const std::uint16_t transaction = m_nextTransaction++;
    const std::vector<std::uint8_t> adu = MbapRequest(transaction, frame);
    if (adu.empty())
        return Refuse("not a MODBUS request: " + ReceiveLogText(frame));
    // The rest of a reply cut short, or what a server sent beyond its reply, would be taken for
    // the header of this request's reply; and no frame of an earlier request is read after it.
    m_stream.clear();
    m_frames.clear();
    DropInput();
    MbapAwaited awaited;
    awaited.transaction = transaction;
    awaited.unit = frame[0];
    awaited.function = frame[1];
    awaited.anyOtherUnit = frame[0] == kAddressReadAddress;
    m_awaitedReply = awaited;
    const auto size = static_cast<qint64>(adu.size());
    if (m_socket->write(reinterpret_cast<const char*>(adu.data()), size) != size)
        return Refuse("write failed: " + m_socket->errorString().toStdString());
    m_socket->flush();
    return true;
}

void QSerialCommPort::TakeMbap(const QByteArray& data) {
    m_stream.insert(m_stream.end(), data.begin(), data.end());
    while (!m_stream.empty()) {
        const MbapSize size = MbapFrameSize(m_stream);
        if (size.fit == MbapFit::Partial)
            return;
        if (size.fit == MbapFit::Bad) {
            // Where the next reply would start cannot be told: all of it goes, as the noise it is.
            HandOverRefused(std::exchange(m_stream, {}), "not a MODBUS TCP reply");
            return;
        }
        std::vector<std::uint8_t> reply(m_stream.begin(),
                                        m_stream.begin() + static_cast<long>(size.length));
        m_stream.erase(m_stream.begin(), m_stream.begin() + static_cast<long>(size.length));
        const MbapVerdict verdict =
            m_awaitedReply ? CheckMbapReply(reply, *m_awaitedReply) : MbapVerdict::WrongTransaction;
        if (verdict != MbapVerdict::Good) {
            std::string why = MbapReason(verdict);
            if (verdict == MbapVerdict::WrongUnit && m_awaitedReply->anyOtherUnit &&
                reply[6] == m_awaitedReply->unit)
                why = "the gateway answered for the unit it was asked, which does not tell the "
                      "sensor's address";
            HandOverRefused(std::move(reply), why);
            continue;
        }
        // Taken once: a second copy is no reply.
        m_awaitedReply.reset();
        HandOver(MbapToRtu(reply), true);
    }
}

void QSerialCommPort::HandOverRefused(std::vector<std::uint8_t> bytes, const std::string& why) {
    m_error = "MODBUS TCP reply refused (" + why + "): " + ReceiveLogText(bytes);
    // Bytes that happen to end in a CRC of the rest could pass the line's check of an RTU frame:
    // those are left out, so that nothing refused here is ever taken.
    if (CrcMatches(bytes))
        return;
    HandOver(std::move(bytes), false);
}

void QSerialCommPort::HandOver(std::vector<std::uint8_t> frame, bool reply) {
    if (!m_input.empty() && reply) {
        // The reply is read before what was refused ahead of it in the same read: the line drops
        // what waits once it has taken a frame, and the reply must not be what it drops.
        m_frames.push_front(std::exchange(m_input, std::move(frame)));
        return;
    }
    if (!m_input.empty()) {
        m_frames.push_back(std::move(frame));
        return;
    }
    m_input = std::move(frame);
    RaiseWhole();
}

void QSerialCommPort::RaiseWhole() {
    if (m_threshold <= 0 || !m_receiveArmed || m_input.empty())
        return;
    m_receiveArmed = false;
    Raise(kCommEventReceive);
}

std::vector<std::uint8_t> QSerialCommPort::Input() {
    std::vector<std::uint8_t> bytes;
    bytes.swap(m_input);
    DropInput();
    // A gateway's next frame is whole already: it is the next receive.
    if (!m_frames.empty()) {
        m_input = std::move(m_frames.front());
        m_frames.pop_front();
        RaiseWhole();
    }
    return bytes;
}

void QSerialCommPort::ReadArrived(QIODevice* from) {
    const QByteArray data = from->readAll();
    // What a link closed a moment ago still held is no reply of the open one.
    if (from != m_link)
        return;
    if (m_mbap) {
        TakeMbap(data);
        return;
    }
    m_input.insert(m_input.end(), data.begin(), data.end());
    if (m_threshold <= 0 || !m_receiveArmed || m_input.empty())
        return;
    if (FrameComplete(m_input, static_cast<std::size_t>(m_threshold))) {
        m_frameEnd->stop();
        m_receiveArmed = false;
        Raise(kCommEventReceive);
        return;
    }
    // Not a whole frame yet: bytes that fit no header are reported once the line falls silent.
    // Bytes paced one by one would restart the timer at each; it runs on, and looks at the last
    // byte when it fires.
    m_lastByteAt = std::chrono::steady_clock::now();
    if (!m_frameEnd->isActive())
        m_frameEnd->start(FrameSilence());
}

std::chrono::milliseconds QSerialCommPort::FrameSilence() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max<std::chrono::microseconds>(kShortFrameSilence, FrameGap(m_baudRate)));
}

void QSerialCommPort::FrameEnded() {
    if (m_threshold <= 0 || !m_receiveArmed || m_input.empty())
        return;
    const auto silent = std::chrono::steady_clock::now() - m_lastByteAt;
    if (silent < FrameSilence()) {
        m_frameEnd->start(std::chrono::ceil<std::chrono::milliseconds>(FrameSilence() - silent));
        return;
    }
    // A reply whose header is in waits for the rest, however long the pause: a device server or
    // a busy machine hands a reply over in pieces. The line gives up on it when it is overdue.
    if (!SilenceEndsFrame(m_input))
        return;
    m_receiveArmed = false;
    Raise(kCommEventReceive);
}

void QSerialCommPort::LinkFault(bool gone, const std::string& reason) {
    if (gone) {
        LoseLine(reason);
        return;
    }
    // A read notification whose bytes were flushed away by clearing the input reads nothing, and
    // Qt reports that as a read error although the device is still there.
    if (m_link == m_port)
        m_port->clearError();
}

void QSerialCommPort::LoseLine(const std::string& reason) {
    m_error = "the device went away: " + m_device + ": " + reason;
    // Closing deletes the serial port's notifiers, which ends its stream of errors; the socket's
    // further signals find the link closed.
    CloseLink();
    DropInput();
    Raise(kCommEventLineLost);
}

void QSerialCommPort::DropInput() {
    m_input.clear();
    m_receiveArmed = true;
    m_frameEnd->stop();
}

void QSerialCommPort::Raise(int event) {
    m_pendingEvents.push_back(event);
    if (!m_deliveryPosted && !m_delivering)
        PostDelivery();
}

void QSerialCommPort::PostDelivery() {
    m_deliveryPosted = true;
    QMetaObject::invokeMethod(this, &QSerialCommPort::DeliverNext, Qt::QueuedConnection);
}

void QSerialCommPort::DeliverNext() {
    m_deliveryPosted = false;
    if (m_pendingEvents.empty())
        return;
    m_event = m_pendingEvents.front();
    m_pendingEvents.pop_front();
    m_delivering = true;
    if (m_onComm)
        m_onComm();
    m_delivering = false;
    if (!m_pendingEvents.empty())
        PostDelivery();
}
