#pragma once
// The computer's network interfaces with their hardware addresses, in the
// system's interface order (the platform's adapter enumeration).

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

struct TNetworkAdapter {
    QString Name;
    unsigned Index = 0;
    bool Loopback = false;
    QByteArray HardwareAddress; // as the interface reports it (6 bytes for Ethernet and Wi-Fi)
};

// Every interface that has a link-level address, by interface index. Raises
// EOSError when the interfaces cannot be listed.
std::vector<TNetworkAdapter> EnumerateNetworkAdapters();

// Makes EnumerateNetworkAdapters give this list (nullopt: the real interfaces again).
void SetNetworkAdaptersForTesting(std::optional<std::vector<TNetworkAdapter>> adapters);
