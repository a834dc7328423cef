/*
 * Lists the hardware addresses of the network adapters as text and picks the first as an
 * identifier. GetFirstMacAddress builds the whole list and cuts it at the first line break, so
 * both functions share one filter and one format.
 */
#include "foundation/UnitMacAddress.h"

#include "platform/NetworkAdapters.h"
#include "platform/SysUtils.h"

#include <algorithm>

namespace {

constexpr qsizetype MacAddressBytes = 6;

bool IsUsableAddress(const TNetworkAdapter& adapter) {
    const QByteArray& address = adapter.HardwareAddress;
    return !adapter.Loopback && address.size() == MacAddressBytes &&
           std::any_of(address.begin(), address.end(), [](char byte) { return byte != 0; });
}

} // namespace

QString GetMacAddressList() {
    QString list;
    for (const TNetworkAdapter& adapter : EnumerateNetworkAdapters()) {
        if (!IsUsableAddress(adapter))
            continue;
        list += QString::fromLatin1(adapter.HardwareAddress.toHex('-').toUpper()) + QStringLiteral("\r\n");
    }
    return list;
}

QString GetFirstMacAddress() {
    try {
        const QString list = GetMacAddressList();
        // With no adapter listed indexOf gives -1, and left(-1) returns the whole text, which is
        // then empty.
        return Trim(list.left(list.indexOf(QStringLiteral("\r\n"))));
    } catch (...) {
        return {};
    }
}
