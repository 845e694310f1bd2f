#include "serial/QSerialCommPort.h"

#include "serial/PortDevice.h"

#include <QMetaObject>
#include <QSerialPort>

#include <charconv>
#include <optional>

namespace {

// "<baud>,N,8,1": the framing is fixed, only the rate varies.
std::optional<std::int32_t> ParseSettings(const std::string& settings) {
    const auto comma = settings.find(',');
    if (comma == std::string::npos || settings.compare(comma, std::string::npos, ",N,8,1") != 0)
        return std::nullopt;
    std::int32_t rate = 0;
    const char* first = settings.data();
    const char* last = first + comma;
    auto [end, ec] = std::from_chars(first, last, rate);
    if (ec != std::errc() || end != last || rate <= 0)
        return std::nullopt;
    return rate;
}

} // namespace

QSerialCommPort::QSerialCommPort(QObject* parent) : QObject(parent), m_port(new QSerialPort(this)) {
    connect(m_port, &QSerialPort::readyRead, this, &QSerialCommPort::ReadArrived);
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // Opening errors are answered by SetPortOpen; the rest (a refused modem-line
        // call, a timeout) leave the line usable.
        const bool lost = error == QSerialPort::ReadError || error == QSerialPort::WriteError ||
                          error == QSerialPort::ResourceError;
        if (lost && m_port->isOpen())
            LoseLine();
    });
}

bool QSerialCommPort::Refuse(std::string why) {
    m_error = std::move(why);
    return false;
}

bool QSerialCommPort::SetCommPort(int port) {
    if (m_port->isOpen())
        return Refuse("CommPort cannot change while the port is open");
    if (port < 1)
        return Refuse("CommPort must be 1 or more");
    m_commPort = port;
    return true;
}

bool QSerialCommPort::SetSettings(const std::string& settings) {
    if (m_port->isOpen())
        return Refuse("Settings cannot change while the port is open");
    const auto rate = ParseSettings(settings);
    if (!rate)
        return Refuse("Settings must read <baud>,N,8,1: " + settings);
    m_settings = settings;
    m_baudRate = *rate;
    return true;
}

bool QSerialCommPort::SetPortOpen(bool open) {
    if (!open) {
        if (m_port->isOpen())
            m_port->close();
        DropInput();
        return true;
    }
    if (m_port->isOpen())
        return Refuse("the port is already open");

    const std::string device = PortDevice(m_commPort);
    m_port->setPortName(QString::fromStdString(device));
    // Taken at the opening; the device is put in raw mode by QSerialPort itself.
    m_port->setBaudRate(m_baudRate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        m_error = "cannot open " + device + ": " + m_port->errorString().toStdString();
        m_port->clearError();
        return false;
    }
    DropInput();
    return true;
}

bool QSerialCommPort::PortOpen() const { return m_port->isOpen(); }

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
    // Also what the device has received and QSerialPort not yet read.
    if (m_port->isOpen())
        m_port->clear(QSerialPort::Input);
    DropInput();
    return true;
}

bool QSerialCommPort::SetOutBufferCount(int count) {
    if (count != 0)
        return Refuse("OutBufferCount can only be set to 0");
    if (m_port->isOpen())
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
    return true;
}

bool QSerialCommPort::Output(std::span<const std::uint8_t> bytes) {
    if (!m_port->isOpen())
        return Refuse("the port is closed");
    const auto size = static_cast<qint64>(bytes.size());
    // QSerialPort keeps what the device does not take at once and sends it from the event loop.
    if (m_port->write(reinterpret_cast<const char*>(bytes.data()), size) != size)
        return Refuse("write failed: " + m_port->errorString().toStdString());
    return true;
}

std::vector<std::uint8_t> QSerialCommPort::Input() {
    std::vector<std::uint8_t> bytes;
    bytes.swap(m_input);
    DropInput();
    return bytes;
}

void QSerialCommPort::ReadArrived() {
    const QByteArray data = m_port->readAll();
    m_input.insert(m_input.end(), data.begin(), data.end());
    if (m_threshold > 0 && m_receiveArmed && static_cast<int>(m_input.size()) >= m_threshold) {
        m_receiveArmed = false;
        Raise(kCommEventReceive);
    }
}

void QSerialCommPort::LoseLine() {
    m_error = "the device went away: " + m_port->errorString().toStdString();
    // Deletes the notifiers, which ends the stream of errors.
    m_port->close();
    DropInput();
    Raise(kCommEventLineLost);
}

void QSerialCommPort::DropInput() {
    m_input.clear();
    m_receiveArmed = true;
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
