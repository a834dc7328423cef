/*
 * Wraps small services of the operating system: naming the computer and user, opening paths and
 * web addresses with the desktop, and converting and setting file times. Both open calls run
 * through OpenWithDesktop, where ShellTarget decides what may be opened and a replaceable handler,
 * shared under a mutex, may stand in for the desktop. The two time setters convert the local
 * date-time to a file time, stamp the descriptor and convert back for their result. Errors in the
 * time functions leave as EFileFunctionsError naming the step, while the open calls answer false
 * and the name calls "Unknown".
 */
#include "FileFunctions/UnitFileFunctions.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/FileDescriptor.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString UnknownName = QStringLiteral("Unknown");
const QString OpenFailed = QString::fromUtf8("ファイルのオープンに失敗しました。( %s )");
const QString DateEncodeError = QStringLiteral("Invalid argument to date encode");

// The network's name of a computer holds 15 characters; the user name buffer 256.
constexpr int ComputerNameLength = 15;
constexpr int UserNameLength = 256;

// File time of 1970-01-01 00:00 UTC, and steps per millisecond.
constexpr uint64_t UnixEpochFileTime = 116444736000000000ULL;
constexpr uint64_t FileTimeStepsPerMs = 10000;

QMutex shellOpenLock;
TShellOpenHandler shellOpenHandler;

// The address a text opens, or an empty one when it is not to be opened.
QUrl ShellTarget(const QString& text) {
    if (text.isEmpty())
        return {};
    // Tested before any URL parsing, so that "#", "?" or "%" in a file name stays part of the
    // name.
    if (QDir::isAbsolutePath(text))
        return QUrl::fromLocalFile(text);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    return url;
}

bool OpenWithDesktop(const QString& step, const QString& text) {
    const QUrl url = ShellTarget(text);
    if (url.isEmpty()) {
        AddLog(step,
               Format(u"Refused to open \"%s\": only local paths and http or https addresses are opened.",
                      {text}));
        return false;
    }
    // Copied under the lock but called after its release: a slow launch blocks no other thread,
    // and a handler may itself call SetShellOpenHandler without a deadlock.
    TShellOpenHandler handler;
    {
        QMutexLocker lock(&shellOpenLock);
        handler = shellOpenHandler;
    }
    const bool opened = handler ? handler(url) : QDesktopServices::openUrl(url);
    if (!opened)
        AddLog(step, Format(u"The desktop did not open \"%s\".", {text}));
    return opened;
}

} // namespace

void RaiseFileFunctionsError(const QString& Step, const std::exception& E) {
    // Nested calls nest their messages: a bad date given to SetFileUpdateDateTime is reported
    // first by DateTimeToFileTimeEx, and that whole text then stands inside the outer one's
    // parentheses.
    throw EFileFunctionsError(
        Format(u"%s Raised in %s. ( %s )", {ExceptionClassName(E), Step, ExceptionMessage(E)}));
}

QString GetLocalComputerName() {
    // Only the first label of the host name counts: "studio-pc.local" gives "studio-pc".
    QString name = QSysInfo::machineHostName().section(u'.', 0, 0);
    name.truncate(ComputerNameLength);
    return name.isEmpty() ? UnknownName : name;
}

QString GetLocalUserName() {
    QString name;
    // getpwuid_r puts the entry's strings into this buffer, so it must live until the name has
    // been copied.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        name = QString::fromLocal8Bit(found->pw_name);
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
    // A name of 255 characters is the longest returned; a longer one is replaced, not cut.
    return name.isEmpty() || name.size() >= UserNameLength ? UnknownName : name;
}

QString GetSpecialFolderPath(TSpecialFolder Folder) {
    return SpecialFolderPath(Folder);
}

QString GetMyPicturesFolder() {
    return GetSpecialFolderPath(TSpecialFolder::MyPictures);
}

QString GetDesktopFolder() {
    return GetSpecialFolderPath(TSpecialFolder::Desktop);
}

QString GetTempFolder() {
    return SystemTempFolder();
}

bool ShellOpenEx(const QString& Path) {
    return OpenWithDesktop(QStringLiteral("ShellOpenEx"), Path);
}

bool ShellOpen(const QString& PathOrAddress) {
    return OpenWithDesktop(QStringLiteral("ShellOpen"), PathOrAddress);
}

void SetShellOpenHandler(TShellOpenHandler Handler) {
    QMutexLocker lock(&shellOpenLock);
    shellOpenHandler = std::move(Handler);
}

