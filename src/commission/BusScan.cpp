#include "commission/BusScan.h"

#include "exchange/Sensor.h"
#include "serial/PortDevice.h"
#include "serial/TcpAddress.h"

#include "rtu/Mbap.h"

#include <utility>

namespace {

// Every sensor answers 250, whatever its own address: the probe of 250 is the address read, made
// first at every rate, and it finds a lone sensor whose own address is 250 as well.
constexpr int kProbedAddresses = kHighestBusAddress - 1;
// The probe asks for register 0 alone: its reply is the shortest a read can have, so a silent
// address holds the line for the least time. The poll that follows an answer asks for all ten,
// the decimal point among them.
constexpr std::uint8_t kProbeCount = 1;

bool IsBusAddress(int address) {
    return address >= kLowestBusAddress && address <= kHighestBusAddress;
}

// A device answered, with its reply or its refusal: a gateway's own exceptions say that nothing
// behind it did.
bool DeviceAnswered(const ExchangeResult& result) {
    return result.end == ExchangeEnd::Answered ||
           (result.end == ExchangeEnd::Refused && !IsGatewayException(result.check.exceptionCode));
}

} // namespace

BusScan::BusScan(LineSession& session, int commPort) : m_session(session), m_commPort(commPort) {}

void BusScan::Start(Options options) {
    m_options = std::move(options);
    m_running = true;
    m_cancelled = false;
    m_rateIndex = 0;
    m_done = 0;
    m_found.clear();
    m_crowds.clear();
    m_gateway = IsModbusTcpDevice(PortDevice(m_commPort));
    const int perRate =
        m_gateway ? kHighestGatewayUnit : 1 + (m_options.everyAddress ? kProbedAddresses : 0);
    m_total = static_cast<int>(m_options.bauds.size()) * perRate;
    NextRate();
}

void BusScan::NextRate() {
    if (m_cancelled) {
        End(ScanStop::Cancelled);
        return;
    }
    if (m_rateIndex >= m_options.bauds.size()) {
        End(ScanStop::Finished);
        return;
    }
    const int baud = m_options.bauds[m_rateIndex];
    m_answered.clear();
    m_toConfirm.clear();
    m_nextAddress = kLowestBusAddress;
    if (!m_session.Open(m_commPort, baud)) {
        End(ScanStop::PortFailed, m_session.Port().LastError());
        return;
    }
    // Silence at another rate says nothing of how fast a device answers at this one.
    m_session.ForgetTurnarounds();
    Progress();
    if (m_gateway) {
        Continue();
        return;
    }
    Send(Step::AddressRead, kAddressReadAddress);
}

void BusScan::Send(Step step, std::uint8_t address) {
    m_step = step;
    m_address = address;
    const LinePort port = PortOf(m_session.Port());
    Transaction transaction;
    switch (step) {
    case Step::AddressRead: transaction = AddressReadRequest(port); break;
    case Step::Probe:
        transaction = ReadRequest(port, address, kIlluminanceRegister, kProbeCount);
        // Most probes go unanswered: standard slaves on the line must not take the next probe
        // for the reply they wait for.
        transaction.quietIfUnanswered = kStandardSlaveReplyWait;
        break;
    case Step::Confirm:
        transaction = ReadRequest(port, address, kIlluminanceRegister, kSensorRegisterCount);
        break;
    }
    m_session.Submit(std::move(transaction),
                     [this](const ExchangeResult& result) { Ended(result); });
}

