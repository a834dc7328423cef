/*
 * Finds a station's share, logs on to it, and keeps a folder on it to one PC at a time through a
 * small text file. Taking a lock runs in a fixed order: read the file there, judge whether another
 * owner's lock is still live, write ours, then read it back. Renewing and releasing read the file
 * first too and leave another owner's live lock alone. The tests compare the same owner id and
 * this PC's clock. The fixed host addresses are shared by the whole process under one mutex.
 */
#include "padlink/UnitTarvStationUtils.h"

#include "Log/UnitCorvelLogFile.h"
#include "FileFunctions/UnitFileFunctions.h"
#include "platform/Registry.h"
#include "platform/StationFileSystem.h"
#include "platform/SysUtils.h"

#include <QDate>
#include <QHash>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cmath>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>

namespace {

namespace Text {
const char16_t* const DirNotFound = u"dir not found.(%s)";
const char16_t* const Locked = u"directory is locked.(%s)";
const char16_t* const LockFailed = u"directory lock failed.(%s)";
const char16_t* const NotADate = u"'%s' is not a valid date and time";
const char16_t* const LoginFailed = u"login failed. (%s : user %s)";
} // namespace Text

const QString Category = QStringLiteral("TTarvStationUtils");
const QString AccountKey = QStringLiteral("Software\\Morvi\\TarvisolConnect\\Station");
const QString UserNameValue = QStringLiteral("UserName");
const QString PasswordValue = QStringLiteral("Password");
const QString DefaultUserName = QStringLiteral("tarvisol");
const QString LockType = QStringLiteral("PC_Win");
// A lock file is a line of text; anything far larger is not one.
constexpr int64_t MaxLockFileBytes = 64 * 1024;
// A TDateTime counts days, so seconds are divided by this before they are added: 3600 / 86400.0 is
// about 0.0417 day. It must stay a double, as whole-number division would turn any limit under a
// day into 0.
constexpr double SecondsPerDay = 86400.0;

struct TFixedAddresses {
    std::mutex Lock;
    QHash<QString, QString> Addresses; // by lower-case host name
};

// The list is built at the first call, so code that runs while other globals are still being set
// up can already register addresses.
TFixedAddresses& FixedAddresses() {
    static TFixedAddresses list;
    return list;
}

// Date-times compared to the millisecond, so a lock that expires at a whole
// second is not yet expired a moment before it.
int64_t Millis(TDateTime dt) {
    // Rounding, not cutting off, absorbs the small error a fraction of a day carries in a double.
    return int64_t(std::llround(dt * MSecsPerDay));
}

// A quote inside is doubled, not escaped with a backslash: a"b becomes "a""b". Dequoted reverses
// exactly this, so the two must change together.
QString Quoted(const QString& value) {
    QString doubled = value;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

// The value without its enclosing quotes, doubled quotes made single.
QString Dequoted(const QString& value) {
    // The size test keeps a lone quote, which is both first and last character, from passing as an
    // enclosing pair.
    if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"'))
        return value;
    QString inner = value.mid(1, value.size() - 2);
    inner.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return inner;
}

// Trimming the delimiter first gives a folder the same lock path whether or not the caller ends it
// with a backslash.
QString LockPathOf(const QString& directory) {
    return ExcludeTrailingPathDelimiter(directory) + u'\\' + QString::fromLatin1(TTarvStationUtils::LockFileName);
}

// The lock has run out at the very millisecond of its expiry. One without a date keeps FDate 0,
// far in the past, and so holds nobody out. The expiry came from the other PC's clock but is
// judged by ours, so a difference between the clocks shortens or lengthens the lock.
bool HeldByOther(const std::optional<TTarvStationUtils::TLockData>& lock) {
    return lock && !SameText(lock->FId, TTarvStationUtils::LockOwnerId()) && Millis(Now()) < Millis(lock->FDate);
}

// Replaces the lock whole: written beside it, then renamed over it, so no
// other PC ever reads a half-written lock.
void ReplaceLock(TStationFileSystem& fs, const QString& lockPath, const QByteArray& bytes) {
    // The random part, 16 hex digits padded with zeros, keeps two PCs replacing the same lock from
    // writing to one temporary file. It lies in the lock's own folder, so the rename does not have
    // to move data elsewhere.
    const QString temporary =
        lockPath + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
    try {
        {
            // The inner block closes the stream before the rename, so the file is complete and no
            // longer open when it takes the lock's name.
            const std::unique_ptr<TStream> stream = fs.OpenFile(temporary, TStationOpenMode::CreateNew);
            stream->WriteBuffer(bytes);
        }
        fs.Rename(temporary, lockPath);
    } catch (...) {
        // A failing clean-up is swallowed so that the caller gets the first error, the one that
        // stopped the replacement.
        try {
            fs.DeleteFile(temporary);
        } catch (const std::exception&) {
        }
        throw;
    }
}

// Writes our lock: exclusively when there is none, else in place of the old
// one. False when another PC's lock appeared meanwhile.
bool WriteLock(TStationFileSystem& fs, const QString& lockPath, const QByteArray& bytes) {
    if (!fs.Stat(lockPath)) {
        try {
            const std::unique_ptr<TStream> stream = fs.OpenFile(lockPath, TStationOpenMode::CreateNew);
            stream->WriteBuffer(bytes);
            return true;
        } catch (const EStationFileError& e) {
            // EEXIST means another writer was faster between Stat and the creation. Any other
            // error goes up to LockDirectory, which reports it as a failed lock.
            if (e.ErrorCode() != EEXIST)
                throw;
        }
        // Another PC made one in between.
        if (HeldByOther(TTarvStationUtils::ReadLockFile(fs, lockPath)))
            return false;
    }
    ReplaceLock(fs, lockPath, bytes);
    return true;
}

} // namespace

namespace TarvStationAccount {

namespace {
QString ReadValue(const QString& name, const QString& fallback) {
    TRegistry registry(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
    // The fallback also serves when the value is stored as something other than a string.
    if (registry.OpenKeyReadOnly(AccountKey) && registry.GetDataType(name) == TRegDataType::rdString)
        return registry.ReadString(name);
    return fallback;
}
} // namespace

QString UserName() {
    return ReadValue(UserNameValue, DefaultUserName);
}

QString Password() {
    return ReadValue(PasswordValue, QString());
}

void SetAccount(const QString& AUserName, const QString& APassword) {
    TRegistry registry(TRootKey::HKEY_CURRENT_USER);
    if (!registry.OpenKey(AccountKey, true))
        throw ERegistryException(QStringLiteral("cannot open ") + AccountKey);
    registry.WriteString(UserNameValue, AUserName);
    registry.WriteString(PasswordValue, APassword);
}

} // namespace TarvStationAccount

void TTarvStationUtils::RegistFixedIPAddress(const QString& AHostName, const QString& AIPAdress) {
    TFixedAddresses& list = FixedAddresses();
    std::lock_guard lock(list.Lock);
    list.Addresses.insert(AHostName.toLower(), AIPAdress);
}

QString TTarvStationUtils::FindFixedIPAddress(const QString& AHostName) {
    TFixedAddresses& list = FixedAddresses();
    std::lock_guard lock(list.Lock);
    // The address is returned as a copy, so the caller holds nothing of the list once the mutex is
    // released. A host registered with an empty address looks the same as one never registered,
    // and GetRootPath then resolves its name.
    return list.Addresses.value(AHostName.toLower());
}

QString TTarvStationUtils::GetRootPath(const QString& AHostName) {
    QString address = FindFixedIPAddress(AHostName);
    // The name look-up blocks the calling thread until the resolver answers; a fixed address
    // avoids it.
    if (address.isEmpty() && !AHostName.isEmpty()) {
        addrinfo hints{};
        // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(AHostName.toUtf8().constData(), nullptr, &hints, &found) == 0 && found) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
            if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text))
                address = QString::fromLatin1(text);
        }
        if (found)
            freeaddrinfo(found);
    }
    // Without an address the result is still a string, \\\Tarv_And, and not an error; a caller
    // that must tell the difference has to look for the empty host part.
    return QStringLiteral("\\\\") + address + u'\\' + QString::fromLatin1(ShareName);
}

