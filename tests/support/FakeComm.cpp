/*
 * Stands in for a serial port. Every property write first appends its call to `calls`, then is
 * accepted or refused according to the open state and the failure flags, and a refusal sets
 * LastError text. Deliver appends to the receive buffer and raises one receive event per frame,
 * guarded by m_fired. That guard is rearmed by Input, SetInBufferCount(0), SetRThreshold or
 * reopening. No receive event is raised while RThreshold is 0, so it must be set before Deliver.
 */
#include "FakeComm.h"

#include "rtu/FrameText.h"
#include "rtu/ReplyFraming.h"

// Once FrameComplete accepts the buffer, the event is raised a single time; later deliveries only
// append until something rearms m_fired.
void FakeComm::Deliver(const std::vector<std::uint8_t>& bytes) {
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    if (m_threshold > 0 && !m_fired &&
        FrameComplete(m_buffer, static_cast<std::size_t>(m_threshold))) {
        m_fired = true;
        Raise(kCommEventReceive);
    }
}

// Reports even a buffer shorter than a frame, but never an empty one or one already reported.
void FakeComm::EndFrame() {
    if (m_threshold > 0 && !m_fired && !m_buffer.empty()) {
        m_fired = true;
        Raise(kCommEventReceive);
    }
}

// m_event is stored before the handler runs so that the handler's CommEvent() reads this event;
// without a handler it is only stored.
void FakeComm::Raise(int event) {
    m_event = event;
    if (m_onComm)
        m_onComm();
}

bool FakeComm::SetCommPort(int port) {
    calls.push_back("CommPort=" + std::to_string(port));
    // The call is recorded before the check, so refused attempts also show in `calls`; for example
    // port 26 is refused with the default maxPort of 25.
    if (m_open || port < 1 || port > maxPort) {
        m_error = "port number refused";
        return false;
    }
    m_port = port;
    return true;
}

bool FakeComm::SetSettings(const std::string& settings) {
    calls.push_back("Settings=" + settings);
    if (m_open) {
        m_error = "settings refused while open";
        return false;
    }
    m_settings = settings;
    return true;
}

bool FakeComm::SetPortOpen(bool open) {
    calls.push_back(std::string("PortOpen=") + (open ? "1" : "0"));
    // Opening clears the buffer and rearms the event so bytes from an earlier session are not
    // reported; only successful openings count.
    if (open) {
        if (m_open || openFails) {
            m_error = m_open ? "already open" : "cannot open";
            return false;
        }
        m_open = true;
        ++m_openCount;
        m_buffer.clear();
        m_fired = false;
        return true;
    }
    if (closeFails) {
        m_error = "close refused";
        return false;
    }
    m_open = false;
    return true;
}

bool FakeComm::SetInputMode(int mode) {
    calls.push_back("InputMode=" + std::to_string(mode));
    inputMode = mode;
    return true;
}

bool FakeComm::SetInputLen(int length) {
    calls.push_back("InputLen=" + std::to_string(length));
    inputLen = length;
    return true;
}

bool FakeComm::SetInBufferCount(int count) {
    calls.push_back("InBufferCount=" + std::to_string(count));
    // Only a count of 0 flushes; other values are just recorded.
    if (count == 0) {
        m_buffer.clear();
        m_fired = false;
    }
    return true;
}

bool FakeComm::SetOutBufferCount(int count) {
    calls.push_back("OutBufferCount=" + std::to_string(count));
    return true;
}

bool FakeComm::SetSThreshold(int count) {
    calls.push_back("SThreshold=" + std::to_string(count));
    return true;
}

bool FakeComm::SetRThreshold(int count) {
    calls.push_back("RThreshold=" + std::to_string(count));
    m_threshold = count;
    m_fired = false;
    return true;
}

// onOutput runs before the open check, so it also runs for writes that are then refused; refused
// writes add nothing to `sent`.
bool FakeComm::Output(std::span<const std::uint8_t> bytes) {
    if (onOutput)
        onOutput();
    if (!m_open || outputFails) {
        calls.push_back("Output refused");
        m_error = "port closed";
        return false;
    }
    std::string text = "Output=";
    for (auto b : bytes)
        text += FormatHex(b) + " ";
    calls.push_back(text);
    sent.emplace_back(bytes.begin(), bytes.end());
    return true;
}

std::vector<std::uint8_t> FakeComm::Input() {
    calls.push_back("Input");
    std::vector<std::uint8_t> out;
    // The swap hands over the buffered bytes and leaves the buffer empty for the next frame.
    out.swap(m_buffer);
    m_fired = false;
    return out;
}
