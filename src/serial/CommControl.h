#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// CommEvent values. 2 is a receive event: RThreshold bytes are waiting.
inline constexpr int kCommEventReceive = 2;
// The device went away while open (a USB adapter pulled out, the far end of a line hung up).
// The port has been closed when this is reported.
inline constexpr int kCommEventLineLost = 1012;

// InputMode 1: Input gives and Output takes byte arrays.
inline constexpr int kInputModeBinary = 1;

// The serial port as the handlers use it (MSComm1). Property writes are accepted while the
// port is closed; a setter that returns false was refused and changed nothing, and
// LastError() says why.
class CommControl {
public:
    virtual ~CommControl() = default;

    // The port the next opening uses, 1 and up. Refused while the port is open.
    virtual bool SetCommPort(int port) = 0;
    virtual int CommPort() const = 0;

    // "<baud>,N,8,1". Refused while the port is open or when it cannot be parsed.
    virtual bool SetSettings(const std::string& settings) = 0;
    virtual std::string Settings() const = 0;

    // Opening fails when the device is missing or another program holds it; the port then
    // reads closed.
    virtual bool SetPortOpen(bool open) = 0;
    virtual bool PortOpen() const = 0;

    virtual bool SetInputMode(int mode) = 0;
    virtual bool SetInputLen(int length) = 0;     // 0: Input returns everything buffered
    virtual bool SetInBufferCount(int count) = 0; // 0 drops every byte not yet read
    virtual int InBufferCount() const = 0;
    virtual bool SetOutBufferCount(int count) = 0; // 0 drops bytes not yet sent
    virtual bool SetSThreshold(int count) = 0;
    // 0: no receive events. n > 0: OnComm with CommEvent 2 once a reply is whole by its own
    // header (an exception reply 5 bytes, a read reply 5 plus its byte count, an echo 8), however
    // many pieces and pauses it came in; for bytes whose header names no length, once n are
    // waiting, or once fewer are waiting, they fit no header, and the line has fallen silent
    // after them (noise). Raised again only after the buffer has been emptied (Input,
    // InBufferCount 0) and refilled.
    virtual bool SetRThreshold(int count) = 0;
    virtual int RThreshold() const = 0;

    // Sends all bytes in order without waiting. Refused while the port is closed.
    virtual bool Output(std::span<const std::uint8_t> bytes) = 0;
    // Every waiting byte in arrival order; the buffer is then empty.
    virtual std::vector<std::uint8_t> Input() = 0;
    // The kind of the event being delivered, read during OnComm.
    virtual int CommEvent() const = 0;

    // Raised on the window's thread, one event at a time, never from inside a call above.
    virtual void SetOnComm(std::function<void()> handler) = 0;

    virtual std::string LastError() const = 0;

    // Whether the link itself matches each reply to its request (a MODBUS TCP gateway, by the
    // transaction identifier), so that a frame handed over is never another request's reply, and
    // may come sooner than the bytes would take on a serial line. False for a serial line.
    virtual bool RepliesMatched() const { return false; }
};
