#pragma once

#include "serial/CommControl.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A serial port double: records every property write and every frame written, in order, and
// lets a test deliver bytes and events. OnComm is raised synchronously from Deliver/Raise.
class FakeComm : public CommControl {
public:
    // Test controls.
    bool openFails = false;         // the next openings fail, as for a missing or held device
    bool closeFails = false;        // closing is refused
    bool outputFails = false;       // writes are refused
    int maxPort = 25;               // CommPort above this is refused
    std::vector<std::string> calls; // "CommPort=1", "PortOpen=1", "RThreshold=25" ...
    std::vector<std::vector<std::uint8_t>> sent; // every frame passed to Output
    std::function<void()> onOutput;              // runs inside Output, before it records

    // Bytes arrive from the line; raises OnComm with CommEvent 2 once they make a frame, as the
    // real port frames them (a reply by its header, other bytes by the threshold).
    void Deliver(const std::vector<std::uint8_t>& bytes);
    // The port reports what is buffered and not reported yet: a frame shorter than the
    // threshold once the line falls silent after it.
    void EndFrame();
    // Raises OnComm with the given CommEvent, whatever is buffered.
    void Raise(int event);
    const std::vector<std::uint8_t>& Buffered() const { return m_buffer; }
    int OpenCount() const { return m_openCount; }

    bool SetCommPort(int port) override;
    int CommPort() const override { return m_port; }
    bool SetSettings(const std::string& settings) override;
    std::string Settings() const override { return m_settings; }
    bool SetPortOpen(bool open) override;
    bool PortOpen() const override { return m_open; }
    bool SetInputMode(int mode) override;
    bool SetInputLen(int length) override;
    bool SetInBufferCount(int count) override;
    int InBufferCount() const override { return static_cast<int>(m_buffer.size()); }
    bool SetOutBufferCount(int count) override;
    bool SetSThreshold(int count) override;
    bool SetRThreshold(int count) override;
    int RThreshold() const override { return m_threshold; }
    bool Output(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> Input() override;
    int CommEvent() const override { return m_event; }
    void SetOnComm(std::function<void()> handler) override { m_onComm = std::move(handler); }
    std::string LastError() const override { return m_error; }

    int inputMode = 0;
    int inputLen = -1;

private:
    int m_port = 1;
    std::string m_settings = "9600,N,8,1";
    bool m_open = false;
    int m_openCount = 0;
    int m_threshold = 0;
    int m_event = 0;
    bool m_fired = false;
    std::vector<std::uint8_t> m_buffer;
    std::function<void()> m_onComm;
    std::string m_error;
};
