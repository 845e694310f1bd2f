#include "SimLine.h"

#include "AddressList.h"
#include "GatewayLineEnd.h"
#include "LineSpeed.h"
#include "PtyLineEnd.h"
#include "RtuBytes.h"
#include "TcpLineEnd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

const char* SilenceReason(const SensorBus::Result& result) {
    if (result.muted)
        return "muted";
    switch (result.outcome) {
    case SensorModel::Outcome::OtherAddress: return "other address";
    case SensorModel::Outcome::Broadcast: return "broadcast";
    default: return "bad frame or CRC";
    }
}

// "collision at 250 (replies from 1, 2, 5)" when several sensors answered at once; "" otherwise.
std::string CollisionNote(const SensorBus::Result& result) {
    if (result.answering.size() < 2)
        return "";
    std::string note = "collision at " + std::to_string(result.addressed) + " (replies from";
    for (std::size_t k = 0; k < result.answering.size(); ++k)
        note += (k == 0 ? " " : ", ") + std::to_string(result.answering[k]);
    return note + ")";
}

std::string Joined(const std::string& a, const std::string& b) {
    return a.empty() ? b : b.empty() ? a : a + " " + b;
}

} // namespace

SimLine::SimLine(SensorModel& model, FaultInjector& faults, LineOptions options)
    : SimLine(std::make_unique<SensorBus>(std::span<SensorModel>(&model, 1)), nullptr, faults,
              std::move(options)) {}

SimLine::SimLine(SensorBus& bus, FaultInjector& faults, LineOptions options)
    : SimLine(nullptr, &bus, faults, std::move(options)) {}

SimLine::SimLine(std::unique_ptr<SensorBus> ownBus, SensorBus* bus, FaultInjector& faults,
                 LineOptions options)
    : m_ownBus(std::move(ownBus)), m_bus(bus != nullptr ? *bus : *m_ownBus), m_faults(faults),
      m_options(std::move(options)), m_framer(SilenceFramer::GapFor(m_options.baud)),
      m_start(Clock::now()) {
    if (m_options.strictFraming)
        m_strict.emplace(StrictFramer::CharTimeoutFor(m_options.baud),
                         SilenceFramer::GapFor(m_options.baud));
    if (m_options.modbusTcpPort)
        m_end =
            std::make_unique<GatewayLineEnd>(*m_options.modbusTcpPort, m_options.gatewayTimeout);
    else if (m_options.tcpPort)
        m_end = std::make_unique<TcpLineEnd>(*m_options.tcpPort);
    else
        m_end = std::make_unique<PtyLineEnd>(m_options.baud, m_options.link);
    if (pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0)
        throw SystemError("pipe2");
}

