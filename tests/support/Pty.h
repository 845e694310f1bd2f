#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A pseudo-terminal pair in raw mode: the tool opens SlavePath() as its serial port, the test
// plays the far end through the master side.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }
    int MasterFd() const { return m_master; }

    void Write(const std::vector<std::uint8_t>& bytes);
    // Reads what has arrived within `wait`, stopping early once `atLeast` bytes are in.
    std::vector<std::uint8_t> Read(std::size_t atLeast, std::chrono::milliseconds wait);
    // What has arrived so far, without waiting; for tests that turn an event loop between reads.
    std::vector<std::uint8_t> ReadAvailable();
    // Hangs up: closes the master side, as a pulled-out adapter would. The slave keeper stays
    // open until destruction so that the pseudo-terminal's number is not given to another pair
    // (of a test running in parallel) while the tool may still hold the old device.
    void CloseMaster();

private:
    int m_master = -1;
    int m_slaveKeeper = -1; // keeps the slave side alive while the tool reopens it
    std::string m_slavePath;
};