void BusScan::Ended(const ExchangeResult& result) {
    if (result.end == ExchangeEnd::NotSent || result.end == ExchangeEnd::LineLost) {
        End(ScanStop::LineLost, m_session.Port().LastError());
        return;
    }
    if (m_step == Step::Confirm) {
        Confirmed(result);
        return;
    }
    ++m_done;
    if (DeviceAnswered(result)) {
        // The address read's reply comes from the device's own address; a probe's from the
        // address probed.
        const std::uint8_t address = m_step == Step::AddressRead ? result.reply.at(0) : m_address;
        Progress();
        m_confirmingHeard = false;
        Send(Step::Confirm, address);
        return;
    }
    // A reply set aside as the late answer to the probe before, though it names the device
    // probed now and may be its own (a software slave on a virtual line answers that fast): that
    // device is asked again, as one heard in passing.
    if (!result.setAside.empty() && m_step == Step::Probe && result.setAside.front() == m_address)
        m_toConfirm.push_back(m_address);
    if (result.end == ExchangeEnd::Rejected) {
        // A well-formed frame from another address while a probe waited: that device answered
        // late, after its own probe. It is asked again before the rate is left.
        const bool fromAnother = result.check.verdict == ReplyVerdict::WrongDevice &&
                                 !result.reply.empty() && IsBusAddress(result.reply[0]);
        if (m_step == Step::Probe && fromAnother)
            m_toConfirm.push_back(result.reply[0]);
        else
            Crowd(m_step == Step::AddressRead ? std::nullopt
                                              : std::optional<std::uint8_t>(m_address));
    }
    Progress();
    Continue();
}

void BusScan::Confirmed(const ExchangeResult& result) {
    const std::uint8_t address = m_address;
    m_answered.insert(address);
    if (result.end == ExchangeEnd::Refused && !DeviceAnswered(result)) {
        Progress();
        Continue();
        return;
    }
    switch (result.end) {
    case ExchangeEnd::Answered:
    case ExchangeEnd::Refused:
    case ExchangeEnd::TimedOut: {
        // A device heard only in passing counts once it answers its own poll.
        if (m_confirmingHeard && result.end == ExchangeEnd::TimedOut)
            break;
        ScanFind find;
        find.baud = m_options.bauds[m_rateIndex];
        find.address = address;
        if (result.end == ExchangeEnd::Answered)
            find.measurement = result.measurement;
        m_found.push_back(find);
        if (onFound)
            onFound(find);
        break;
    }
    case ExchangeEnd::Rejected: Crowd(address); break;
    default: break;
    }
    Progress();
    Continue();
}

void BusScan::Continue() {
    if (m_cancelled) {
        End(ScanStop::Cancelled);
        return;
    }
    while (!m_toConfirm.empty()) {
        const std::uint8_t heard = m_toConfirm.back();
        m_toConfirm.pop_back();
        if (m_answered.contains(heard))
            continue;
        m_confirmingHeard = true;
        Send(Step::Confirm, heard);
        return;
    }
    if (m_options.everyAddress || m_gateway) {
        const int last = m_gateway ? kHighestGatewayUnit : kProbedAddresses;
        // An address that has answered already is not probed again; it counts as probed.
        while (m_nextAddress <= last &&
               m_answered.contains(static_cast<std::uint8_t>(m_nextAddress))) {
            ++m_nextAddress;
            ++m_done;
        }
        if (m_nextAddress <= last) {
            Send(Step::Probe, static_cast<std::uint8_t>(m_nextAddress++));
            return;
        }
    }
    ++m_rateIndex;
    NextRate();
}

void BusScan::Crowd(std::optional<std::uint8_t> address) {
    ScanCrowd crowd{m_options.bauds[m_rateIndex], address};
    m_crowds.push_back(crowd);
    if (onCrowd)
        onCrowd(crowd);
}

void BusScan::Progress() {
    if (!onProgress)
        return;
    ScanProgress progress;
    progress.baud = m_rateIndex < m_options.bauds.size() ? m_options.bauds[m_rateIndex] : 0;
    progress.done = m_done;
    progress.total = m_total;
    progress.found = static_cast<int>(m_found.size());
    onProgress(progress);
}

void BusScan::End(ScanStop stop, const std::string& why) {
    m_running = false;
    m_session.Close();
    if (onEnd)
        onEnd(stop, why);
}
