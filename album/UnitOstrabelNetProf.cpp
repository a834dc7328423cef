/*
 * Reads, sets and clears this PC's lock entry in a bookshelf's profile. IsLocked, TryLock and
 * UnLock take the same path: open the file, parse it into a copy in memory and compare the ids
 * found with this PC's own. TryLock and UnLock then write the changed copy back through the handle
 * they read from, which keeps other writers out between the check and the change. Errors inside
 * that path end in each method's catch block, which reports them as debug output and turns them
 * into a result.
 */
#include "album/UnitOstrabelNetProf.h"

#include "FileFunctions/UnitFileFunctions.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "album/UnitOstrabelControl.h"
#include "platform/CodePage.h"
#include "platform/DebugOutput.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

#include <cctype>
#include <memory>

namespace {

using namespace NetProfNames;
using EInnerError = TOstrabelNetProfUtils::EInnerError;

constexpr int OpenTries = 30;
constexpr unsigned OpenRetryPauseMs = 100;
// The album program's profile holds a few lines per PC; anything this large is no profile.
constexpr int64_t MaxProfileSize = 1024 * 1024;

QString ProfilePath(const QString& bookShelfPath) {
    return CombinePath(bookShelfPath, FileName);
}

// Opens the profile so that others may read but not write it meanwhile. A
// failing open is tried again after 100 ms, up to 30 opens, when asked.
std::unique_ptr<TFileStream> OpenProfile(const QString& path, uint16_t access, bool retry) {
    // The loop ends only by returning the stream or by an exception; errors other than a failed
    // open are not tried again.
    for (int open = 1;; ++open) {
        try {
            return std::make_unique<TFileStream>(path, access | FileMode::fmShareDenyWrite);
        } catch (const EFOpenError&) {
            // The last failure is passed on before another pause, so 30 opens have 29 pauses
            // between them, about 2.9 seconds.
            if (!retry || open >= OpenTries)
                throw;
            OstrabelWaits().Sleep(OpenRetryPauseMs);
        }
    }
}

// The profile's copy, read whole from the open file.
std::unique_ptr<TMemIniFile> LoadCopy(TFileStream& file) {
    if (file.GetSize() > MaxProfileSize)
        throw EInnerError(QStringLiteral("load lines failed."));
    file.Seek(0, TSeekOrigin::soBeginning);
    const QByteArray bytes = file.ReadToEnd();
    // An empty profile counts as unreadable: IsLocked then gives true, TryLock and UnLock false.
    if (bytes.isEmpty())
        throw EInnerError(QStringLiteral("load lines failed."));
    auto copy = std::make_unique<TMemIniFile>(QString());
    copy->LoadFromBytes(bytes);
    return copy;
}

// Writes the copy over the open file, in the encoding it was read in.
void SaveCopy(TFileStream& file, const TMemIniFile& copy) {
    // The bytes are made before the file is cut, so an error while making them leaves the profile
    // as it was.
    const QByteArray bytes = copy.ToBytes();
    file.Seek(0, TSeekOrigin::soBeginning);
    // Without the cut, a copy that became shorter, as after UnLock, would leave the end of the old
    // text behind it.
    file.SetSize(0);
    file.WriteBuffer(bytes);
}

// An empty id stands for nobody. Case is ignored because the digits of an id may be written either
// way: 4a and 4A are the same byte.
bool IsForeignId(const QString& id, const QString& ownId) {
    return !id.isEmpty() && id.compare(ownId, Qt::CaseInsensitive) != 0;
}

// The first id in "USED" that is not this PC's; empty when none.
QString ForeignUser(const TMemIniFile& copy, const QString& ownId) {
    TStringList lines;
    copy.ReadSectionValues(UsedSection, lines);
    for (const QString& line : lines) {
        // Without an equals sign indexOf gives -1 and the whole line is taken as the id; "1=5043"
        // gives "5043".
        const QString id = line.mid(line.indexOf(u'=') + 1);
        if (IsForeignId(id, ownId))
            return id;
    }
    return QString();
}

void ReportFailure(const QString& step, const std::exception& e) {
    OutputDebugString(Format(u"TOstrabelNetProfUtils.%s failed. (%s raised : %s)",
                             {step, ExceptionClassName(e), ExceptionMessage(e)}));
}

} // namespace

// For example, PC1 has the bytes 50, 43 and 31 and becomes "504331".
QString TOstrabelNetProfUtils::EncodePCId(const QString& AComputerName) {
    return QString::fromLatin1(UnicodeToAnsi(AComputerName).toHex());
}

