/*
 * Builds the adapter list from the link-layer entries of getifaddrs, unless a list set for testing
 * takes its place. That override lives in a function-local static, and both the reader and the
 * setter hold the same mutex while they touch it. The system is asked after the mutex is released,
 * and the result is sorted by interface index.
 */
#include "platform/NetworkAdapters.h"

#include "platform/Exceptions.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <memory>
#include <net/if.h>

namespace {

QMutex& TestingLock() {
    static QMutex lock;
    return lock;
}

std::optional<std::vector<TNetworkAdapter>>& TestingAdapters() {
    static std::optional<std::vector<TNetworkAdapter>> adapters;
    return adapters;
}

struct TIfAddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

} // namespace

std::vector<TNetworkAdapter> EnumerateNetworkAdapters() {
    {
        QMutexLocker lock(&TestingLock());
        // An empty list still counts as set, so a test can stand for a computer without adapters.
        if (TestingAdapters())
            return *TestingAdapters();
    }
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        // Saved first, since strerror and the string conversion may change errno.
        const int error = errno;
        throw EOSError(QString::fromLocal8Bit(std::strerror(error)), error);
    }
    std::unique_ptr<ifaddrs, TIfAddrsDeleter> list(raw);
    std::vector<TNetworkAdapter> adapters;
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        // The address may be null, and an interface comes again for each IPv4 or IPv6 address it
        // has.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        TNetworkAdapter adapter;
        adapter.Name = QString::fromLocal8Bit(entry->ifa_name);
        adapter.Index = unsigned(link->sll_ifindex);
        adapter.Loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // The field holds 8 bytes, but the stated length can be greater: 20 is cut to 8.
        const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
        adapter.HardwareAddress =
            QByteArray(reinterpret_cast<const char*>(link->sll_addr), qsizetype(length));
        adapters.push_back(adapter);
    }
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const TNetworkAdapter& a, const TNetworkAdapter& b) { return a.Index < b.Index; });
    return adapters;
}

void SetNetworkAdaptersForTesting(std::optional<std::vector<TNetworkAdapter>> adapters) {
    QMutexLocker lock(&TestingLock());
    TestingAdapters() = std::move(adapters);
}
