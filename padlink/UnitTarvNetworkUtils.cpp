/*
 * Small helpers over the network object the caller passes in; they keep no state of their own and
 * turn its answers into plain strings, lists and a flag.
 */
#include "padlink/UnitTarvNetworkUtils.h"

#include "platform/StationNetwork.h"
#include "platform/SysUtils.h"

namespace TarvNetworkUtils {

void GetServerList(TStationNetwork& ANetwork, const QString& ADomain, QStringList& AList) {
    const TServerList servers = ANetwork.ServerList(ADomain);
    AList << servers.Names;
    // Names already appended stay when there is an error code too, so a caller walking the list
    // meets the error line as one more entry after them.
    if (servers.ErrorCode)
        AList << QStringLiteral("Fout : ") + QString::number(*servers.ErrorCode) + QStringLiteral(" meaning \"") +
                     servers.ErrorText + u'"';
}

QString GetAddressByHostName(TStationNetwork& ANetwork, const QString& AHostName) {
    const QStringList addresses = ANetwork.ResolveName(AHostName);
    return addresses.isEmpty() ? QString() : addresses.first();
}

QString GetHostNameByAddress(TStationNetwork& ANetwork, const QString& AAddress) {
    return ANetwork.ResolveAddress(AAddress);
}

bool PingHost(TStationNetwork& ANetwork, const QString& AAddress) {
    return ANetwork.Ping(AAddress, PingTimeoutMs);
}

QString GetSubnetMask(TStationNetwork& ANetwork, const QString& AAddress) {
    // Addresses are compared as text, so AAddress must be written the way the interface list
    // writes it.
    for (const TIPv4Interface& entry : ANetwork.Interfaces())
        if (SameText(entry.Address, AAddress))
            return entry.Netmask;
    return QString();
}

} // namespace TarvNetworkUtils