SimLine::~SimLine() {
    HangUp();
    m_end.reset(); // removes the link
    for (int& fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SimLine::Open() {
    m_end->Open();
    WriteStateFile();
}

void SimLine::Stop() {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake[1], &byte, 1);
}

std::chrono::nanoseconds SimLine::CharTime() const {
    // 10 bits a character: start bit, 8 data bits, stop bit (no parity).
    return std::chrono::nanoseconds(10'000'000'000LL / std::max(m_options.baud, 1));
}

void SimLine::Run(const Log& log) {
    const LineEnd::Events events{
        [this, &log](std::span<const std::uint8_t> bytes) { Received(bytes, Clock::now(), log); },
        [this] { Forget(); }, log};
    std::vector<pollfd> fds;
    for (;;) {
        // Sleep until the next thing to do: a frame's silence running out or a byte falling due.
        std::optional<Clock::time_point> next =
            m_strict ? m_strict->Deadline() : m_framer.Deadline();
        if (!m_outgoing.empty())
            next = next ? std::min(*next, m_outgoing.front().due) : m_outgoing.front().due;
        if (const auto end = m_end->Deadline())
            next = next ? std::min(*next, *end) : *end;

        fds.assign({{m_wake[0], POLLIN, 0}});
        m_end->Watch(fds);
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (next) {
            auto left = std::max(
                std::chrono::nanoseconds(0),
                std::chrono::duration_cast<std::chrono::nanoseconds>(*next - Clock::now()));
            timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
            timeoutPtr = &timeout;
        }
        const int ready = ppoll(fds.data(), fds.size(), timeoutPtr, nullptr);
        if (ready < 0 && errno != EINTR)
            throw SystemError("ppoll");

        if (ready > 0 && (fds[0].revents & POLLIN) != 0)
            return;
        if (ready > 0)
            m_end->Serve(std::span<const pollfd>(fds).subspan(1), events);

        const Clock::time_point now = Clock::now();
        if (m_strict) {
            while (auto event = m_strict->Next(now))
                HandleStrict(*event, now, log);
        } else if (auto frame = m_framer.Take(now)) {
            HandleFrame(*frame, now, log);
        }
        SendDue(Clock::now(), events);
        m_end->Tick(Clock::now(), events);
    }
}

void SimLine::Received(std::span<const std::uint8_t> bytes, Clock::time_point now, const Log& log) {
    if (!m_options.halfDuplex) {
        if (m_strict)
            m_strict->Feed(bytes, now);
        else
            m_framer.Feed(bytes, now);
        return;
    }
    // The line end hands the bytes over at once; on the wire they take 10 bits each, and the
    // silence that ends the frame starts after the last of them.
    const auto charTime = std::chrono::duration_cast<Clock::duration>(CharTime());
    const Clock::time_point start = std::max(m_receivedOnWire, now);
    m_receivedOnWire = start + charTime * bytes.size();
    if (m_strict)
        m_strict->Feed(bytes, start + charTime, charTime);
    else
        m_framer.Feed(bytes, m_receivedOnWire);

    // One line for both directions: a reply still due or going out is cut where it stands.
    if (now < m_lineFree) {
        if (m_strict)
            m_strict->Collide(); // the frame these bytes belong to is lost
        else
            m_collided = true;
        Collide(bytes, now, log);
    }
}

void SimLine::Collide(std::span<const std::uint8_t> bytes, Clock::time_point now, const Log& log) {
    std::size_t unsent = 0;
    for (const Chunk& chunk : m_outgoing)
        unsent += chunk.bytes.size();
    m_outgoing.clear();
    m_lineFree = now;
    log("collision: " + HexBytes(bytes) + " arrived while the reply was due or going out (" +
        std::to_string(unsent) + " reply bytes not sent)");
}

void SimLine::HandleStrict(const StrictFramer::Event& event, Clock::time_point now,
                           const Log& log) {
    if (!event.dropped.empty()) {
        log("rx " + HexBytes(event.bytes) + " -> silent (" + event.dropped + ")");
        return;
    }
    if (const auto other = HandleFrame(event.bytes, now, log))
        m_strict->AwaitReply(*other);
}

std::vector<std::uint8_t> SimLine::Muted(const Log& log) const {
    if (m_options.muteFile.empty())
        return {};
    const AddressList muted = ReadAddressFile(m_options.muteFile);
    if (!muted.error.empty())
        log("mute file " + m_options.muteFile + ": " + muted.error + "; nothing muted");
    return muted.addresses;
}

std::optional<std::uint8_t> SimLine::HandleFrame(const std::vector<std::uint8_t>& frame,
                                                 Clock::time_point now, const Log& log) {
    if (m_collided) {
        // The sensor heard its own reply mixed with the request: no request it can answer.
        m_collided = false;
        log("rx " + HexBytes(frame) + " -> silent (collision)");
        return std::nullopt;
    }
    // A tool at another rate puts only noise on the line: the sensors can make nothing of it.
    if (const auto toolBaud = m_end->ToolBaud();
        toolBaud && IsBaudMismatch(*toolBaud, m_options.baud)) {
        log("rx " + HexBytes(frame) + " -> silent (baud mismatch " + std::to_string(*toolBaud) +
            " != " + std::to_string(m_options.baud) + ")");
        return std::nullopt;
    }
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const SensorBus::Result result = m_bus.Handle(frame, seconds, Muted(log));
    const std::string collision = CollisionNote(result);
    std::string line = "rx " + HexBytes(frame) + " -> ";
    bool hangUp = false;
    std::optional<Clock::time_point> replyStart;
    if (result.reply.empty()) {
        line += std::string("silent (") + SilenceReason(result) + ")";
    } else if (!m_end->Connected()) {
        line += "silent (line hung up)";
    } else {
        const ShapedReply shaped = m_faults.Shape(result.reply);
        switch (shaped.action) {
        case ShapedReply::Action::Drop:
            line += "dropped (tx " + HexBytes(result.reply) + ")";
            if (!collision.empty())
                line += " [" + collision + "]";
            break;
        case ShapedReply::Action::Hangup:
            line += "hangup";
            hangUp = true;
            break;
        case ShapedReply::Action::Send: {
            std::vector<std::uint8_t> sent;
            for (const ReplyPiece& piece : shaped.pieces)
                sent.insert(sent.end(), piece.bytes.begin(), piece.bytes.end());
            line += "tx " + HexBytes(sent);
            if (const std::string note = Joined(collision, shaped.note); !note.empty())
                line += " [" + note + "]";
            replyStart = Schedule(shaped, now);
            break;
        }
        }
    }
    log(line);
    // Framed by length, a request is handled as its last byte is in, while bytes that followed
    // it in the same burst may still be on the wire: on one line for both directions they meet
    // a reply that starts before they are through.
    if (m_strict && m_options.halfDuplex && replyStart && *replyStart < m_receivedOnWire)
        Collide(m_strict->Collide(), now, log);
    if (!result.changed.empty()) {
        WriteStateFile();
        for (std::size_t index : result.changed) {
            const SensorModel& sensor = m_bus.Sensor(index);
            log("state " + StateText(sensor.Address(), sensor.RegistersAt(seconds)));
        }
    }
    if (hangUp) // after the log line, so a reader of the log sees why the line went away
        HangUp();
    // Nobody here answers: the line is the addressed device's until its reply is through.
    if (result.outcome == SensorModel::Outcome::OtherAddress &&
        result.addressed != SensorModel::kAnyAddress)
        return result.addressed;
    return std::nullopt;
}

SimLine::Clock::time_point SimLine::Schedule(const ShapedReply& shaped, Clock::time_point now) {
    Clock::time_point at = now;
    if (m_options.paced)
        at += m_options.turnaround;
    at = std::max(at, m_lineFree); // after whatever is still going out
    std::optional<Clock::time_point> first;
    for (const ReplyPiece& piece : shaped.pieces) {
        at += piece.pause;
        if (!first)
            first = at;
        if (m_options.paced && m_options.latencyTimer) {
            // On the wire at its pace; the adapter hands it over whole when its timer runs out.
            at += CharTime() * static_cast<int>(piece.bytes.size());
            if (!piece.bytes.empty())
                m_outgoing.push_back({at + *m_options.latencyTimer, piece.bytes});
        } else if (m_options.paced) {
            for (std::uint8_t byte : piece.bytes) {
                m_outgoing.push_back({at, {byte}});
                at += CharTime();
            }
        } else if (!piece.bytes.empty()) {
            m_outgoing.push_back({at, piece.bytes});
        }
    }
    m_lineFree = at;
    return first.value_or(at);
}

void SimLine::SendDue(Clock::time_point now, const LineEnd::Events& events) {
    std::vector<std::uint8_t> bytes;
    while (!m_outgoing.empty() && m_outgoing.front().due <= now) {
        // Chunks separated by a pause (a split) never both fall due at once unless the loop was
        // late; joining late chunks keeps the order, as a late UART would.
        bytes.insert(bytes.end(), m_outgoing.front().bytes.begin(), m_outgoing.front().bytes.end());
        m_outgoing.pop_front();
    }
    if (!bytes.empty())
        m_end->Send(bytes, events);
}

void SimLine::Forget() {
    m_framer.Clear();
    if (m_strict)
        m_strict->Clear();
    m_outgoing.clear();
    m_lineFree = m_receivedOnWire = Clock::time_point{};
    m_collided = false;
}

void SimLine::HangUp() {
    m_outgoing.clear();
    m_end->HangUp();
}

void SimLine::WriteStateFile() {
    if (m_options.stateFile.empty())
        return;
    const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    const std::string text = m_bus.StateFileText(seconds);
    // Written beside the target and renamed over it, so a reader never sees half a file.
    const std::string temp = m_options.stateFile + ".tmp";
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
        const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (std::fclose(f) == 0 && ok)
            std::rename(temp.c_str(), m_options.stateFile.c_str());
    }
}
