/*
 * Searches the network for stations on a worker thread, asking several sources in turn and
 * sweeping addresses by ping last, if at all. The sources hand their candidates to Register, which
 * finds a missing address, tests the name, drops repeats, stores the address for later connections
 * and reports the station through the callback. GetHostInfo has to run first, since the sweep
 * works from the own addresses it collects. A stop request is looked at between steps and between
 * candidates, so a look-up or ping under way is finished first.
 */
#include "padlink/UnitTarvStationFinder.h"

#include "Log/UnitCorvelLogFile.h"
#include "foundation/UnitAppConfig.h"
#include "foundation/UnitCommandLine.h"
#include "padlink/UnitTarvNetworkUtils.h"
#include "padlink/UnitTarvStationUtils.h"
#include "platform/Encoding.h"
#include "platform/IniFile.h"
#include "platform/StationNetwork.h"
#include "platform/StringList.h"
#include "platform/SysUtils.h"

#include <QMutexLocker>

namespace {

namespace Text {
const char16_t* const NoIpAddress = u"no ipaddress.";
const char16_t* const NoSubnetMask = u"subnetmask is empty.";
const char16_t* const InvalidAddress = u"無効なアドレスです。(%s)";
const char16_t* const Failed = u"%s failed.(%s)";
const char16_t* const HostName = u"  HostName : ";
const char16_t* const IpAddress = u"  IpAddress : ";
const char16_t* const HostsExists = u"hosts file is exists. (%s)";
const char16_t* const HostsMissing = u"hosts file is not exists. (%s)";
const char16_t* const HostsFailed = u"load hosts file failed.";
const char16_t* const HostsLine = u" >> ";
const char16_t* const DriveNotStation = u"    %s is not TarvisolDrive.";
const char16_t* const DriveNoAddress = u"    IP Address is empty.(%s)";
const char16_t* const NotConnected = u"    %s is not connected.";
const char16_t* const Found = u"  found : %s(%s)";
const char16_t* const NotStation = u"    %s is not TarvisolDrive";
const char16_t* const NoAddress = u"    %s get ipaddress failed.";
const char16_t* const Registered = u"    %s is registed.";
const char16_t* const AlreadyRegistered = u"    %s is already registed.";
const char16_t* const PingFailed = u"SearchByPing(%s) is failed. (%s)";
const char16_t* const SearchStart = u"start SearchFromIpAddress(%s/%s)";
const char16_t* const SearchRange = u"start search %s ～ %s";
const char16_t* const SearchSkipped = u"skip search %s ～ %s";
const char16_t* const CheckFailed = u"check %s failed. (%s)";
} // namespace Text

const QString ClassName = QStringLiteral("TTarvStationFinder");
const QString TarvisolDrivesFile = QStringLiteral("TarvisolDrives");
const QString IpListSection = QStringLiteral("IPList");
const QString StationPrefix = QStringLiteral("VRNT");
// The name of a station runs 8 characters past its dash.
constexpr int CharsAfterDash = 8;
// Clears the low 10 bits, which leaves the start of a block of 1024 addresses.
constexpr uint32_t SweepBlockMask = 0xFFFFFC00u; // a /22

QString T(const char16_t* text) {
    return QString::fromUtf16(text);
}

} // namespace

TTarvStationFinder::TTarvStationFinder(std::shared_ptr<TStationNetwork> ANetwork, QObject* AParent)
    : TThread(AParent), FNetwork(std::move(ANetwork)) {}

TTarvStationFinder::~TTarvStationFinder() {
    // The run uses this object's members, so it must have ended before they are destroyed.
    TerminateAndWait();
}

void TTarvStationFinder::SetKnownStationNames(const TStationNames& ANames) {
    // CheckKnownStations takes its copy under the same lock, so names set after that copy do not
    // reach the run under way.
    QMutexLocker lock(&FLock);
    FKnownStationNames = ANames;
}

// --- the sweep ---

