#include "Log/UnitCorvelLogFile.h"

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace {
using testsupport::Utf16Le;

const QByteArray Bom("\xFF\xFE", 2);

// Files of this process cannot grow past the given size while it lives, as on a
// full disk: a write there fails (the signal that would end the process is ignored).
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(qint64 size) {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        limit.rlim_cur = rlim_t(size);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

class LogFile : public ::testing::Test {
protected:
    void SetUp() override { SetNowForTesting(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6))); }
    void TearDown() override {
        EndLogFile();
        SetNowForTesting(QDateTime());
    }
    // The START banner of the command line below: an argument with a blank is quoted.
    static QByteArray StartBanner() {
        return Utf16Le(QString(60, u'/') +
                       "\r\n2026/01/02 03:04:05.006\tSTART\t\"/opt/Tarvisol Connect/TarvisolConnect\" /log "
                       "\"two words\"\r\n" +
                       QString(41, u'-') + "\r\n");
    }
    static QByteArray EndBanner() {
        return Utf16Le(QString(41, u'-') + "\r\n2026/01/02 03:04:05.006\tEND\r\n" + QString(60, u'/') +
                       "\r\n");
    }
    // Cuts the FF FE pair and one START banner off the front of bytes.
    static QByteArray SkipStart(const QByteArray& bytes) {
        EXPECT_TRUE(bytes.startsWith(Bom + StartBanner()));
        return bytes.mid(Bom.size() + StartBanner().size());
    }
    testsupport::ScopedCommandLine commandLine{
        {"/opt/Tarvisol Connect/TarvisolConnect", "/log", "two words"}};
    testsupport::TempDir dir;
};

TEST_F(LogFile, WritesBannersAndEntriesByteForByte) {
    AddLogLine("before start is lost");
    StartLogFile(dir.Path());
    const QString path = dir.File("20260102-030405.006.log");
    ASSERT_TRUE(QFile::exists(path));
    AddLogLine("line");
    AddLogLine("");
    AddLog("TCategory", "text");
    AddLog("", "");
    AddLogPair("Pair", "");
    AddLogPair("Pair", QString::fromUtf16(u"写真"));
    AddErrorLog("Step", EOSError("boom"));
    EndLogFile();
    AddLogLine("after end is lost");

    const QByteArray body = SkipStart(testsupport::ReadFileBytes(path));
    const QString t = "2026/01/02 03:04:05.006\t";
    EXPECT_EQ(body, Utf16Le(t + "line\r\n" + t + "TCategory\ttext\r\n" + t + "\t\r\n" + t + "Pair\t" +
                            QString::fromUtf16(u"写真") + "\r\n" + t +
                            "Step is Failed. ( EOSError Raised ( boom ) )\r\n") +
                        EndBanner());
}

TEST_F(LogFile, ReopeningAppendsASecondBomAndBanner) {
    StartLogFile(dir.Path(), "fixed.log");
    AddLogLine("first");
    EndLogFile();
    StartLogFile(dir.Path(), "fixed.log");
    EndLogFile();
    const QByteArray bytes = testsupport::ReadFileBytes(dir.File("fixed.log"));
    QByteArray rest = SkipStart(bytes);
    const QByteArray first = Utf16Le("2026/01/02 03:04:05.006\tfirst\r\n") + EndBanner();
    ASSERT_TRUE(rest.startsWith(first));
    rest = SkipStart(rest.mid(first.size()));
    EXPECT_EQ(rest, EndBanner());
}

TEST_F(LogFile, MissingFolderOpensNothing) {
    StartLogFile(dir.File("missing"));
    EXPECT_FALSE(IsLogFileOpen());
    AddLogLine("dropped");
    EXPECT_FALSE(QFileInfo::exists(dir.File("missing")));
}

TEST_F(LogFile, PruningKeepsTheFourteenNewest) {
    // 20 logs, one a minute apart, the oldest three hidden, read-only and in
    // capitals (a directory search finds them all), plus files of other kinds.
    QStringList names;
    for (int i = 0; i < 20; ++i)
        names << QString("old%1.log").arg(i, 2, 10, QChar('0'));
    names[0] = ".old00.log";
    names[2] = "OLD02.LOG";
    for (int i = 0; i < 20; ++i) {
        const QString name = dir.File(names[i]);
        testsupport::WriteFileBytes(name, "x");
        const time_t when = 1700000000 + i * 60;
        utimbuf times{when, when};
        utime(QFile::encodeName(name).constData(), &times);
    }
    QFile::setPermissions(dir.File(names[1]), QFile::ReadOwner);
    testsupport::WriteFileBytes(dir.File("keep.txt"), "x");
    testsupport::WriteFileBytes(dir.File("keep.log.bak"), "x");
    StartLogFile(dir.Path());
    EndLogFile();
    QStringList logs = QDir(dir.Path()).entryList({"*.log"}, QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(logs.size(), 15);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(QFile::exists(dir.File(names[i])), i >= 6);
    }
    EXPECT_TRUE(QFile::exists(dir.File("keep.txt")));
    EXPECT_TRUE(QFile::exists(dir.File("keep.log.bak")));
}

