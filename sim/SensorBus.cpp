/*
 * Builds the sensors of a shared line and runs each request past all of them. Handle asks every
 * unmuted sensor in turn, gathers their replies and, when several answer, merges them with Collide
 * into what the line would carry. It also records which sensors a write changed, and StateFileText
 * writes every sensor's block. The bus holds only a span, so the vector Make returns must be kept
 * alive by the caller.
 */
#include "SensorBus.h"

#include <algorithm>

namespace {

// Readings of neighbouring addresses differ by 10.0 lux at the default decimal point.
constexpr int kOffsetPerAddress = 100;

bool Contains(const std::vector<std::uint8_t>& list, std::uint8_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

std::vector<SensorModel> SensorBus::Make(const std::vector<std::uint8_t>& addresses,
                                         std::optional<std::uint16_t> lux) {
    std::vector<SensorModel> sensors;
    sensors.reserve(addresses.size());
    for (std::uint8_t address : addresses) {
        SensorModel& sensor = sensors.emplace_back(address);
        sensor.FixIlluminance(lux);
        // Example: addresses {1, 3} get offsets 0 and 200, while a lone sensor at 3 keeps 0.
        if (addresses.size() > 1)
            sensor.OffsetIlluminance(static_cast<std::uint16_t>(kOffsetPerAddress * (address - 1)));
    }
    return sensors;
}

SensorBus::Result SensorBus::Handle(std::span<const std::uint8_t> frame, double seconds,
                                    const std::vector<std::uint8_t>& muted) {
    Result result;
    const auto request = SensorModel::RequestIn(frame);
    if (!request)
        return result;
    result.addressed = (*request)[0];
    // Until a sensor answers, the silence is put down to the address. A frame with no request
    // returns BadFrame before this.
    result.outcome = result.addressed == SensorModel::kBroadcast
                         ? SensorModel::Outcome::Broadcast
                         : SensorModel::Outcome::OtherAddress;

    std::vector<std::vector<std::uint8_t>> replies;
    for (std::size_t i = 0; i < m_sensors.size(); ++i) {
        SensorModel& sensor = m_sensors[i];
        const std::uint8_t address = sensor.Address();
        if (Contains(muted, address)) {
            // A muted sensor at the addressed or catch-all address marks the silence as muted; any
            // later reply clears the mark.
            if (result.addressed == address || result.addressed == SensorModel::kAnyAddress)
                result.muted = true;
            continue;
        }
        SensorModel::Result answer = sensor.Handle(frame, seconds);
        if (answer.stateChanged)
            result.changed.push_back(i);
        if (answer.reply.empty())
            continue;
        // The first reply sets the outcome, and any normal answer overrides an exception, so one
        // Answered among several replies makes the whole result Answered.
        if (replies.empty() || answer.outcome == SensorModel::Outcome::Answered)
            result.outcome = answer.outcome;
        result.answering.push_back(address);
        replies.push_back(std::move(answer.reply));
    }
    if (!replies.empty()) {
        result.muted = false; // another sensor at that address answered
        result.reply = replies.size() == 1 ? std::move(replies.front()) : Collide(replies);
    }
    return result;
}

std::string SensorBus::StateFileText(double seconds) const {
    std::string text;
    for (const SensorModel& sensor : m_sensors) {
        text += "address " + std::to_string(sensor.Address()) + "\nregisters";
        for (std::uint16_t value : sensor.RegistersAt(seconds))
            text += ' ' + std::to_string(value);
        text += '\n';
    }
    return text;
}

std::vector<std::uint8_t>
SensorBus::Collide(const std::vector<std::vector<std::uint8_t>>& replies) {
    std::vector<std::uint8_t> line;
    for (const std::vector<std::uint8_t>& reply : replies) {
        // Padding with 0xFF, the idle level, leaves the longer reply's tail unchanged under the
        // AND; for example, 0x01 sent with 0x03 reads 0x01.
        if (line.size() < reply.size())
            line.resize(reply.size(), 0xFF);
        for (std::size_t k = 0; k < reply.size(); ++k)
            line[k] &= reply[k];
    }
    return line;
}
