#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <poll.h>
#include <span>
#include <string>
#include <vector>

// Where the tool reaches the simulated line: a pseudo-terminal (PtyLineEnd), a TCP connection
// to a serial device server (TcpLineEnd) or to a MODBUS TCP gateway (GatewayLineEnd). A line end
// only moves bytes and tells of connections; framing, timing, faults and the sensors stay with
// SimLine, so both behave alike.
class LineEnd {
public:
    struct Events {
        std::function<void(std::span<const std::uint8_t>)> received;
        // The tool's end went away: a frame or reply under way belongs to nobody any more.
        std::function<void()> lost;
        std::function<void(const std::string&)> log;
    };

    virtual ~LineEnd() = default;

    // Throws std::runtime_error with the reason when the line cannot be set up.
    virtual void Open() = 0;
    // What the tool opens: the device path, or "tcp://127.0.0.1:PORT".
    virtual const std::string& Name() const = 0;
    // Appends the descriptors to wait on; Serve() gets them back with what ppoll() reported.
    virtual void Watch(std::vector<pollfd>& fds) const = 0;
    virtual void Serve(std::span<const pollfd> fds, const Events& events) = 0;
    // Whether bytes sent now reach a tool.
    virtual bool Connected() const = 0;
    virtual void Send(std::span<const std::uint8_t> bytes, const Events& events) = 0;
    // The pulled-out cable: the tool's end fails and the line stays down.
    virtual void HangUp() = 0;
    // When the end wants Tick() called, whether or not a descriptor is ready: a gateway's
    // timeout. None: never.
    virtual std::optional<std::chrono::steady_clock::time_point> Deadline() const {
        return std::nullopt;
    }
    virtual void Tick(std::chrono::steady_clock::time_point /*now*/, const Events& /*events*/) {}
    // The rate the tool set on its end, where its end has one.
    virtual std::optional<int> ToolBaud() const { return std::nullopt; }
};