// Another instance writes its log while a later start prunes the folder: every
// start prunes, also one that only hands its command over. The running
// instance's log stays however many starts follow, and its later lines and END
// banner reach the file.
TEST_F(LogFile, PruningPassesOverTheLogOfARunningInstance) {
    const QString held = "20250101-000000.000.log";
    QProcess other;
    other.setProgram(QStringLiteral(TARVISOL_BINARY_DIR "/tests/log_holder"));
    other.setArguments({dir.Path(), held});
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start();
    ASSERT_TRUE(other.waitForStarted(30000));
    while (!other.canReadLine() && other.waitForReadyRead(30000)) {
    }
    ASSERT_EQ(other.readLine().trimmed(), "ready");
    // The oldest log of the folder.
    const time_t old = 1700000000;
    utimbuf times{old, old};
    utime(QFile::encodeName(dir.File(held)).constData(), &times);

    for (int i = 0; i < 16; ++i) {
        SetNowForTesting(QDateTime(QDate(2026, 1, 2), QTime(3, 4 + i, 5, 6)));
        StartLogFile(dir.Path());
        EndLogFile();
    }
    other.write("go\n");
    ASSERT_TRUE(other.waitForFinished(30000));
    EXPECT_EQ(other.exitCode(), 0);
    ASSERT_TRUE(QFile::exists(dir.File(held)));
    const QByteArray bytes = testsupport::ReadFileBytes(dir.File(held));
    EXPECT_TRUE(bytes.contains(Utf16Le("\tstill running\r\n")));
    EXPECT_TRUE(bytes.endsWith(Utf16Le("\tEND\r\n" + QString(60, u'/') + "\r\n")));
    // The held log counts as pruned, as a failed delete does: 14 others and the
    // newest remain beside it.
    EXPECT_EQ(QDir(dir.Path()).entryList({"*.log"}, QDir::Files).size(), 16);
}

// A FIFO named like a log is no log: pruning neither opens it (which would wait
// for a writer for ever) nor counts it. Should the start block, the test opens
// the FIFO once for writing so it can end.
TEST_F(LogFile, PruningPassesOverSpecialFiles) {
    const QByteArray fifo = QFile::encodeName(dir.File("0000.log"));
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    for (int i = 0; i < 15; ++i)
        testsupport::WriteFileBytes(dir.File(QString("old%1.log").arg(i, 2, 10, QChar('0'))), "x");
    utimbuf times{1700000000, 1700000000};
    utime(fifo.constData(), &times);
    auto start = std::async(std::launch::async, [&] { StartLogFile(dir.Path(), "new.log"); });
    if (start.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the start waits on the FIFO";
        const int writer = open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close(writer);
    }
    start.get();
    EXPECT_TRUE(IsLogFileOpen());
    EXPECT_TRUE(QFileInfo::exists(dir.File("0000.log")));
    // 15 old logs: the oldest goes, 14 and the new one remain.
    EXPECT_EQ(QDir(dir.Path()).entryList({"old*.log"}, QDir::Files).size(), 14);
}

TEST_F(LogFile, ALockedFileFailsToTheCaller) {
    StartLogFile(dir.Path(), "busy.log");
    // A second open of the same file is refused while the first holds it.
    EXPECT_THROW(StartLogFile(dir.Path(), "busy.log"), EFOpenError);
}

