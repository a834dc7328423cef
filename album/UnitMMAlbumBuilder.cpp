#include "album/UnitMMAlbumBuilder.h"

#include "Log/UnitCorvelLogFile.h"
#include "album/UnitOstrabelControl.h"
#include "platform/CodePage.h"
#include "platform/CommandLine.h"
#include "platform/DebugOutput.h"
#include "platform/Processes.h"
#include "platform/SpecialFolders.h"
#include "platform/SysUtils.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QWaitCondition>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace {

const QString BuilderExeName = QStringLiteral("OstraAlbumBuilder.exe");
const QString BuilderCategory = QStringLiteral("TMMAlbumBuilder");
constexpr qsizetype MaxTempFolderLength = 2048;
// How often a waiting caller looks whether it is asked to stop.
constexpr int WaitStepMs = 100;

struct TListNameState {
    QMutex Lock;
    QString LastTimeText;
    int Counter = 0;
};

TListNameState& ListNameState() {
    static TListNameState state;
    return state;
}

// The watches of long waits; a call runs under the lock, so a watch that
// ends waits for it.
struct TWatchList {
    QMutex Lock;
    std::map<const TMMAlbumBuilder::TStillWorkingWatch*, TMMAlbumBuilder::TStillWorking> Handlers;
};

TWatchList& Watches() {
    static TWatchList watches;
    return watches;
}

void TellStillWorking(QThread* waitingThread, int64_t elapsedMs) {
    TWatchList& watches = Watches();
    QMutexLocker locker(&watches.Lock);
    for (const auto& [watch, handler] : watches.Handlers)
        handler(waitingThread, elapsedMs);
}

// The folders the builders started here work in, one entry per run, until
// each run ends.
struct TWorkingFolders {
    QMutex Lock;
    QStringList Folders;
};

// Never destroyed: a builder's thread may still end it while the process exits.
TWorkingFolders& WorkingFolders() {
    static auto* const folders = new TWorkingFolders;
    return *folders;
}

// A folder as it is compared: without links, "." and ".." or a trailing delimiter.
QString ComparableFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir::fromNativeSeparators(folder)) : canonical;
}

// Marks the folder as worked in while it lives.
class TWorkingIn {
public:
    explicit TWorkingIn(const QString& folder) : FFolder(ComparableFolder(folder)) {
        QMutexLocker locker(&WorkingFolders().Lock);
        WorkingFolders().Folders << FFolder;
    }
    ~TWorkingIn() {
        QMutexLocker locker(&WorkingFolders().Lock);
        WorkingFolders().Folders.removeOne(FFolder);
    }
    TWorkingIn(const TWorkingIn&) = delete;
    TWorkingIn& operator=(const TWorkingIn&) = delete;

private:
    QString FFolder;
};

// One run of the builder, shared by the caller that waits and the thread that
// owns the process; whichever ends last frees it.
struct TBuilderRun {
    QMutex Lock;
    QWaitCondition Ended;
    bool Done = false;
    int32_t Result = -1;
};

// On a thread of its own: starts the builder and waits for its end without
// limit. Nobody stops it; its end is told to the run, and what it reads
// (keep) goes only then.
void OwnBuilderProcess(const std::shared_ptr<TBuilderRun>& run, const QString& program,
                       const QStringList& arguments, std::unique_ptr<TWorkingIn> workingIn,
                       std::shared_ptr<void> keep) {
    int32_t result = -1;
    {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        // Nothing of ours is handed to the builder.
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start();
        if (process.waitForStarted(-1) && process.waitForFinished(-1) &&
            process.exitStatus() == QProcess::NormalExit)
            result = process.exitCode();
    }
    keep.reset();
    workingIn.reset();
    QMutexLocker locker(&run->Lock);
    run->Result = result;
    run->Done = true;
    run->Ended.wakeAll();
}

