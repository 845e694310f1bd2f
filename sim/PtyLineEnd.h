#pragma once

#include "LineEnd.h"

// The line as a pseudo-terminal pair whose slave side the tool opens as its serial device.
class PtyLineEnd : public LineEnd {
public:
    // `link`: a symlink to the device placed at Open() and removed again, "" for none.
    PtyLineEnd(int baud, std::string link) : m_baud(baud), m_link(std::move(link)) {}
    ~PtyLineEnd() override; // closes the line and removes the link
    PtyLineEnd(const PtyLineEnd&) = delete;
    PtyLineEnd& operator=(const PtyLineEnd&) = delete;

    // Opens the pair raw at the baud rate and places the link.
    void Open() override;
    const std::string& Name() const override { return m_devicePath; }
    void Watch(std::vector<pollfd>& fds) const override;
    void Serve(std::span<const pollfd> fds, const Events& events) override;
    bool Connected() const override { return m_master >= 0; }
    void Send(std::span<const std::uint8_t> bytes, const Events& events) override;
    void HangUp() override;
    std::optional<int> ToolBaud() const override;

private:
    void RemoveLink();

    int m_baud;
    std::string m_link;
    std::string m_devicePath;
    int m_master = -1;
    int m_slaveKeeper = -1; // holds the slave side open so the master never sees a hang-up
    bool m_linked = false;
};
