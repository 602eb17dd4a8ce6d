/*
 * Turns Qt's network state into a list of connection kinds and announces changes. The system
 * object is created on first use and reads reachability and transport medium afresh for each
 * signal, so listeners get the same answer as current() gives. A test replacement, once set, takes
 * precedence in instance().
 */
#include "connectivity.h"

#include <QNetworkInformation>
#include <QPointer>

namespace {

class SystemConnectivity final : public Connectivity
{
public:
    SystemConnectivity()
    {
        // If the platform's default backend does not load, one that at least reports reachability
        // is tried; when both fail, m_info stays null.
        if (QNetworkInformation::loadDefaultBackend() ||
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            m_info = QNetworkInformation::instance();
        if (m_info) {
            connect(m_info, &QNetworkInformation::reachabilityChanged, this, [this] { emit changed(current()); });
            connect(m_info, &QNetworkInformation::transportMediumChanged, this, [this] { emit changed(current()); });
        }
    }

    QStringList current() const override
    {
        // Without a backend for the system's network state we cannot know; assume a network rather than
        // keep the user offline forever.
        if (!m_info)
            return {QStringLiteral("other")};
        switch (m_info->reachability()) {
        case QNetworkInformation::Reachability::Disconnected:
            return {QStringLiteral("none")};
        // Only a definite Disconnected counts as offline; an uncertain or merely local state goes
        // on to the transport medium.
        case QNetworkInformation::Reachability::Unknown:
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
        case QNetworkInformation::Reachability::Online:
            break;
        }
        switch (m_info->transportMedium()) {
        case QNetworkInformation::TransportMedium::WiFi:
            return {QStringLiteral("wifi")};
        case QNetworkInformation::TransportMedium::Ethernet:
            return {QStringLiteral("ethernet")};
        case QNetworkInformation::TransportMedium::Cellular:
            return {QStringLiteral("mobile")};
        case QNetworkInformation::TransportMedium::Bluetooth:
            return {QStringLiteral("bluetooth")};
        case QNetworkInformation::TransportMedium::Unknown:
            break;
        }
        return {QStringLiteral("other")};
    }

private:
    QPointer<QNetworkInformation> m_info;
};

// Not owned: when the double is destroyed the pointer clears itself, and instance() goes back to
// the system object.
QPointer<Connectivity>& replacement()
{
    static QPointer<Connectivity> r;
    return r;
}

} // namespace

Connectivity* Connectivity::instance()
{
    if (replacement())
        return replacement();
    static SystemConnectivity* system = new SystemConnectivity; // lives as long as the process
    return system;
}

void Connectivity::setInstanceForTests(Connectivity* r)
{
    replacement() = r;
}