// Runs the builder on the folder and waits for its end; its exit code, -1
// when it cannot be started or crashed, or when the calling thread was asked
// to stop. What the builder reads (keep) lives until its end.
int32_t RunBuilder(const QString& folder, const QStringList& arguments, std::shared_ptr<void> keep = {}) {
    const QString builder = TMMAlbumBuilder::BuilderPath();
    const QString program = NativeProgramPath(builder);
    if (program.isEmpty())
        throw TMMAlbumBuilder::EInnerError(Format(u"%s is not installed.", {BuilderExeName}));
    auto run = std::make_shared<TBuilderRun>();
    auto workingIn = std::make_unique<TWorkingIn>(folder);
    std::thread owner(
        [run, program, arguments, workingIn = std::move(workingIn), keep = std::move(keep)]() mutable {
            OwnBuilderProcess(run, program, arguments, std::move(workingIn), std::move(keep));
        });
    // Given up (or left by an error), the builder runs on with its thread.
    const auto letGo = qScopeGuard([&owner] {
        if (owner.joinable())
            owner.detach();
    });

    QThread* const caller = QThread::currentThread();
    const int64_t noticeEvery = std::max(1, OstrabelWaits().LongestWait());
    int64_t nextNotice = noticeEvery;
    QElapsedTimer clock;
    clock.start();
    QMutexLocker locker(&run->Lock);
    while (!run->Done) {
        if (caller->isInterruptionRequested()) {
            AddLog(BuilderCategory,
                   QStringLiteral("the wait for the album builder was given up; it runs on."));
            return -1;
        }
        run->Ended.wait(&run->Lock, QDeadlineTimer(WaitStepMs));
        if (!run->Done && clock.elapsed() >= nextNotice) {
            const int64_t elapsed = clock.elapsed();
            nextNotice = elapsed + noticeEvery;
            locker.unlock();
            TellStillWorking(caller, elapsed);
            locker.relock();
        }
    }
    const int32_t result = run->Result;
    locker.unlock();
    // The builder has ended; the thread only winds down, and goes before we return.
    owner.join();
    return result;
}

int32_t Run(const std::function<int32_t()>& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        OutputDebugString(Format(u"TMMAlbumBuilder failed. (%s raised : %s)",
                                 {ExceptionClassName(e), ExceptionMessage(e)}));
        return -1;
    }
}

} // namespace

TMMAlbumBuilder::TStillWorkingWatch::TStillWorkingWatch(TStillWorking AHandler) {
    TWatchList& watches = Watches();
    QMutexLocker locker(&watches.Lock);
    watches.Handlers[this] = std::move(AHandler);
}

TMMAlbumBuilder::TStillWorkingWatch::~TStillWorkingWatch() {
    TWatchList& watches = Watches();
    QMutexLocker locker(&watches.Lock);
    watches.Handlers.erase(this);
}

bool TMMAlbumBuilder::WorksIn(const QString& AFolder) {
    if (AFolder.isEmpty())
        return false;
    const QString folder = ComparableFolder(AFolder);
    const QString inside = folder.endsWith(u'/') ? folder : folder + u'/';
    QMutexLocker locker(&WorkingFolders().Lock);
    return std::any_of(
        WorkingFolders().Folders.cbegin(), WorkingFolders().Folders.cend(),
        [&](const QString& working) { return working == folder || working.startsWith(inside); });
}

QString TMMAlbumBuilder::BuilderPath() {
    return ExtractFilePath(ApplicationExeName()) + BuilderExeName;
}

QString TMMAlbumBuilder::NextListFileName(TDateTime ANow) {
    TListNameState& state = ListNameState();
    const QString timeText = FormatDateTime(u"yyyymmddhhnnss", ANow);
    const QString msText = FormatDateTime(u"zzz", ANow);
    QMutexLocker locker(&state.Lock);
    if (timeText != state.LastTimeText) {
        state.LastTimeText = timeText;
        state.Counter = 0;
    }
    ++state.Counter;
    return Format(u"MMATemp_%s.%s%.3d", {timeText, msText, state.Counter});
}

int32_t TMMAlbumBuilder::CreateAlbum(const QString& BksDirPath, const QString& AlbumName) {
    return Run([&] {
        return RunBuilder(BksDirPath, {QStringLiteral("-makeAlbumRoot"), BksDirPath,
                                       QStringLiteral("-makeAlbumName"), AlbumName});
    });
}

int32_t TMMAlbumBuilder::AddPhoto(const QString& AlbumPath, const QStringList& FileNames) {
    return Run([&]() -> int32_t {
        for (const QString& name : FileNames)
            if (name.contains(u',') || name.contains(u'\n') || name.contains(u'\r') ||
                name.contains(QChar(0)))
                throw EInnerError(Format(u"the file name cannot be listed: %s", {name}));
        QString base = SystemTempFolder();
        if (base.size() > MaxTempFolderLength)
            base.clear();
        if (base.isEmpty())
            throw EInnerError(QStringLiteral("no temporary folder."));
        // Made for this list alone and readable by the user only; removed with
        // its list once the builder has ended.
        auto folder = std::make_shared<QTemporaryDir>(IncludeTrailingPathDelimiter(base) +
                                                      QStringLiteral("MMATemp-XXXXXX"));
        if (!folder->isValid())
            throw EInnerError(QStringLiteral("cannot make a temporary folder."));
        const QString listFile = CombinePath(folder->path(), NextListFileName(Now()));
        if (!SaveWholeFile(listFile, UnicodeToAnsi(FileNames.join(u','))))
            throw EInnerError(Format(u"cannot write %s.", {listFile}));
        return RunBuilder(
            AlbumPath,
            {QStringLiteral("-addPhotoAlbumRoot"), AlbumPath, QStringLiteral("-addPhotoCsv"), listFile},
            std::move(folder));
    });
}
