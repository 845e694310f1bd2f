/*
 * Plays a MODBUS TCP gateway in front of the simulated line. TCP bytes are gathered into whole
 * MBAP frames and queued. Only one request at a time is turned into an RTU frame and handed to the
 * model as if it came from the line. The model's reply, passed in through Send, goes back to the
 * client as MBAP under the request's transaction number. If no valid reply comes before the
 * silence timeout, Tick sends the client an exception instead. In every case the next queued
 * request is then forwarded.
 */
#include "GatewayLineEnd.h"

#include "rtu/Crc16.h"
#include "rtu/FrameText.h"
#include "rtu/Mbap.h"
#include "rtu/ReplyCheck.h"
#include "rtu/ReplyFraming.h"

#include <string>
#include <utility>

namespace {

constexpr std::uint8_t kExceptionFlag = 0x80;

} // namespace

GatewayLineEnd::GatewayLineEnd(std::uint16_t port, std::chrono::milliseconds timeout)
    : m_tcp(port), m_timeout(timeout) {}

void GatewayLineEnd::Open() {
    m_tcp.Open();
    const std::string& name = m_tcp.Name(); // "tcp://127.0.0.1:PORT"
    // The part after "//" (host and port) is kept under the modbus-tcp scheme.
    m_name = "modbus-tcp://" + name.substr(name.find("//") + 2);
}

void GatewayLineEnd::Serve(std::span<const pollfd> fds, const Events& events) {
    Events network = events;
    // The caller's handlers are copied, but received TCP bytes go through Take instead of straight
    // to the model. A lost connection also clears all gateway state before the caller hears of it.
    network.received = [this, &events](std::span<const std::uint8_t> bytes) {
        Take(bytes, events);
    };
    network.lost = [this, &events] {
        Reset();
        events.lost();
    };
    m_tcp.Serve(fds, network);
}

void GatewayLineEnd::Take(std::span<const std::uint8_t> bytes, const Events& events) {
    m_stream.insert(m_stream.end(), bytes.begin(), bytes.end());
    for (;;) {
        // The loop takes every whole frame held in the stream and leaves a partial one for the
        // next read. A bad header drops the whole buffer, because nothing after it can be framed.
        const MbapSize size = MbapFrameSize(m_stream);
        if (size.fit == MbapFit::Partial)
            break;
        if (size.fit == MbapFit::Bad) {
            events.log("gateway dropped" + ReceiveLogText(m_stream) + " (not MODBUS TCP)");
            m_stream.clear();
            break;
        }
        m_queue.emplace_back(m_stream.begin(), m_stream.begin() + static_cast<long>(size.length));
        m_stream.erase(m_stream.begin(), m_stream.begin() + static_cast<long>(size.length));
    }
    Forward(events);
}

void GatewayLineEnd::Forward(const Events& events) {
    // While a request waits on the line, new requests stay queued; Send and Tick call this again
    // once it is settled.
    if (m_onLine || m_queue.empty())
        return;
    const std::vector<std::uint8_t> adu = std::move(m_queue.front());
    m_queue.pop_front();
    Request request;
    // The transaction number is bytes 0 and 1 of the MBAP header, high byte first, followed by the
    // unit at byte 6 and the function at byte 7.
    request.transaction = static_cast<std::uint16_t>(adu[0] << 8 | adu[1]);
    request.unit = adu[6];
    request.function = adu[7];
    m_onLine = request;
    m_reply.clear();
    // The wait for a reply starts when the request is handed to the model.
    m_giveUpAt = std::chrono::steady_clock::now() + m_timeout;
    // The RTU frame of the unit: its address, the PDU and the CRC.
    std::vector<std::uint8_t> frame(adu.begin() + kMbapHeaderLength - 1, adu.end());
    const CrcResult crc = Crc16(frame, frame.size() - 1);
    frame.push_back(static_cast<std::uint8_t>(crc.HiByte));
    frame.push_back(crc.LoByte);
    // The model receives the frame through the same handler as bytes read from the line, and its
    // reply comes back later through Send.
    events.received(frame);
}

void GatewayLineEnd::Send(std::span<const std::uint8_t> bytes, const Events& events) {
    // Bytes with no request on the line (a reply after the gateway gave up) are dropped.
    if (!m_onLine)
        return;
    m_reply.insert(m_reply.end(), bytes.begin(), bytes.end());
    // The timeout is the line's silence: a reply coming in byte by byte is waited for.
    m_giveUpAt = std::chrono::steady_clock::now() + m_timeout;
    // Nothing happens until the header gives the frame length and that many bytes have come in.
    const FrameSize size = ReplyFrameSize(m_reply);
    if (size.fit != HeaderFit::Whole || m_reply.size() < size.length)
        return;
    const std::span<const std::uint8_t> frame(m_reply.data(), size.length);
    const bool fromUnit =
        frame[0] == m_onLine->unit && (frame[1] & ~kExceptionFlag) == m_onLine->function;
    // A cut or corrupted reply, or one from another address, is no reply to pass on: the
    // gateway waits on, and answers 0B when its time is up.
    if (!fromUnit || !CrcMatches(frame)) {
        m_reply.clear();
        return;
    }
    // The request is copied before the slot is cleared, because Forward may fill the slot again at
    // once.
    const Request request = *m_onLine;
    m_onLine.reset();
    Answer(RtuToMbap(request.transaction, request.unit, frame), events);
    Forward(events);
}

// A deadline exists only while a request is on the line, so an idle gateway asks for no wake-up.
std::optional<std::chrono::steady_clock::time_point> GatewayLineEnd::Deadline() const {
    if (!m_onLine)
        return std::nullopt;
    return m_giveUpAt;
}

void GatewayLineEnd::Tick(std::chrono::steady_clock::time_point now, const Events& events) {
    if (!m_onLine || now < m_giveUpAt)
        return;
    const Request request = *m_onLine;
    m_onLine.reset();
    // The MBAP header holds the transaction, protocol 0 and length 3, followed by the unit, the
    // function with the exception flag set, and the exception code.
    const std::vector<std::uint8_t> adu{
        static_cast<std::uint8_t>(request.transaction >> 8),
        static_cast<std::uint8_t>(request.transaction & 0xFF),
        0,
        0,
        0,
        3,
        request.unit,
        static_cast<std::uint8_t>(request.function | kExceptionFlag),
        kGatewayTargetNoAnswer};
    events.log("gateway unit " + std::to_string(request.unit) + " did not answer within " +
               std::to_string(m_timeout.count()) + " ms -> tx" + ReceiveLogText(adu));
    Answer(adu, events);
    // The timed-out request is settled, so the next queued request may go on the line.
    Forward(events);
}

void GatewayLineEnd::Answer(const std::vector<std::uint8_t>& adu, const Events& events) {
    m_tcp.Send(adu, events);
}

void GatewayLineEnd::Reset() {
    // After a lost connection, queued and pending requests are dropped without answers, and any
    // late reply is then dropped by Send.
    m_stream.clear();
    m_queue.clear();
    m_onLine.reset();
    m_reply.clear();
}
