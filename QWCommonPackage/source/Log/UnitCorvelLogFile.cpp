#include "Log/UnitCorvelLogFile.h"

#include "platform/CommandLine.h"
#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int KeptLogFiles = 14;
// The log names kouji, paths and addresses: only its user may read it.
constexpr uint32_t PrivateFileRights = 0600;
constexpr mode_t PrivateFolderRights = 0700;
const QString TimeFormat = QStringLiteral("yyyy/mm/dd hh:nn:ss.zzz");
const QString LongRule(60, u'/');
const QString ShortRule(41, u'-');

QMutex logLock;
std::unique_ptr<rtl::TFileStream> logStream;

QString LogTime() {
    return FormatDateTime(TimeFormat, Now());
}

QByteArray ToUtf16Le(const QString& text) {
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    char* out = bytes.data();
    for (QChar c : text) {
        qToLittleEndian<quint16>(c.unicode(), out);
        out += 2;
    }
    return bytes;
}

// The command line as the system shows it: arguments separated by blanks, an
// argument holding a blank in double quotes.
QString ProcessCommandLine() {
    QStringList args = CommandLineParams();
    for (QString& a : args)
        if (a.contains(u' '))
            a = u'"' + a + u'"';
    return args.join(u' ');
}

int32_t PackedDosTime(const QDateTime& local) {
    const QDate d = local.date();
    const QTime t = local.time();
    const uint32_t date = uint32_t(std::max(d.year() - 1980, 0)) << 9 | uint32_t(d.month()) << 5 | uint32_t(d.day());
    const uint32_t time = uint32_t(t.hour()) << 11 | uint32_t(t.minute()) << 5 | uint32_t(t.second() / 2);
    return int32_t(date << 16 | time);
}

// Appends bytes whole or not at all: a part of an entry left behind (a full
// disk) would shift every later UTF-16 unit by a byte.
void AppendWhole(rtl::TFileStream& stream, const QByteArray& bytes) {
    const int64_t end = stream.Seek(0, TSeekOrigin::soEnd);
    try {
        stream.WriteBuffer(bytes);
    } catch (const std::exception&) {
        try {
            stream.SetSize(end);
        } catch (const std::exception&) {
        }
        throw;
    }
}

// Writes under the lock at the end of the open log; a failed write is dropped
// so that logging inside an error handler never becomes a second failure.
void WriteAtEnd(const QString& text, bool closeAfter = false) {
    QMutexLocker lock(&logLock);
    if (!logStream)
        return;
    try {
        AppendWhole(*logStream, ToUtf16Le(text));
    } catch (const std::exception&) {
    }
    if (closeAfter)
        logStream.reset();
}

// A log that another instance still writes stays: the platform refuses to
// delete an open file. The probe asks for the file to itself without waiting,
// which the share of the other's log stream refuses, and holds it while the
// file goes, so nobody opens it in between.
void DeleteUnlessOpen(const QString& path) {
    try {
        const rtl::TFileStream probe(path, FileMode::fmOpenRead | FileMode::fmShareExclusive);
        QFile::remove(path);
    } catch (const std::exception&) {
    }
}

} // namespace

void DeleteOldLogFiles(const QString& Folder) {
    const QFileInfoList entries = QDir(Folder).entryInfoList({QStringLiteral("*.log")},
        QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    std::vector<TLogFileInfo> files;
    for (const QFileInfo& entry : entries)
        if (entry.isFile()) // the probe below must not open a FIFO
            files.push_back({entry.fileName(), PackedDosTime(entry.lastModified())});
    std::stable_sort(files.begin(), files.end(),
        [](const TLogFileInfo& a, const TLogFileInfo& b) { return a.FTime < b.FTime; });
    size_t oldest = 0;
    while (files.size() - oldest > size_t(KeptLogFiles)) {
        DeleteUnlessOpen(CombinePath(Folder, files[oldest].FFileName));
        ++oldest;
    }
}

void StartLogFile(const QString& Folder, const QString& FileName) {
    if (!DirectoryExists(Folder))
        return;
    ::chmod(QFile::encodeName(Folder).constData(), PrivateFolderRights);
    DeleteOldLogFiles(Folder);

    QMutexLocker lock(&logLock);
    const TDateTime now = Now();
    const QString name = FileName.isEmpty() ? FormatDateTime(u"yyyymmdd-hhnnss.zzz", now) + QStringLiteral(".log") : FileName;
    const QString path = IncludeTrailingPathDelimiter(Folder) + name;
    using namespace FileMode;
    const uint16_t mode = FileExists(path) ? uint16_t(fmOpenReadWrite | fmShareDenyWrite) : uint16_t(fmCreate | fmShareDenyWrite);
    auto stream = std::make_unique<rtl::TFileStream>(path, mode, PrivateFileRights);
    // A log left by an older version may still be readable by others.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QString banner = LongRule + QStringLiteral("\r\n") + FormatDateTime(TimeFormat, now) + QStringLiteral("\tSTART\t") +
                           ProcessCommandLine() + QStringLiteral("\r\n") + ShortRule + QStringLiteral("\r\n");
    AppendWhole(*stream, QByteArrayLiteral("\xFF\xFE") + ToUtf16Le(banner));
    logStream = std::move(stream);
}

void EndLogFile() {
    const QString banner = ShortRule + QStringLiteral("\r\n") + LogTime() + QStringLiteral("\tEND\r\n") + LongRule + QStringLiteral("\r\n");
    WriteAtEnd(banner, true);
}

void AddLogLine(const QString& Text) {
    if (Text.isEmpty())
        return;
    WriteAtEnd(LogTime() + u'\t' + Text + QStringLiteral("\r\n"));
}

void AddLog(const QString& Category, const QString& Text) {
    AddLogLine(Category + u'\t' + Text);
}

void AddLogPair(const QString& Category, const QString& Text) {
    if (Text.isEmpty())
        return;
    WriteAtEnd(LogTime() + u'\t' + Category + u'\t' + Text + QStringLiteral("\r\n"));
}

void AddErrorLog(const QString& Step, const std::exception& E) {
    AddLogLine(Format(u"%s is Failed. ( %s Raised ( %s ) )", {Step, ExceptionClassName(E), ExceptionMessage(E)}));
}

bool IsLogFileOpen() {
    QMutexLocker lock(&logLock);
    return logStream != nullptr;
}

void ReportNoLogFile(const QString& Program, const QString& Reason) {
    if (IsLogFileOpen())
        return;
    const QString line = Program + QStringLiteral(": no log is written: ") + Reason + u'\n';
    std::fputs(line.toLocal8Bit().constData(), stderr);
}
