#include "album/UnitMMAlbumBuilder.h"

#include "Log/UnitCorvelLogFile.h"
#include "album/UnitOstrabelControl.h"
#include "platform/CodePage.h"
#include "platform/CommandLine.h"
#include "platform/DebugOutput.h"
#include "platform/Processes.h"
#include "platform/SpecialFolders.h"
#include "platform/SysUtils.h"

#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

namespace {

const QString BuilderExeName = QStringLiteral("OstraAlbumBuilder.exe");
const QString BuilderCategory = QStringLiteral("TMMAlbumBuilder");
constexpr qsizetype MaxTempFolderLength = 2048;

struct TListNameState {
    QMutex Lock;
    QString LastTimeText;
    int Counter = 0;
};

TListNameState& ListNameState() {
    static TListNameState state;
    return state;
}

// Runs the builder and waits for its end; its exit code, -1 when it cannot
// be started, crashed or had to be stopped.
int32_t RunBuilder(const QStringList& arguments) {
    const QString builder = TMMAlbumBuilder::BuilderPath();
    const QString program = NativeProgramPath(builder);
    if (program.isEmpty())
        throw TMMAlbumBuilder::EInnerError(Format(u"%s is not installed.", {BuilderExeName}));
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Nothing of ours is handed to the builder.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted())
        return -1;
    TOstrabelWaits& waits = OstrabelWaits();
    if (!process.waitForFinished(waits.AnswerWait(waits.LongestWait())) &&
        process.state() != QProcess::NotRunning) {
        AddLog(BuilderCategory, QStringLiteral("the album builder did not end in time and was stopped."));
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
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
        return RunBuilder(
            {QStringLiteral("-makeAlbumRoot"), BksDirPath, QStringLiteral("-makeAlbumName"), AlbumName});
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
        // Made for this list alone and readable by the user only; removed with its list.
        QTemporaryDir folder(IncludeTrailingPathDelimiter(base) + QStringLiteral("MMATemp-XXXXXX"));
        if (!folder.isValid())
            throw EInnerError(QStringLiteral("cannot make a temporary folder."));
        const QString listFile = CombinePath(folder.path(), NextListFileName(Now()));
        if (!SaveWholeFile(listFile, UnicodeToAnsi(FileNames.join(u','))))
            throw EInnerError(Format(u"cannot write %s.", {listFile}));
        return RunBuilder(
            {QStringLiteral("-addPhotoAlbumRoot"), AlbumPath, QStringLiteral("-addPhotoCsv"), listFile});
    });
}
