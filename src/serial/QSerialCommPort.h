#pragma once

#include "serial/CommControl.h"

#include "rtu/Mbap.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QIODevice;
class QSerialPort;
class QTcpSocket;
class QTimer;

// CommControl on a QSerialPort, or on a QTcpSocket when the port's device is tcp://HOST:PORT (a
// serial device server in transparent mode: the same RTU frames travel over the connection) or
// modbus-tcp://HOST[:PORT] (a MODBUS TCP gateway, see below).
// Which of the two an opening uses is decided by the mapping at that opening. Bytes are read from
// the link as they come into a buffer of our own, which Input empties; OnComm is posted to the
// event loop of the thread that owns this object and delivered from there, one event at a time.
// A reply ends when its header's length is in, however many pieces it comes in (ReplyFraming.h);
// other bytes end on the receive threshold or on silence, whichever the link.
//
// Only the values the tool uses are accepted: InputMode 1, InputLen 0, InBufferCount 0,
// OutBufferCount 0 and SThreshold 0. Other values are refused with LastError set.
//
// On a TCP link the settings are accepted and kept as on a serial port, but the line's rate is
// the device server's own setting; the rate here only times the silence that ends a short frame.
// Opening waits at most kConnectWaitMs (3 s) for the connection: refused or unanswered, it fails
// with the reason in LastError. OutBufferCount 0 cannot take back what the socket has been given.
//
// To a MODBUS TCP gateway each request goes out with the next transaction identifier in an MBAP
// header, and the replies are framed by their MBAP length. A reply whose transaction identifier,
// unit and function answer the request sent last is handed over as the RTU frame the device would
// have sent (the unit as its address, the PDU, a CRC), so the line checks, decodes and times it
// as any reply; it is taken once. Anything else (another transaction's reply, a second copy,
// another unit, a length that does not fit its PDU, garbage, another protocol) is handed over as
// the bytes that came, which fail every check of the line, and LastError says why. A reply to the
// address read (unit 250) tells the sensor's address only when the gateway names the unit that
// answered: one that names 250 itself is refused so. A stream whose framing is lost (a length of
// 0 or over 254, another protocol) is handed over whole and read afresh from the next bytes.
//
// A link that goes away while open is the one error this class acts on (LinkFault): at the first
// read, write or resource error on a device that reports a hang-up or an error, or when the
// server ends or breaks the connection, the port is closed and one OnComm with kCommEventLineLost
// follows. Qt 6.4 on Linux would otherwise report ReadError for every turn of the event loop. A
// read error on a device that is still there (a notification whose bytes were cleared away) is
// no loss and is dropped.
class QSerialCommPort : public QObject, public CommControl {
public:
    explicit QSerialCommPort(QObject* parent = nullptr);

    bool SetCommPort(int port) override;
    int CommPort() const override { return m_commPort; }
    bool SetSettings(const std::string& settings) override;
    std::string Settings() const override { return m_settings; }
    bool SetPortOpen(bool open) override;
    bool PortOpen() const override;
    bool SetInputMode(int mode) override;
    bool SetInputLen(int length) override;
    bool SetInBufferCount(int count) override;
    int InBufferCount() const override { return static_cast<int>(m_input.size()); }
    bool SetOutBufferCount(int count) override;
    bool SetSThreshold(int count) override;
    bool SetRThreshold(int count) override;
    int RThreshold() const override { return m_threshold; }
    bool Output(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> Input() override;
    int CommEvent() const override { return m_event; }
    void SetOnComm(std::function<void()> handler) override { m_onComm = std::move(handler); }
    std::string LastError() const override { return m_error; }
    bool RepliesMatched() const override { return m_mbap; }

    // A device server on the local network takes a connection within milliseconds; the window
    // waits for this long at most (a host name is looked up first, by the system's resolver).
    static constexpr int kConnectWaitMs = 3000;

private:
    bool OpenSerial(const std::string& device);
    bool OpenTcp(const std::string& device);
    bool OutputMbap(std::span<const std::uint8_t> frame);
    void TakeMbap(const QByteArray& data);
    // A frame for the line: into the input when it is empty, else after the frames before it;
    // the awaited `reply` ahead of them.
    void HandOver(std::vector<std::uint8_t> frame, bool reply);
    void HandOverRefused(std::vector<std::uint8_t> bytes, const std::string& why);
    void RaiseWhole();
    void CloseLink();
    void ReadArrived(QIODevice* from);
    void FrameEnded();
    std::chrono::milliseconds FrameSilence() const;
    bool DeviceGone() const;
    // What the tool does with an error of the open link: `gone` closes the port and reports the
    // loss once; otherwise the link goes on.
    void LinkFault(bool gone, const std::string& reason);
    void LoseLine(const std::string& reason);
    // Empties the receive buffer and lets the next crossing of the threshold raise an event.
    void DropInput();
    void Raise(int event);
    void PostDelivery();
    void DeliverNext();
    bool Refuse(std::string why);

    QSerialPort* m_port;         // a child of this object
    QTcpSocket* m_socket;        // a child of this object
    QIODevice* m_link = nullptr; // m_port or m_socket while the port is open
    std::string m_device;        // what the open link was opened as
    QTimer* m_frameEnd;          // the silence after bytes that fit no reply's header
    std::chrono::steady_clock::time_point m_lastByteAt{};
    int m_commPort = 1;
    std::string m_settings = "9600,N,8,1";
    std::int32_t m_baudRate = 9600;
    int m_threshold = 0;
    bool m_receiveArmed = true; // false from a receive event until the buffer is emptied
    std::vector<std::uint8_t> m_input;

    // MODBUS TCP: what the connection carries, the bytes of a reply not yet whole, the frames
    // behind the one in the input, the request whose reply is awaited.
    bool m_mbap = false;
    std::vector<std::uint8_t> m_stream;
    std::deque<std::vector<std::uint8_t>> m_frames;
    std::uint16_t m_nextTransaction = 1;
    std::optional<MbapAwaited> m_awaitedReply;

    int m_event = 0;
    std::deque<int> m_pendingEvents;
    bool m_deliveryPosted = false;
    bool m_delivering = false; // a handler that runs a nested event loop gets no nested OnComm
    std::function<void()> m_onComm;
    std::string m_error;
};
