#pragma once
// The network routines of the station search, over the network in use
// (StationNetwork(); tests register their own). Safe on any thread.

#include <QString>
#include <QStringList>

class TStationNetwork;

namespace TarvNetworkUtils {

// The time one echo may take before the host counts as not answering.
inline constexpr int PingTimeoutMs = 200;

// Appends the names of every server the network browser lists for the domain
// (empty: this PC's own workgroup). A failed listing appends the line
// "Fout : <code> meaning "<the system's text>"".
void GetServerList(TStationNetwork& ANetwork, const QString& ADomain, QStringList& AList);
// The first IPv4 address of the name, dotted; empty when it does not resolve.
QString GetAddressByHostName(TStationNetwork& ANetwork, const QString& AHostName);
// The name the reverse look-up gives; empty when none.
QString GetHostNameByAddress(TStationNetwork& ANetwork, const QString& AAddress);
// One echo without data; true when it is answered within PingTimeoutMs.
bool PingHost(TStationNetwork& ANetwork, const QString& AAddress);
// The subnet mask (dotted) of the interface that holds the address; empty when none does.
QString GetSubnetMask(TStationNetwork& ANetwork, const QString& AAddress);

} // namespace TarvNetworkUtils