// Workers log inside their error handlers: a failed write of an entry or of the
// END banner must not become a second failure, and the log goes on afterwards.
TEST_F(LogFile, FailedWritesNeverReachTheCaller) {
    StartLogFile(dir.Path(), "full.log");
    const QString path = dir.File("full.log");
    const QByteArray opened = testsupport::ReadFileBytes(path);
    {
        TFileSizeLimit full(opened.size());
        EXPECT_NO_THROW(AddLogLine("lost"));
        EXPECT_NO_THROW(AddLog("TCategory", "lost"));
        EXPECT_NO_THROW(AddLogPair("Pair", "lost"));
        EXPECT_NO_THROW(AddErrorLog("Step", EOSError("lost")));
    }
    EXPECT_EQ(testsupport::ReadFileBytes(path), opened);
    AddLogLine("kept");
    const QByteArray kept = Utf16Le("2026/01/02 03:04:05.006\tkept\r\n");
    EXPECT_EQ(testsupport::ReadFileBytes(path), opened + kept);
    {
        TFileSizeLimit full(opened.size() + kept.size());
        EXPECT_NO_THROW(EndLogFile());
    }
    EXPECT_FALSE(IsLogFileOpen());
    EXPECT_EQ(testsupport::ReadFileBytes(path), opened + kept);
}

// A full disk with room for part of an entry: the part is cut off again, so
// every later entry still starts on a UTF-16 unit of its own.
TEST_F(LogFile, AnEntryThatDoesNotFitLeavesNoPartBehind) {
    StartLogFile(dir.Path(), "torn.log");
    const QString path = dir.File("torn.log");
    const QByteArray opened = testsupport::ReadFileBytes(path);
    const QByteArray kept = Utf16Le("2026/01/02 03:04:05.006\tkept\r\n");
    for (const int room : {1, 3, 25, 49}) {
        SCOPED_TRACE(room);
        const QByteArray before = testsupport::ReadFileBytes(path);
        {
            TFileSizeLimit full(before.size() + room);
            AddLogLine("this entry is longer than the room left");
        }
        EXPECT_EQ(testsupport::ReadFileBytes(path), before);
        AddLogLine("kept");
        EXPECT_EQ(testsupport::ReadFileBytes(path), before + kept);
    }
    const QByteArray beforeEnd = testsupport::ReadFileBytes(path);
    {
        TFileSizeLimit full(beforeEnd.size() + 7);
        EndLogFile();
    }
    EXPECT_EQ(testsupport::ReadFileBytes(path), beforeEnd);
    EXPECT_EQ(beforeEnd, opened + kept + kept + kept + kept);
}

// A start on a full disk leaves no part of its banner either.
TEST_F(LogFile, AStartThatDoesNotFitLeavesNoPartBehind) {
    StartLogFile(dir.Path(), "start.log");
    EndLogFile();
    const QByteArray before = testsupport::ReadFileBytes(dir.File("start.log"));
    {
        TFileSizeLimit full(before.size() + 5);
        EXPECT_THROW(StartLogFile(dir.Path(), "start.log"), EWriteError);
    }
    EXPECT_FALSE(IsLogFileOpen());
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File("start.log")), before);
}

// The log names kouji, paths and addresses: the folder and every log are the
// user's alone, whatever the umask, also a log left readable by others before.
TEST_F(LogFile, FolderAndFilesArePrivateToTheUser) {
    const mode_t oldMask = umask(022);
    const QString folder = dir.File("Log");
    QDir().mkdir(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    testsupport::WriteFileBytes(dir.File("Log/old.log"), "");
    ::chmod(QFile::encodeName(dir.File("Log/old.log")).constData(), 0644);
    StartLogFile(folder);
    EndLogFile();
    StartLogFile(folder, "old.log");
    EndLogFile();
    umask(oldMask);
    const auto mode = [](const QString& path) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(dir.File("Log/20260102-030405.006.log")), 0600u);
    EXPECT_EQ(mode(dir.File("Log/old.log")), 0600u);
}

TEST_F(LogFile, ThreadsNeverInterleaveWithinALine) {
    StartLogFile(dir.Path(), "threads.log");
    constexpr int threads = 8, lines = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < lines; ++i)
                AddLog(QString("T%1").arg(t), QString(40, QChar('a' + t)));
        });
    for (auto& w : workers)
        w.join();
    EndLogFile();
    const QByteArray bytes = SkipStart(testsupport::ReadFileBytes(dir.File("threads.log")));
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    const QStringList rows = text.split("\r\n", Qt::SkipEmptyParts);
    int entries = 0;
    for (const QString& row : rows) {
        const QStringList cols = row.split('\t');
        if (cols.size() != 3)
            continue;
        ++entries;
        const int t = cols[1].mid(1).toInt();
        EXPECT_EQ(cols[2], QString(40, QChar('a' + t)));
    }
    EXPECT_EQ(entries, threads * lines);
}

} // namespace
