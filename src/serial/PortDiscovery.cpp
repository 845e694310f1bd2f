/*
 * Finds the system's serial ports and orders them for the COM numbers that have no explicit
 * mapping. ScanPorts gathers the by-id links and the ports Qt reports, or a test folder's instead.
 * OrderFoundPorts merges them into one list, by-id links first, with each device once. AssignPorts
 * then walks COM1 to COM<count> with a single cursor through that list, so each found entry goes
 * to at most one number, and the numbers past its end get DefaultDevice.
 */
#include "serial/PortDiscovery.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// "ttyS2" before "ttyS10": runs of digits compare as numbers, the rest as characters.
bool NaturalLess(const std::string& a, const std::string& b) {
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && digit(a[endA]))
                ++endA;
            while (endB < b.size() && digit(b[endB]))
                ++endB;
            // Leading zeros aside, the longer run is the larger number.
            std::string_view runA(a.data() + i, endA - i);
            std::string_view runB(b.data() + j, endB - j);
            // An all-zero run has no non-zero digit, so min keeps npos from overrunning and "00"
            // becomes empty, which equals "0".
            runA.remove_prefix(std::min(runA.find_first_not_of('0'), runA.size()));
            runB.remove_prefix(std::min(runB.find_first_not_of('0'), runB.size()));
            if (runA.size() != runB.size())
                return runA.size() < runB.size();
            if (runA != runB)
                return runA < runB;
            // Runs equal in value, such as "07" and "7", tie, and the comparison goes on after
            // them.
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // When one name runs out, the one with fewer characters left is smaller: "ttyS" comes before
    // "ttyS1", and equal names give false both ways.
    return a.size() - i < b.size() - j;
}

// The links in `folder` that lead to a device; a link left behind by an adapter just pulled out
// leads nowhere and is no port.
std::vector<ByIdLink> LinksIn(const fs::path& folder) {
    std::vector<ByIdLink> links;
    std::error_code error;
    // With the error_code overload, a missing folder, as on a system without USB adapters, yields
    // no entries instead of throwing.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::error_code resolveError;
        // canonical follows the whole chain of links, so a dangling link sets resolveError and is
        // left out.
        const fs::path target = fs::canonical(entry.path(), resolveError);
        if (!resolveError)
            links.push_back({entry.path().string(), target.string()});
    }
    return links;
}

bool IsUsb(const QSerialPortInfo& info) {
#ifdef Q_OS_LINUX
    // The port's device in sysfs hangs under a USB bus ("/usb1/1-2/1-2:1.0/ttyUSB0") for an
    // adapter, under pnp, platform or pci for a UART. QSerialPortInfo's vendor id does not tell
    // them apart: a PCI serial card has one as well.
    std::error_code error;
    const fs::path device =
        fs::canonical(fs::path("/sys/class/tty") / info.portName().toStdString() / "device", error);
    // A tty without a device link in sysfs counts as not USB.
    if (error)
        return false;
    for (const fs::path& part : device) {
        const std::string name = part.string();
        // "usb" must be followed by a digit, as in "usb1", so that a component such as "usbmisc"
        // does not count.
        if (name.size() > 3 && name.starts_with("usb") &&
            std::isdigit(static_cast<unsigned char>(name[3])))
            return true;
    }
    return false;
#else
    return info.hasVendorIdentifier();
#endif
}

#ifdef PX_TEST_PORT_FOLDER
PortScan ScanFolder(const fs::path& folder) {
    PortScan scan;
    scan.byId = LinksIn(folder / "by-id");
    for (const ByIdLink& port : LinksIn(folder / "builtin"))
        scan.hardware.push_back({port.target, false});
    return scan;
}
#endif

} // namespace

std::vector<FoundPort> OrderFoundPorts(const PortScan& scan) {
    std::vector<ByIdLink> byId = scan.byId;
    // Sorting by link name keeps an adapter's place however the system numbers its ttyUSB device.
    std::sort(byId.begin(), byId.end(),
              [](const ByIdLink& a, const ByIdLink& b) { return a.link < b.link; });
    std::vector<HardwarePort> usb;
    std::vector<HardwarePort> builtIn;
    for (const HardwarePort& port : scan.hardware)
        (port.usb ? usb : builtIn).push_back(port);
    const auto byDevice = [](const HardwarePort& a, const HardwarePort& b) {
        return NaturalLess(a.device, b.device);
    };
    std::sort(usb.begin(), usb.end(), byDevice);
    std::sort(builtIn.begin(), builtIn.end(), byDevice);

    std::vector<FoundPort> found;
    // Repeats are found by target, so a USB port reached through a by-id link is left out when its
    // device is that link's target.
    const auto known = [&found](const std::string& target) {
        return std::any_of(found.begin(), found.end(),
                           [&](const FoundPort& port) { return port.target == target; });
    };
    for (const ByIdLink& link : byId) {
        if (!known(link.target))
            found.push_back({link.link, link.target, PortSource::FoundUsb});
    }
    // A hardware port has no second name, so its device also serves as its target.
    for (const auto& [ports, source] :
         {std::pair{&usb, PortSource::FoundUsb}, std::pair{&builtIn, PortSource::FoundBuiltIn}}) {
        for (const HardwarePort& port : *ports) {
            if (!known(port.device))
                found.push_back({port.device, port.device, source});
        }
    }
    return found;
}

std::vector<PortMapping> AssignPorts(int count, const std::map<int, PortMapping>& explicitMappings,
                                     const std::vector<FoundPort>& found,
                                     const std::set<std::string>& taken) {
    std::vector<PortMapping> mappings;
    auto next = found.begin();
    for (int port = 1; port <= count; ++port) {
        if (auto it = explicitMappings.find(port); it != explicitMappings.end()) {
            mappings.push_back(it->second);
            continue;
        }
        // `taken` may hold a path or the device behind it, so an entry is skipped when either of
        // its names is there.
        while (next != found.end() &&
               (taken.contains(next->device) || taken.contains(next->target)))
            ++next;
        if (next != found.end()) {
            mappings.push_back({next->device, next->source});
            ++next;
            continue;
        }
        // Reached once the found list is used up: with COM1 explicit and two ports found, COM4 and
        // up get here.
        mappings.push_back({DefaultDevice(port), PortSource::Default});
    }
    return mappings;
}

PortScan ScanPorts() {
#ifdef PX_TEST_PORT_FOLDER
    // An unset or empty variable leaves the real system in use.
    if (const char* folder = std::getenv("PX95R72_TEST_PORTS"); folder && *folder)
        return ScanFolder(folder);
#endif
    PortScan scan;
    scan.byId = LinksIn("/dev/serial/by-id");
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        scan.hardware.push_back({info.systemLocation().toStdString(), IsUsb(info)});
    return scan;
}