TTarvStationFinder::TSweepPlan TTarvStationFinder::SweepPlan(uint32_t AAddress, uint32_t AMask) {
    // Chooses which hosts of the own network to ping. A network of at most MaxSweepHosts hosts is
    // swept whole; of a larger one only the block around the own address is, and the rest is
    // returned as skipped ranges for the log.
    TSweepPlan plan;
    const uint32_t network = AAddress & AMask;
    const uint32_t broadcast = network | ~AMask;
    // A /31 gives a difference of 1 and a /32 gives 0: no host lies between network and broadcast,
    // and the range built below would run backwards. A /30 gives 3 and leaves two hosts.
    if (broadcast - network < 2)
        return plan;
    const TAddressRange hosts{network + 1, broadcast - 1};
    if (hosts.Count() <= MaxSweepHosts) {
        plan.Sweep = hosts;
        return plan;
    }
    // Example for a /16 too large to sweep whole, own address ending in .6.20: the hosts run from
    // .0.1 to .255.254. As 6 & 0xFC is 4, the block starts at .4.0, the sweep at .4.1, and .0.1 to
    // .4.0 is listed as skipped.
    const uint32_t block = AAddress & SweepBlockMask;
    plan.Sweep = {block + 1, block + MaxSweepHosts};
    if (hosts.First < plan.Sweep.First)
        plan.Skipped.push_back({hosts.First, plan.Sweep.First - 1});
    if (plan.Sweep.Last < hosts.Last)
        plan.Skipped.push_back({plan.Sweep.Last + 1, hosts.Last});
    return plan;
}

// Reads one to four decimal parts into a number with the first part in the highest byte. Missing
// parts at the end count as 0, so "1.2" gives 0x01020000; an empty text throws, as its single part
// is empty.
uint32_t TTarvStationFinder::ReadAddress(const QString& ADotted) {
    const QStringList parts = ADotted.split(u'.');
    const auto invalid = [&] { return ETarvStationFinderError(Format(Text::InvalidAddress, {ADotted})); };
    if (parts.size() > 4)
        throw invalid();
    uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t octet = 0;
        if (i < parts.size()) {
            const QString& part = parts[i];
            // At most three digits keeps the value at 999 or below, so it cannot overflow before
            // the test against 255.
            if (part.isEmpty() || part.size() > 3)
                throw invalid();
            for (const QChar c : part) {
                if (c < u'0' || c > u'9')
                    throw invalid();
                octet = octet * 10 + uint32_t(c.unicode() - u'0');
            }
            if (octet > 255)
                throw invalid();
        }
        address = address << 8 | octet;
    }
    return address;
}

QString TTarvStationFinder::DottedAddress(uint32_t AAddress) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(AAddress >> 24)
        .arg(AAddress >> 16 & 0xFF)
        .arg(AAddress >> 8 & 0xFF)
        .arg(AAddress & 0xFF);
}

