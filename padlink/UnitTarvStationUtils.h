#pragma once
// The station: a network storage device offering the share "Tarv_And". Its
// root path, the log-on with the station account, the test of station host
// names, and the lock file "lock" that keeps other PCs out of a folder on the
// share while a backup or restore works in it.
//
// Lock file: UTF-8 without byte-order mark, exactly
//   {"version":1,"date":"<expiry yyyymmddhhnnss, local>","type":"PC_Win","id":"<computer>_<user>"}
// (quotes inside a value doubled). A lock of another PC holds until its date;
// our own lock, an expired one and one that cannot be read are taken over.

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

class TStationFileSystem;

TARVISOL_EXCEPTION(ETarvStationError, Exception);
TARVISOL_EXCEPTION(ETarvStationLockError, ETarvStationError);
TARVISOL_EXCEPTION(ETarvStationLocked, ETarvStationLockError);
TARVISOL_EXCEPTION(ETarvStationDirectoryNotFound, ETarvStationLockError);

// Passed to the lock operations; written nowhere.
enum class TTarvStationLockType { ksltBackup, ksltRestore };

// One restore point found on a station.
class TTarvStationData {
public:
    TTarvStationData(QString AStation, QString ADirectory, QString ASerial, TDateTime ADate)
        : FStationName(std::move(AStation)), FDirectoryPath(std::move(ADirectory)), FPadSerial(std::move(ASerial)),
          FBackupDate(ADate) {}

    const QString& StationName() const { return FStationName; }
    void SetStationName(const QString& Value) { FStationName = Value; }
    // The backup folder's full path on the share.
    const QString& DirectoryPath() const { return FDirectoryPath; }
    void SetDirectoryPath(const QString& Value) { FDirectoryPath = Value; }
    const QString& PadSerial() const { return FPadSerial; }
    void SetPadSerial(const QString& Value) { FPadSerial = Value; }
    TDateTime BackupDate() const { return FBackupDate; }
    void SetBackupDate(TDateTime Value) { FBackupDate = Value; }

private:
    QString FStationName;
    QString FDirectoryPath;
    QString FPadSerial;
    TDateTime FBackupDate;
};

// The station account, the same for every station. Kept in the current
// user's settings (registry stand-in, "Software\Morvi\TarvisolConnect\Station",
// values "UserName" and "Password"), a file only that user can read; the
// password is never logged.
namespace TarvStationAccount {
QString UserName(); // default "tarvisol"
QString Password(); // default empty: set it for the stations in use
void SetAccount(const QString& AUserName, const QString& APassword);
} // namespace TarvStationAccount

class TTarvStationUtils {
public:
    TTarvStationUtils() = delete;

    // The read form of a lock file.
    struct TLockData {
        int32_t FVersion = 0;
        TDateTime FDate = 0; // local expiry
        QString FType{};
        QString FId{};
    };

    static constexpr const char* ShareName = "Tarv_And";
    static constexpr const char* LockFileName = "lock";

    // The fixed address of a host (replacing an earlier one); names match
    // without regard to case.
    static void RegistFixedIPAddress(const QString& AHostName, const QString& AIPAdress);
    static QString FindFixedIPAddress(const QString& AHostName); // empty when none

    // "\\<address>\Tarv_And": the fixed address of the host, else the first
    // IPv4 address its name resolves to; the address is empty when neither.
    static QString GetRootPath(const QString& AHostName);

    // Log-on to the station's share with the station account; never raises.
    static bool Login(const QString& AStationName);
    static bool Logout(const QString& AStationName);

    // "VRNT", a number above 0, then "-" (at the sixth character or later).
    static bool IsTarvStationName(const QString& AName);

    // Raises ETarvStationDirectoryNotFound, ETarvStationLocked or
    // ETarvStationLockError "directory lock failed.(%s)". A new lock file is
    // created exclusively, an old one replaced whole; either is read back to
    // make sure the lock is ours.
    static void LockDirectory(const QString& ADirectoryPath, TTarvStationLockType kslt, int LimitSecond);
    // Moves the expiry of our own lock on; leaves another PC's live lock alone.
    // True when our lock now runs to the new expiry; never raises.
    static bool UplodateDirectoryLock(const QString& ADirectoryPath, TTarvStationLockType kslt,
                                      int LimitSecond);
    // Deletes the folder's lock when it is ours; never raises.
    static void UnLockDirectory(const QString& ADirectoryPath);

    // "yyyymmddhhnnss" (local) to a date-time; anything else raises EConvertError.
    static TDateTime StrToDateEx(const QString& AStr);
    // By BackupDate, then PadSerial as file names without regard to case.
    static int CompareTarvStationData(const TTarvStationData& Data1, const TTarvStationData& Data2);

    // The parts of the lock, for the restore-point search and for tests.
    static QString LockOwnerId(); // "<computer>_<user>"
    static QByteArray LockFileBytes(TDateTime AExpiry, const QString& AId);
    // nullopt when the file is missing, empty, too large, names no owner ("id")
    // or does not read as a lock.
    static std::optional<TLockData> ReadLockFile(TStationFileSystem& AFileSystem, const QString& ALockPath);
    static std::optional<TLockData> ParseLockFile(const QByteArray& ABytes);
};