bool TTarvStationUtils::Login(const QString& AStationName) {
    const QString root = GetRootPath(AStationName);
    const QString user = TarvStationAccount::UserName();
    if (StationFileSystem()->Connect(root, user, TarvStationAccount::Password()))
        return true;
    AddLog(Category, Format(Text::LoginFailed, {root, user}));
    return false;
}

bool TTarvStationUtils::Logout(const QString& AStationName) {
    // The name is resolved anew here, so this path matches the one Login connected as long as the
    // host still yields the same address.
    return StationFileSystem()->Disconnect(GetRootPath(AStationName));
}

bool TTarvStationUtils::IsTarvStationName(const QString& AName) {
    if (!AName.startsWith(QStringLiteral("VRNT")))
        return false;
    const qsizetype dash = AName.indexOf(u'-');
    // This covers a missing dash (-1) as well as a dash with no digit before it. In VRNT12-A the
    // dash is at 6, so the two characters from 4 on give 12 and the name passes; VRNT-1 has it at
    // 4 and fails.
    if (dash < 5)
        return false;
    return StrToIntDef(AName.mid(4, dash - 4), 0) > 0;
}

// On success the caller owns the lock for LimitSecond seconds from now and must renew it with
// UplodateDirectoryLock before then if the work takes longer.
void TTarvStationUtils::LockDirectory(const QString& ADirectoryPath, TTarvStationLockType, int LimitSecond) {
    const std::shared_ptr<TStationFileSystem> fs = StationFileSystem();
    if (!fs->DirectoryExists(ADirectoryPath))
        throw ETarvStationDirectoryNotFound(Format(Text::DirNotFound, {ADirectoryPath}));
    const QString lockPath = LockPathOf(ADirectoryPath);
    if (HeldByOther(ReadLockFile(*fs, lockPath)))
        throw ETarvStationLocked(Format(Text::Locked, {ADirectoryPath}));

    // The bytes are kept because the read-back below compares against exactly these; building them
    // a second time could give a later expiry.
    const QByteArray bytes = LockFileBytes(Now() + LimitSecond / SecondsPerDay, LockOwnerId());
    bool written = false;
    try {
        written = WriteLock(*fs, lockPath, bytes);
    } catch (const std::exception&) {
        throw ETarvStationLockError(Format(Text::LockFailed, {ADirectoryPath}));
    }
    if (!written)
        throw ETarvStationLocked(Format(Text::Locked, {ADirectoryPath}));

    // Two PCs that both found the folder free: the later write stands.
    QByteArray readBack;
    try {
        readBack = fs->ReadWholeFile(lockPath, MaxLockFileBytes);
    } catch (const std::exception&) {
        throw ETarvStationLockError(Format(Text::LockFailed, {ADirectoryPath}));
    }
    // Equality of all bytes is asked, not just of the id, so a lock written by another run under
    // the same owner id with a different expiry does not pass for this one.
    if (readBack == bytes)
        return;
    // A live lock of another owner is reported as locked. Anything else that differs, such as
    // unreadable content or our id with another date, is a failed lock.
    if (HeldByOther(ParseLockFile(readBack)))
        throw ETarvStationLocked(Format(Text::Locked, {ADirectoryPath}));
    throw ETarvStationLockError(Format(Text::LockFailed, {ADirectoryPath}));
}

