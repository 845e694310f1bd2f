#pragma once

#include "serial/PortDevice.h"

#include <QString>

class CommControl;
class QComboBox;

// Tool tips that say what the window's ports are, without changing an entry or the layout:
// - each entry of the port list (Combo1) names the device its COMn opens, looked up anew each
//   time the list opens, so that an adapter plugged in meanwhile shows up;
// - the rate list (Combo2), while the port in use is a TCP link to a device server, says that
//   the server's own rate setting is the one that counts.
// Both lists stay as they are otherwise; the helper lives as long as `ports`.
void InstallPortToolTips(QComboBox* ports, QComboBox* rates, const CommControl& comm);

// "/dev/serial/by-id/usb-FTDI_...-port0 → /dev/ttyUSB0" for a link, the device alone otherwise.
QString PortToolTip(const PortMapping& mapping);

// The rate list's tool tip for a port mapped to `device`: empty unless it is a device server.
QString RateToolTip(const std::string& device);