QString TOstrabelNetProfUtils::DecodePCId(const QString& AId) {
    // The range is tested first because isxdigit is defined only for values that fit an unsigned
    // char.
    for (const QChar c : AId)
        if (c.unicode() > 0x7F || !std::isxdigit(c.unicode()))
            return AId;
    // An odd last digit is dropped, so "50433" is read as "5043", PC. fromHex pairs digits from
    // the end and would otherwise shift every pair.
    QByteArray bytes = QByteArray::fromHex(AId.left(AId.size() & ~qsizetype(1)).toLatin1());
    // The name ends at the first zero byte: "504300" gives PC as well.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return AnsiToUnicode(bytes);
}

QString TOstrabelNetProfUtils::LocalPCId() {
    return EncodePCId(GetLocalComputerName());
}

bool TOstrabelNetProfUtils::IsLocked(const QString& ABookShelfPath, QString& AUsingPC, QString& ALockingPC) {
    AUsingPC.clear();
    ALockingPC.clear();
    if (ABookShelfPath.isEmpty() || !FileExists(ProfilePath(ABookShelfPath)))
        return false;
    bool locked = false;
    try {
        const std::unique_ptr<TFileStream> file =
            OpenProfile(ProfilePath(ABookShelfPath), FileMode::fmOpenRead, true);
        const std::unique_ptr<TMemIniFile> copy = LoadCopy(*file);
        const QString ownId = LocalPCId();
        const QString user = ForeignUser(*copy, ownId);
        if (!user.isEmpty()) {
            locked = true;
            AUsingPC = DecodePCId(user);
        }
        // The lock is looked up even when a user was found, so both names can be filled.
        const QString locker = copy->ReadString(LockSection, LockIdent, QString());
        if (IsForeignId(locker, ownId)) {
            locked = true;
            ALockingPC = DecodePCId(locker);
        }
    } catch (const std::exception& e) {
        ReportFailure(QStringLiteral("IsLocked"), e);
        // Unread, another PC may hold the bookshelf.
        locked = true;
    }
    return locked;
}

bool TOstrabelNetProfUtils::TryLock(const QString& ABookShelfPath, QString& AUsingPC, QString& ALockingPC,
                                    bool* AWrote) {
    AUsingPC.clear();
    ALockingPC.clear();
    if (AWrote)
        *AWrote = false;
    // Without a profile there is nothing to write the lock into; the call succeeds and AWrote
    // stays false.
    if (ABookShelfPath.isEmpty() || !FileExists(ProfilePath(ABookShelfPath)))
        return true;
    try {
        const std::unique_ptr<TFileStream> file =
            OpenProfile(ProfilePath(ABookShelfPath), FileMode::fmOpenReadWrite, true);
        const std::unique_ptr<TMemIniFile> copy = LoadCopy(*file);
        const QString ownId = LocalPCId();
        const QString user = ForeignUser(*copy, ownId);
        if (!user.isEmpty()) {
            // The name is set before the throw, so the caller gets it along with the false result.
            // When the profile could not be read, both names stay empty.
            AUsingPC = DecodePCId(user);
            throw EInnerError(QStringLiteral("BookShelf is used by another PC."));
        }
        const QString locker = copy->ReadString(LockSection, LockIdent, QString());
        if (IsForeignId(locker, ownId)) {
            ALockingPC = DecodePCId(locker);
            throw EInnerError(QStringLiteral("BookShelf is already locked."));
        }
        // A locker that is not empty is this PC's own id here, as a foreign one has thrown above.
        if (locker.isEmpty())
            copy->WriteString(LockSection, LockIdent, ownId);
        SaveCopy(*file, *copy);
        // Set only after the save has succeeded, so a failed write never reports a lock. locker
        // still holds the value read before the change.
        if (AWrote)
            *AWrote = locker.isEmpty();
        return true;
    } catch (const std::exception& e) {
        ReportFailure(QStringLiteral("TryLock"), e);
        return false;
    }
}

bool TOstrabelNetProfUtils::UnLock(const QString& ABookShelfPath) {
    if (ABookShelfPath.isEmpty() || !FileExists(ProfilePath(ABookShelfPath)))
        return true;
    try {
        // Opened once without retry, so a profile in use elsewhere gives false at once and the
        // entry stays.
        const std::unique_ptr<TFileStream> file =
            OpenProfile(ProfilePath(ABookShelfPath), FileMode::fmOpenReadWrite, false);
        const std::unique_ptr<TMemIniFile> copy = LoadCopy(*file);
        if (!copy->ValueExists(LockSection, LockIdent))
            return false;
        const QString locker = copy->ReadString(LockSection, LockIdent, QString());
        if (IsForeignId(locker, LocalPCId()))
            throw EInnerError(QStringLiteral("another PC locked."));
        // An entry without a value is nobody's lock; the file is left untouched.
        if (locker.isEmpty())
            return false;
        copy->DeleteKey(LockSection, LockIdent);
        SaveCopy(*file, *copy);
        return true;
    } catch (const std::exception& e) {
        ReportFailure(QStringLiteral("UnLock"), e);
        return false;
    }
}
