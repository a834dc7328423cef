#pragma once
// Helpers every test folder shares.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <optional>

class QThread;

namespace testsupport {

// A fresh folder removed at the end of the test.
class TempDir {
public:
    TempDir();
    const QString& Path() const { return FPath; }
    // Path of a name inside the folder.
    QString File(const QString& name) const;

private:
    QTemporaryDir FDir;
    QString FPath;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray FName;
    std::optional<QByteArray> FOld;
};

// Gives the process another command line (program path first) for the
// lifetime of the object.
class ScopedCommandLine {
public:
    explicit ScopedCommandLine(const QStringList& params);
    ~ScopedCommandLine();
    ScopedCommandLine(const ScopedCommandLine&) = delete;
    ScopedCommandLine& operator=(const ScopedCommandLine&) = delete;
};

// The local time stands still at the given moment, until set again or moved
// on, while the object lives.
class FixedClock {
public:
    explicit FixedClock(const QDateTime& now);
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
    void Set(const QDateTime& now);
    void Advance(int seconds);

private:
    QDateTime FNow;
};

// Polls until the condition holds (true) or the time is up (false); for what
// another process does.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

// Qt's pooled threads (image drawing uses them) are detached and go with the
// pool at the program's end, where one still on its way out looks to the leak
// checker like lost memory: the test mains let them end first.
void LetPooledThreadsEnd();

// Starts a worker thread and handles this thread's events (the reports the
// worker synchronises to among them) until it has ended; false when it did
// not end within the guard time, which stays below the test time-out.
bool RunToEnd(QThread& thread, int guardMs = 240000);
// Handles this thread's events, and the deletions objects asked for, until
// the condition holds (true) or the time is up (false).
bool ProcessEventsUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

// Points every special folder, the registry and the temporary folder into one
// temporary home, so a test never touches the real user's files.
class IsolatedHome {
public:
    IsolatedHome();
    const QString& Path() const { return FHome.Path(); }

private:
    TempDir FHome;
    ScopedEnv FAppData, FLocalAppData, FCommonAppData, FPictures, FDesktop, FDocuments, FRegistry, FTemp;
};

// A file that is listed but cannot be opened (a local socket refuses open()),
// as a file locked by another program is on the album program's system.
// Made() is false where the path is too long for a socket.
class UnopenableFile {
public:
    explicit UnopenableFile(const QString& path);
    ~UnopenableFile();
    UnopenableFile(const UnopenableFile&) = delete;
    UnopenableFile& operator=(const UnopenableFile&) = delete;
    bool Made() const { return FSocket >= 0; }

private:
    int FSocket = -1;
};

// Every file below a folder, hidden ones too, by its path relative to the
// folder, sorted.
QStringList FilesBelow(const QString& folder);

QByteArray ReadFileBytes(const QString& path);
void WriteFileBytes(const QString& path, const QByteArray& bytes);
// UTF-16LE bytes of a text, as the system's UTF-16 files hold it.
QByteArray Utf16Le(const QString& text);
// Path of a file under tests/fixtures.
QString FixturePath(const QString& relative);

// A run log as the program writes it: UTF-16LE led by its byte-order mark,
// "time<TAB>entry" lines between a START and an END banner.
// The text without the leading mark.
QString LogFileText(const QString& path);
// The entries without their time ("category<TAB>text" or a bare text), in
// order, the banners left out.
QStringList LogFileEntries(const QString& path);
// The text of every ".log" file of a folder, by name (the time-stamped logs
// of the runs oldest first).
QStringList LogFolderTexts(const QString& folder);

} // namespace testsupport
