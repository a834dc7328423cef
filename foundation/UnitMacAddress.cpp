#include "foundation/UnitMacAddress.h"

#include "platform/NetworkAdapters.h"
#include "platform/SysUtils.h"

#include <QStringList>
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
        QStringList groups;
        for (const char byte : adapter.HardwareAddress)
            groups << QStringLiteral("%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0')).toUpper();
        list += groups.join(u'-') + QStringLiteral("\r\n");
    }
    return list;
}

QString GetFirstMacAddress() {
    try {
        const QString list = GetMacAddressList();
        return Trim(list.left(list.indexOf(QStringLiteral("\r\n"))));
    } catch (...) {
        return {};
    }
}
