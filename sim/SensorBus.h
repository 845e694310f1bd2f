#pragma once

#include "SensorModel.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Several sensors on one RS-485 line. Every sensor hears every request and answers by its own
// rules (SensorModel); when more than one answers, the replies leave at the same moment and
// collide on the line. A muted sensor is off the line: it neither hears nor answers.
class SensorBus {
public:
    // The sensors are the caller's and must outlive the bus.
    explicit SensorBus(std::span<SensorModel> sensors) : m_sensors(sensors) {}

    // One sensor per address, in the order given. With more than one, the sensor at address A
    // adds 100 x (A - 1) to its illuminance (the curve or `lux`), so that readings tell the
    // sensors apart and sensor 1 reads like a lone sensor; a lone sensor gets no offset.
    static std::vector<SensorModel> Make(const std::vector<std::uint8_t>& addresses,
                                         std::optional<std::uint16_t> lux);

    struct Result {
        // Silence: why (BadFrame, OtherAddress or Broadcast); a reply: Answered when any sensor
        // answered normally, else Exception.
        SensorModel::Outcome outcome = SensorModel::Outcome::BadFrame;
        bool muted = false;                  // silence because every sensor addressed is muted
        std::uint8_t addressed = 0;          // byte 0 of the request
        std::vector<std::uint8_t> reply;     // what the line carries; empty for silence
        std::vector<std::uint8_t> answering; // each answering sensor's address before the request
        std::vector<std::size_t> changed;    // indices of sensors a write changed
    };

    // `muted`: addresses whose sensors are off the line for this request.
    Result Handle(std::span<const std::uint8_t> frame, double seconds,
                  const std::vector<std::uint8_t>& muted = {});

    std::size_t Size() const { return m_sensors.size(); }
    const SensorModel& Sensor(std::size_t index) const { return m_sensors[index]; }

    // The --state-file: a line "address A" and a line "registers R0 .. R9" for each sensor, in
    // the order they were made (for one sensor the file's two-line form).
    std::string StateFileText(double seconds) const;

    // Replies sent at once on one line. A driver pulling a bit to 0 wins over one leaving it at
    // 1 (dominant zeros), and the idle line reads 1: each byte is the AND of the bytes sent at
    // its position, and the longest reply's tail passes as sent.
    static std::vector<std::uint8_t> Collide(const std::vector<std::vector<std::uint8_t>>& replies);

private:
    std::span<SensorModel> m_sensors;
};