bool TTarvStationFinder::IsPrivateAddress(uint32_t AAddress) {
    // Decides which own networks may be swept: SearchFromIpAddress leaves an address outside these
    // three ranges alone. The middle range is a /12, hence the second octet from 16 to 31.
    const uint32_t first = AAddress >> 24;
    const uint32_t second = AAddress >> 16 & 0xFF;
    return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

bool TTarvStationFinder::IsLinkLocalAddress(uint32_t AAddress) {
    return AAddress >> 16 == 0xA9FE; // 169.254.0.0/16
}

QStringList TTarvStationFinder::NameCacheNames(const QString& AOutput) {
    QStringList names;
    QString text = AOutput;
    // Makes CR, LF and CRLF all end a line. CRLF then yields an extra empty line, which the prefix
    // test drops.
    text.replace(u'\r', u'\n');
    for (const QString& rawLine : text.split(u'\n')) {
        const QString line = Trim(rawLine);
        const qsizetype start = line.indexOf(StationPrefix);
        if (start < 0)
            continue;
        const QString rest = line.mid(start);
        // The dash must come at least one character after the prefix. In "VRNT1-ABCDEFGH <00>" it
        // is at index 5, the lowest accepted, and the first 5 + 1 + 8 = 14 characters give
        // "VRNT1-ABCDEFGH". A line that ends sooner gives a shorter name, and a name on several
        // lines is returned several times; Register does the sorting out.
        const qsizetype dash = rest.indexOf(u'-');
        if (dash < StationPrefix.size() + 1)
            continue;
        names << rest.left(dash + 1 + CharsAfterDash);
    }
    return names;
}

// --- the run ---

void TTarvStationFinder::Report(TFinderState ksfs, int32_t AProgress, const QString& AStationName) {
    if (!FCallback)
        return;
    Synchronize([&] { FCallback(this, ksfs, AProgress, AStationName); });
}

void TTarvStationFinder::Log(const QString& AText) {
    AddLog(ClassName, AText);
}

void TTarvStationFinder::run() {
    Report(TFinderState::ksfsStarted, 0, QString());
    try {
        Execute();
        // Execute returns normally when it is stopped, so the flag is what tells the two endings
        // apart.
        if (Terminated()) {
            Report(TFinderState::ksfsAborted, 0, QString());
            Log(QStringLiteral("Aborted."));
        } else {
            Report(TFinderState::ksfsFinished, 0, QString());
            Log(QStringLiteral("Completed."));
        }
    } catch (const std::exception& e) {
        const QString message = ExceptionMessage(e);
        // For a failure the station name argument carries the error text instead of a name.
        Report(TFinderState::ksfsFailed, 0, message);
        Log(Format(Text::Failed, {ClassName, message}));
    }
}

void TTarvStationFinder::Execute() {
    // The order matters: GetHostInfo fills the own addresses and throws when there are none, which
    // ends the run before any source is asked. For a station known to several sources, the first
    // one to get it through Register settles the stored address.
    const std::vector<void (TTarvStationFinder::*)()> steps = {
        &TTarvStationFinder::GetHostInfo,         &TTarvStationFinder::LogHostsFile,
        &TTarvStationFinder::CheckTarvisolDrives, &TTarvStationFinder::CheckKnownStations,
        &TTarvStationFinder::ListupByCache,       &TTarvStationFinder::ListupByServerList,
    };
    for (const auto step : steps) {
        if (Terminated())
            return;
        (this->*step)();
    }
    // The sweep pings one host after another, so silent hosts add up: 254 of them at 200 ms each
    // take about 51 seconds.
    if (FNeedPing && !Terminated())
        ListupByPing();
}

void TTarvStationFinder::GetHostInfo() {
    Log(QStringLiteral("start GetHostInfo."));
    const QString name = FNetwork->HostName();
    if (name != FHostName) {
        FHostName = name;
        Log(T(Text::HostName) + name);
    }
    // The own addresses are those of the interfaces: a look-up of the own
    // name may give only a loopback address here.
    for (const TIPv4Interface& entry : FNetwork->Interfaces()) {
        // An address already in the list is left out, so that the sweep does not go over the same
        // network twice for it.
        if (entry.Address.isEmpty() || FIpAddresses.contains(entry.Address))
            continue;
        FIpAddresses << entry.Address;
        Log(T(Text::IpAddress) + entry.Address);
    }
    Log(QStringLiteral("finish GetHostInfo."));
    if (FIpAddresses.isEmpty())
        throw ETarvStationFinderError(T(Text::NoIpAddress));
}

void TTarvStationFinder::LogHostsFile() {
    const QString path = FNetwork->HostsFilePath();
    if (!FileExists(path)) {
        Log(Format(Text::HostsMissing, {path}));
        return;
    }
    Log(Format(Text::HostsExists, {path}));
    rtl::TStringList lines;
    // The hosts file is only copied to the log and no station is taken from it, so a failure to
    // load it does not end the search.
    try {
        lines.LoadFromFile(path, TEncoding::UTF8());
    } catch (const std::exception&) {
        Log(T(Text::HostsFailed));
        return;
    }
    for (const QString& line : lines)
        AddLogLine(T(Text::HostsLine) + line);
}

void TTarvStationFinder::CheckTarvisolDrives() {
    const QString path = CombinePath(GetStationsFolder(), TarvisolDrivesFile);
    if (!FileExists(path))
        return;
    Log(QStringLiteral("start CheckTarvisolDrives."));
    try {
        const TMemIniFile ini(path);
        rtl::TStringList keys;
        ini.ReadSection(IpListSection, keys);
        for (const QString& name : keys) {
            if (Terminated())
                break;
            const QString address = ini.ReadString(IpListSection, name, QString());
            if (!TTarvStationUtils::IsTarvStationName(name)) {
                Log(Format(Text::DriveNotStation, {name}));
                continue;
            }
            if (address.isEmpty()) {
                Log(Format(Text::DriveNoAddress, {name}));
                continue;
            }
            if (!TarvNetworkUtils::PingHost(*FNetwork, address)) {
                Log(Format(Text::NotConnected, {name}));
                continue;
            }
            // The address was pinged just above, and passing it along makes Register skip both its
            // own look-up and a second ping.
            Register(name, address);
            TTarvStationUtils::RegistFixedIPAddress(name, address);
        }
    } catch (...) {
        // Logs the closing line on a failure too, then passes the failure on; no step catches it,
        // so it ends the whole run as failed.
        Log(QStringLiteral("finish CheckTarvisolDrives."));
        throw;
    }
    Log(QStringLiteral("finish CheckTarvisolDrives."));
}

void TTarvStationFinder::CheckKnownStations() {
    TStationNames names;
    {
        // The lock covers only the copy. Register waits for the callback on the other thread, and
        // if that thread were waiting for this lock in SetKnownStationNames, neither could go on.
        QMutexLocker lock(&FLock);
        names = FKnownStationNames;
    }
    if (names.isEmpty())
        return;
    Log(QStringLiteral("start CheckKnownStations."));
    for (const QString& name : names) {
        if (Terminated())
            break;
        Register(name);
    }
    Log(QStringLiteral("finish CheckKnownStations."));
}

void TTarvStationFinder::ListupByCache() {
    Log(QStringLiteral("start ListupByCache."));
    // Where the names must be asked for on the network, only the networks of
    // a LAN are asked, as only they are swept.
    std::vector<TIPv4Interface> networks;
    for (const TIPv4Interface& entry : FNetwork->Interfaces()) {
        // Caught per interface, so one unreadable address does not cost the others. Link-local
        // networks are asked for names here, although SearchFromIpAddress does not sweep them.
        try {
            const uint32_t address = ReadAddress(entry.Address);
            if (IsPrivateAddress(address) || IsLinkLocalAddress(address))
                networks.push_back(entry);
        } catch (const ETarvStationFinderError&) {
            // not an address: no network to ask
        }
    }
    for (const QString& commandLine : FNetwork->NameCacheCommands(networks)) {
        TCommandLineUnit command;
        for (const QString& name : NameCacheNames(command.GrabStdOutText(commandLine))) {
            if (Terminated())
                break;
            Register(name);
        }
        // The break above leaves only the list of names; this one keeps the next command from
        // being run.
        if (Terminated())
            break;
    }
    Log(QStringLiteral("finish ListupByCache."));
}

void TTarvStationFinder::ListupByServerList() {
    Log(QStringLiteral("start ListupByServerList."));
    QStringList servers;
    TarvNetworkUtils::GetServerList(*FNetwork, QString(), servers);
    for (const QString& name : servers) {
        if (Terminated())
            break;
        Register(name);
    }
    Log(QStringLiteral("finish ListupByServerList."));
}

void TTarvStationFinder::ListupByPing() {
    Log(QStringLiteral("start ListupByPing."));
    for (const QString& address : FIpAddresses) {
        if (Terminated())
            break;
        // Caught per address: a missing subnet mask on one network is logged and the next network
        // is still swept.
        try {
            SearchFromIpAddress(address);
        } catch (const std::exception& e) {
            Log(Format(Text::PingFailed, {address, ExceptionMessage(e)}));
        }
    }
    Log(QStringLiteral("finish ListupByPing."));
}

void TTarvStationFinder::SearchFromIpAddress(const QString& AAddress) {
    const uint32_t address = ReadAddress(AAddress);
    if (!IsPrivateAddress(address))
        return;
    const QString maskText = TarvNetworkUtils::GetSubnetMask(*FNetwork, AAddress);
    if (maskText.isEmpty())
        throw ETarvStationFinderError(T(Text::NoSubnetMask));
    Log(Format(Text::SearchStart, {AAddress, maskText}));
    const uint32_t mask = ReadAddress(maskText);
    // A mask is ones, then zeros.
    if ((~mask & (~mask + 1)) != 0)
        throw ETarvStationFinderError(Format(Text::InvalidAddress, {maskText}));

    const TSweepPlan plan = SweepPlan(address, mask);
    for (const TAddressRange& skipped : plan.Skipped)
        Log(Format(Text::SearchSkipped, {DottedAddress(skipped.First), DottedAddress(skipped.Last)}));
    if (!plan.Sweep.Empty()) {
        Log(Format(Text::SearchRange, {DottedAddress(plan.Sweep.First), DottedAddress(plan.Sweep.Last)}));
        // Both ends belong to the range, so the end test stands after the ping and before the
        // increment. It tests for equality, so a range that ran backwards would count on through
        // the whole address space.
        for (uint32_t host = plan.Sweep.First;; ++host) {
            if (Terminated())
                break;
            const QString dotted = DottedAddress(host);
            // A failure with one host is logged and the sweep goes on with the next.
            try {
                if (TarvNetworkUtils::PingHost(*FNetwork, dotted))
                    Register(TarvNetworkUtils::GetHostNameByAddress(*FNetwork, dotted), dotted);
            } catch (const std::exception& e) {
                Log(Format(Text::CheckFailed, {dotted, ExceptionMessage(e)}));
            }
            if (host == plan.Sweep.Last)
                break;
        }
        Log(QStringLiteral("finish search."));
    }
    Log(QStringLiteral("finish SearchFromIpAddress."));
}

void TTarvStationFinder::Register(const QString& AName, const QString& AAddress) {
    // True when the address is looked up here. Callers that pass an address have pinged it
    // already, so only a looked-up one is pinged below.
    const bool resolved = AAddress.isEmpty();
    const QString address = resolved ? TarvNetworkUtils::GetAddressByHostName(*FNetwork, AName) : AAddress;
    Log(Format(Text::Found, {AName, address}));
    if (!TTarvStationUtils::IsTarvStationName(AName)) {
        Log(Format(Text::NotStation, {AName}));
        return;
    }
    if (address.isEmpty()) {
        Log(Format(Text::NoAddress, {AName}));
        return;
    }
    if (resolved && !TarvNetworkUtils::PingHost(*FNetwork, address)) {
        Log(Format(Text::NotConnected, {AName}));
        return;
    }
    // Tested after the look-up and the ping, and only names that passed them are recorded: a
    // station that one source could not reach may still be brought in by a later one.
    if (FReportedNames.contains(AName)) {
        Log(Format(Text::AlreadyRegistered, {AName}));
        return;
    }
    FReportedNames << AName;
    // The backup and the restore reach the station by the address found
    // here: the name service may not know a name that answered by NetBIOS.
    TTarvStationUtils::RegistFixedIPAddress(AName, address);
    // Comes after the address is stored, so the receiver can already reach the station by it from
    // within the callback.
    Report(TFinderState::ksfaFound, 0, AName);
    Log(Format(Text::Registered, {AName}));
}