// Both values are divided before the subtraction, so it runs on signed numbers and times before
// 1970 come out negative. A file time of 116444736000015000 gives 11644473600001 - 11644473600000
// = 1 ms; the remaining half millisecond is dropped.
TDateTime FileTimeToDateTimeEx(TFileTime FileTime) {
    try {
        // Whole milliseconds, as the system-time record holds them.
        const int64_t unixMs =
            int64_t(FileTime.Value / FileTimeStepsPerMs) - int64_t(UnixEpochFileTime / FileTimeStepsPerMs);
        const TDateTime local = UnixMsToLocalDateTime(unixMs);
        // TDateTime of the end of 9999-12-31.
        if (!(local < 2958466.0))
            throw EConvertError(DateEncodeError);
        return local;
    } catch (const std::exception& e) {
        // Does not return, which is why no value follows the catch block.
        RaiseFileFunctionsError(QStringLiteral("FileTimeToDateTimeEx"), e);
    }
}

TFileTime DateTimeToFileTimeEx(TDateTime DateTime) {
    try {
        // TDateTime of 1601-01-01 and of the end of 9999-12-31.
        constexpr double First = -109205.0;
        constexpr double Last = 2958466.0;
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too.
        if (!(DateTime >= First && DateTime < Last))
            throw EConvertError(DateEncodeError);
        int64_t unixMs = 0;
        const bool valid = LocalDateTimeToUnixMs(DateTime, unixMs);
        // The end of 9999 is about 2.5e14 ms and so 2.5e18 steps, well within int64_t. 1970-01-01
        // UTC gives 0 ms and thus exactly UnixEpochFileTime.
        const int64_t steps = unixMs * int64_t(FileTimeStepsPerMs) + int64_t(UnixEpochFileTime);
        // Local times before the zone's offset from 1601-01-01 fall below 0.
        if (!valid || steps < 0)
            throw EConvertError(DateEncodeError);
        return TFileTime{uint64_t(steps)};
    } catch (const std::exception& e) {
        RaiseFileFunctionsError(QStringLiteral("DateTimeToFileTimeEx"), e);
    }
}

namespace {

// Access and write times of the open file; this file system keeps no
// settable creation time.
void SetDescriptorTimes(int Descriptor, TFileTime FileTime) {
    const int64_t unixSteps = int64_t(FileTime.Value) - int64_t(UnixEpochFileTime);
    struct timespec stamp {};
    stamp.tv_sec = time_t(unixSteps / 10000000);
    stamp.tv_nsec = long(unixSteps % 10000000) * 100;
    // futimens wants nanoseconds from 0 to 999999999, but division rounds toward zero. One step
    // before 1970 gives 0 s and -100 ns, which becomes -1 s and 999999900 ns.
    if (stamp.tv_nsec < 0) {
        stamp.tv_nsec += 1000000000;
        --stamp.tv_sec;
    }
    const struct timespec times[2] = {stamp, stamp};
    if (::futimens(Descriptor, times) != 0)
        throw EOSError(QString::fromLocal8Bit(strerror(errno)), errno);
}

} // namespace

TDateTime SetFileUpdateDateTime(const QString& Path, TDateTime DateTime) {
    if (DateTime <= 0)
        return 0;
    try {
        const TFileTime fileTime = DateTimeToFileTimeEx(DateTime);
        // Opened for writing and kept to ourselves, as the file must be for
        // its times to change; it must already exist.
        const TFileDescriptor file(::open(QFile::encodeName(Path).constData(), O_WRONLY | O_CLOEXEC));
        // The share is asked for only when the open succeeded; both failures give the same
        // message.
        if (file.Get() < 0 ||
            !TakeFileShare(file.Get(), FileMode::fmOpenWrite, FileMode::fmShareExclusive))
            throw EFileFunctionsError(Format(OpenFailed, {Path}));
        SetDescriptorTimes(file.Get(), fileTime);
        // The result is cut to whole milliseconds, so a later comparison should use it and not the
        // DateTime passed in.
        return FileTimeToDateTimeEx(fileTime);
    } catch (const std::exception& e) {
        RaiseFileFunctionsError(QStringLiteral("SetFileUpdateDateTime"), e);
    }
}

TDateTime SetOpenFileUpdateDateTime(int Descriptor, TDateTime DateTime) {
    if (DateTime <= 0)
        return 0;
    try {
        const TFileTime fileTime = DateTimeToFileTimeEx(DateTime);
        // The descriptor stays the caller's and is neither locked nor closed here. Writing through
        // it afterwards sets a new modification time, so this call belongs after the last write.
        SetDescriptorTimes(Descriptor, fileTime);
        return FileTimeToDateTimeEx(fileTime);
    } catch (const std::exception& e) {
        RaiseFileFunctionsError(QStringLiteral("SetFileUpdateDateTime"), e);
    }
}

QString ExpandLongPathName(const QString& Path) {
    // exists follows symbolic links, so a link whose target is gone gives an empty result.
    if (Path.isEmpty() || !QFileInfo::exists(Path))
        return {};
    return ExcludeTrailingPathDelimiter(Path);
}
