#include "window/PortToolTips.h"

#include "serial/CommControl.h"
#include "serial/TcpAddress.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>

#include <filesystem>
#include <system_error>

namespace {

class PortToolTipFilter : public QObject {
public:
    PortToolTipFilter(QComboBox* ports, QComboBox* rates, const CommControl& comm)
        : QObject(ports), m_ports(ports), m_portView(ports->view()), m_rates(rates), m_comm(comm) {
        // The list's popup view is shown each time the list opens, whether by mouse or keys.
        m_portView->installEventFilter(this);
        m_rates->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Compared by address only: the lists may be on their way out when an event comes.
        if (watched == m_portView && event->type() == QEvent::Show)
            RefreshPortList();
        // Set just before the rate list shows its tool tip, so it follows every change of port.
        if (watched == m_rates && event->type() == QEvent::ToolTip)
            m_rates->setToolTip(RateToolTip(PortDevice(m_comm.CommPort())));
        return QObject::eventFilter(watched, event);
    }

private:
    void RefreshPortList() {
        // The entry at position p is COM(p + 1), as the port choice takes it.
        const std::vector<PortMapping> mappings = PortMappings(m_ports->count());
        for (int position = 0; position < m_ports->count(); ++position)
            m_ports->setItemData(position,
                                 PortToolTip(mappings[static_cast<std::size_t>(position)]),
                                 Qt::ToolTipRole);
    }

    QComboBox* m_ports;
    QObject* m_portView;
    QComboBox* m_rates;
    const CommControl& m_comm;
};

} // namespace

void InstallPortToolTips(QComboBox* ports, QComboBox* rates, const CommControl& comm) {
    new PortToolTipFilter(ports, rates, comm);
}

QString PortToolTip(const PortMapping& mapping) {
    QString text = QString::fromStdString(mapping.device);
    if (IsTcpDevice(mapping.device))
        return text;
    std::error_code error;
    const auto target = std::filesystem::canonical(mapping.device, error);
    if (!error && target.string() != mapping.device)
        text += QStringLiteral(" → ") + QString::fromStdString(target.string());
    return text;
}

QString RateToolTip(const std::string& device) {
    if (!IsTcpDevice(device))
        return {};
    return QStringLiteral("网络串口服务器：波特率以服务器设置为准");
}