bool TTarvStationUtils::UplodateDirectoryLock(const QString& ADirectoryPath, TTarvStationLockType,
                                               int LimitSecond) {
    try {
        const std::shared_ptr<TStationFileSystem> fs = StationFileSystem();
        const QString lockPath = LockPathOf(ADirectoryPath);
        if (HeldByOther(ReadLockFile(*fs, lockPath)))
            return false;
        // The new expiry counts from now, not from the old one: with 300 seconds left, a limit of
        // 600 leaves 600, not 900. A missing, expired or unreadable lock does not stop the call,
        // which then writes ours in its place.
        ReplaceLock(*fs, lockPath, LockFileBytes(Now() + LimitSecond / SecondsPerDay, LockOwnerId()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TTarvStationUtils::UnLockDirectory(const QString& ADirectoryPath) {
    try {
        const std::shared_ptr<TStationFileSystem> fs = StationFileSystem();
        const QString lockPath = LockPathOf(ADirectoryPath);
        const std::optional<TLockData> lock = ReadLockFile(*fs, lockPath);
        // The owner is checked because our lock may have run out during the work and been taken
        // over by another PC. If the deletion fails, the lock lapses by itself at its expiry.
        if (lock && SameText(lock->FId, LockOwnerId()))
            fs->DeleteFile(lockPath);
    } catch (const std::exception&) {
    }
}

TDateTime TTarvStationUtils::StrToDateEx(const QString& AStr) {
    // The flag starts from the length and the loop can only clear it. Comparing with 0 to 9
    // directly also refuses signs, blanks and the digits of other scripts, so each toInt below
    // gets plain digits.
    bool digits = AStr.size() == 14;
    for (const QChar c : AStr)
        digits = digits && c >= u'0' && c <= u'9';
    if (digits) {
        const int year = AStr.mid(0, 4).toInt();
        const int month = AStr.mid(4, 2).toInt();
        const int day = AStr.mid(6, 2).toInt();
        const int hour = AStr.mid(8, 2).toInt();
        const int minute = AStr.mid(10, 2).toInt();
        const int second = AStr.mid(12, 2).toInt();
        // Month and day are checked together with the year, so 0229 passes in a leap year and
        // raises in others.
        if (year >= 1 && QDate::isValid(year, month, day) && hour < 24 && minute < 60 && second < 60)
            return EncodeDateTime(year, month, day, hour, minute, second);
    }
    throw EConvertError(Format(Text::NotADate, {AStr}));
}

int TTarvStationUtils::CompareTarvStationData(const TTarvStationData& Data1, const TTarvStationData& Data2) {
    const int64_t a = Millis(Data1.BackupDate());
    const int64_t b = Millis(Data2.BackupDate());
    if (a != b)
        return a < b ? -1 : 1;
    // The station and folder are not compared, so two copies of one backup on different stations
    // give 0. Here the result may be any negative or positive number; callers should test its
    // sign.
    return Data1.PadSerial().compare(Data2.PadSerial(), Qt::CaseInsensitive);
}

// Programs run by the same user on the same computer share this id and so do not keep each other
// out. A change to its form would make locks already on a share look foreign until they expire.
QString TTarvStationUtils::LockOwnerId() {
    return GetLocalComputerName() + u'_' + GetLocalUserName();
}

QByteArray TTarvStationUtils::LockFileBytes(TDateTime AExpiry, const QString& AId) {
    const QString text = QStringLiteral("{\"version\":1,\"date\":") + Quoted(FormatDateTime(u"yyyymmddhhnnss", AExpiry)) +
                         QStringLiteral(",\"type\":") + Quoted(LockType) + QStringLiteral(",\"id\":") + Quoted(AId) +
                         u'}';
    return text.toUtf8();
}

std::optional<TTarvStationUtils::TLockData> TTarvStationUtils::ReadLockFile(TStationFileSystem& AFileSystem,
                                                                              const QString& ALockPath) {
    try {
        const std::optional<TStationEntry> entry = AFileSystem.Stat(ALockPath);
        if (!entry || entry->IsDirectory || entry->Size == 0)
            return std::nullopt;
        return ParseLockFile(AFileSystem.ReadWholeFile(ALockPath, MaxLockFileBytes));
    } catch (const std::exception&) {
        // A failed read gives the same answer as no lock, so callers go on to write; a share that
        // cannot be reached then shows up as an error there.
        return std::nullopt;
    }
}

std::optional<TTarvStationUtils::TLockData> TTarvStationUtils::ParseLockFile(const QByteArray& ABytes) {
    if (ABytes.isEmpty())
        return std::nullopt;
    QString text = QString::fromUtf8(ABytes);
    if (text.startsWith(u'{'))
        text.remove(0, 1);
    if (text.endsWith(u'}'))
        text.chop(1);
    TLockData data;
    bool hasId = false;
    try {
        // A minimal reader for the form LockFileBytes writes, not a full JSON parser. The part
        // "id":"PC1_user" splits at its first colon into the key id and the value PC1_user. A key
        // given twice takes its last value.
        for (const QString& part : text.split(u',')) {
            const qsizetype colon = part.indexOf(u':');
            const QString rawKey = colon < 0 ? part : part.left(colon);
            const QString value = colon < 0 ? QString() : part.mid(colon + 1);
            // Blanks are not trimmed, so a key with a space before its opening quote counts as
            // unquoted and is skipped like an unknown one.
            const bool quotedKey = rawKey.size() >= 2 && rawKey.startsWith(u'"') && rawKey.endsWith(u'"');
            const QString key = quotedKey ? rawKey.mid(1, rawKey.size() - 2) : QString();
            // An unreadable version becomes 0 and does not reject the lock.
            if (SameText(key, QStringLiteral("version")))
                data.FVersion = StrToIntDef(value, 0);
            else if (SameText(key, QStringLiteral("date")))
                data.FDate = StrToDateEx(Dequoted(value));
            else if (SameText(key, QStringLiteral("type")))
                data.FType = Dequoted(value);
            else if (SameText(key, QStringLiteral("id"))) {
                data.FId = Dequoted(value);
                // The presence of the key counts, not its content: an empty id still makes a lock,
                // and one that differs from ours.
                hasId = true;
            }
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A lock that names no owner cannot be honoured.
    if (!hasId)
        return std::nullopt;
    return data;
}
