/*
 * Gives tests a controlled surrounding and ways to wait and to inspect files. The scoped objects
 * change state of the whole process (environment, command line, clock) in their constructors and
 * put it back or clear it in their destructors, so they must outlive the code that relies on them.
 * The waiting functions poll a condition against a deadline; WaitUntil only sleeps, while RunToEnd
 * and ProcessEventsUntil also handle the calling thread's events. The log readers build on each
 * other: bytes, then text, then entries.
 */
#include "TestSupport.h"

#include "platform/CommandLine.h"
#include "platform/DateUtils.h"
#include "platform/Encoding.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
    if (!FDir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    // Symbolic links are resolved here, so paths from File() compare equal to canonical paths
    // obtained elsewhere.
    FPath = QDir(FDir.path()).canonicalPath();
}

QString TempDir::File(const QString& name) const {
    return FPath + u'/' + name;
}

ScopedEnv::ScopedEnv(const char* name, const QString& value) : FName(name) {
    // A variable set to an empty text counts as set, so FOld tells "was empty" from "was not
    // there" and the destructor restores either state exactly.
    if (qEnvironmentVariableIsSet(name))
        FOld = qgetenv(name);
    qputenv(name, value.toUtf8());
}

ScopedEnv::~ScopedEnv() {
    if (FOld)
        qputenv(FName.constData(), *FOld);
    else
        qunsetenv(FName.constData());
}

ScopedCommandLine::ScopedCommandLine(const QStringList& params) {
    SetCommandLineParamsForTesting(params);
}

ScopedCommandLine::~ScopedCommandLine() {
    SetCommandLineParamsForTesting({});
}

FixedClock::FixedClock(const QDateTime& now) {
    Set(now);
}

FixedClock::~FixedClock() {
    SetNowForTesting(QDateTime());
}

void FixedClock::Set(const QDateTime& now) {
    FNow = now;
    SetNowForTesting(FNow);
}

void FixedClock::Advance(int seconds) {
    // Counts from the last fixed moment, not from the real time, so steps add up: Advance(30)
    // twice moves the clock by 60 seconds.
    Set(FNow.addSecs(seconds));
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so a time-out of 0 still gives it one chance.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

void LetPooledThreadsEnd() {
    QThreadPool::globalInstance()->waitForDone();
    // Each pooled thread carries Qt's name for it until it has wholly gone.
    const auto anyPooled = [] {
        // Linux keeps at most 15 characters of a thread's name, and "Thread (pooled)" is exactly
        // 15, so the whole name can be compared once the line break is trimmed. A thread that ends
        // between the listing and the open merely fails to open and counts as gone.
        for (const QString& task :
             QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "Thread (pooled)")
                return true;
        }
        return false;
    };
    WaitUntil([&] { return !anyPooled(); });
}

bool RunToEnd(QThread& thread, int guardMs) {
    // One deadline covers both the event loop and the final wait, so the two together stay within
    // guardMs.
    const QDeadlineTimer deadline(guardMs);
    QEventLoop loop;
    // Connected before the start, so even a very short run is noticed: the signal comes from the
    // worker's thread and is queued to this one, where exec() handles it. A quit called directly
    // before exec() would be lost.
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    // Only a guard against a hanging thread; a normal run ends long before.
    QTimer::singleShot(guardMs, &loop, &QEventLoop::quit);
    thread.start();
    loop.exec();
    // finished comes just before the thread has quite ended.
    return thread.wait(deadline);
}

bool ProcessEventsUntil(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // processEvents leaves deleteLater requests pending when no event loop is running, hence
        // the separate call for them below.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Objects that free themselves once their thread ended.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

namespace {
QString Sub(const TempDir& home, const char* name) {
    QDir().mkpath(home.File(QString::fromLatin1(name)));
    return home.File(QString::fromLatin1(name));
}
} // namespace

// FHome is declared first, so it exists before the folders are made in it and is removed only
// after the variables are restored. TMPDIR changes last, after FHome was created in the usual
// temporary folder.
IsolatedHome::IsolatedHome()
    : FAppData("TARVISOL_APPDATA_DIR", Sub(FHome, "AppData")),
      FLocalAppData("TARVISOL_LOCAL_APPDATA_DIR", Sub(FHome, "LocalAppData")),
      FCommonAppData("TARVISOL_COMMON_APPDATA_DIR", Sub(FHome, "CommonAppData")),
      FPictures("TARVISOL_PICTURES_DIR", Sub(FHome, "Pictures")),
      FDesktop("TARVISOL_DESKTOP_DIR", Sub(FHome, "Desktop")),
      FDocuments("TARVISOL_DOCUMENTS_DIR", Sub(FHome, "Documents")),
      FRegistry("TARVISOL_REGISTRY_DIR", Sub(FHome, "Registry")), FTemp("TMPDIR", Sub(FHome, "Temp")) {}

UnopenableFile::UnopenableFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Using >= keeps one byte for the ending zero, which address{} already supplies; a longer path
    // leaves FSocket at -1, so Made() is false.
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return;
    std::copy(name.begin(), name.end(), address.sun_path);
    FSocket = socket(AF_UNIX, SOCK_STREAM, 0);
    // It is bind that makes the file appear at the path. When it fails, for instance because the
    // path exists, the descriptor is closed and Made() stays false.
    if (FSocket >= 0 && bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(FSocket);
        FSocket = -1;
    }
}

UnopenableFile::~UnopenableFile() {
    if (FSocket >= 0)
        close(FSocket);
}

QStringList FilesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

QByteArray ReadFileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path).toStdString());
    return f.readAll();
}

void WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error(("cannot write " + path).toStdString());
}

QByteArray Utf16Le(const QString& text) {
    // Two bytes for each UTF-16 unit, so a character outside the basic plane takes four; "A"
    // becomes 41 00.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text[i].unicode(), bytes.data() + 2 * i);
    return bytes;
}

QString FixturePath(const QString& relative) {
    return QStringLiteral(TARVISOL_FIXTURES_DIR "/") + relative;
}

namespace {
// "yyyy/mm/dd hh:nn:ss.zzz" before the tab of an entry line.
constexpr qsizetype LogTimeWidth = 23;
} // namespace

QString LogFileText(const QString& path) {
    QByteArray bytes = ReadFileBytes(path);
    if (bytes.startsWith("\xFF\xFE"))
        bytes.remove(0, 2);
    return TEncoding::Unicode()->GetString(bytes);
}

QStringList LogFileEntries(const QString& path) {
    QStringList entries;
    for (const QString& line : LogFileText(path).split(QStringLiteral("\r\n"))) {
        // The rules around the banners and the later lines of a text that held line breaks have no time.
        if (line.size() <= LogTimeWidth || line[LogTimeWidth] != u'\t')
            continue;
        // With the tab at index 23 the entry starts at 24; tabs inside the entry, such as the one
        // after its category, are kept.
        const QString entry = line.mid(LogTimeWidth + 1);
        if (entry != u"END" && !entry.startsWith(QStringLiteral("START\t")))
            entries << entry;
    }
    return entries;
}

QStringList LogFolderTexts(const QString& folder) {
    QStringList texts;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name))
        texts << LogFileText(folder + u'/' + name);
    return texts;
}

} // namespace testsupport
