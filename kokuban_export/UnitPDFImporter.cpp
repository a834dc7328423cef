/*
 * Copies the selected drawings one after another on a worker thread. PlanSavePaths has to run
 * first, because a drawing without a path inside the save folder ends the run with an exception.
 * Execute checks its settings, connects, gathers the drawings with the same tree walk the planning
 * uses, and hands each to ImportItem, which writes through a size-limited stream into a part file
 * and renames it when whole. An incomplete copy is only counted and the run goes on, while an
 * exception ends it and becomes the failed report in run().
 */
#include "kokuban_export/UnitPDFImporter.h"

#include "WPD/WPDStorage.h"
#include "kokuban_export/UnitKokubanExportUtils.h"
#include "kokuban_export/UnitPlannedNames.h"
#include "padlink/UnitPadStorage.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cmath>
#include <filesystem>

namespace {

namespace Text {
const QString NoImportFolder = QStringLiteral("FImportFolder is not assigned.");
const QString NoSaveFolder = QStringLiteral("FSaveFolder is not assigned.");
const QString NoFiles = QStringLiteral("no import files.");
const char16_t* const NoDirectory = u"can not create directory.(%s)";
const char16_t* const Outside = u"save path is not in the save folder.(%s)";
const char16_t* const CannotCreate = u"can not create file.(%s : %s)";
} // namespace Text

// The file being written, taking at most Limit bytes: a tablet object longer
// than it claimed ends the copy instead of filling the disk.
class TLimitedFileStream : public TStream {
public:
    TLimitedFileStream(QFileDevice& AFile, int64_t ALimit) : FFile(AFile), FLimit(ALimit) {}

    int64_t Read(void*, int64_t) override { return 0; }
    // A block that does not fit is refused whole, not cut: with a limit of 10 and the position at
    // 8, 2 bytes are written and 3 give 0. Subtracting the position from the limit avoids the
    // overflow that adding count to the position could cause.
    int64_t Write(const void* buffer, int64_t count) override {
        if (count < 0 || count > FLimit - FFile.pos())
            return 0;
        return FFile.write(static_cast<const char*>(buffer), count);
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        int64_t target = offset;
        if (origin == TSeekOrigin::soCurrent)
            target += FFile.pos();
        else if (origin == TSeekOrigin::soEnd)
            target += FFile.size();
        if (target >= 0)
            FFile.seek(target);
        return FFile.pos();
    }
    void SetSize(int64_t newSize) override { FFile.resize(newSize); }
    int64_t GetSize() override { return FFile.size(); }

private:
    QFileDevice& FFile;
    int64_t FLimit;
};

// Works on the text alone: "." and ".." are resolved but links are not followed, which is why
// LiesInFolder also compares canonical paths.
QString CleanAbsolute(const QString& APath) {
    return QDir::cleanPath(QFileInfo(APath).absoluteFilePath());
}

// Attempts at a free name for the file written beside the target.
constexpr int PartNameAttempts = 100;

// The file a drawing is written into before it takes the target's name: a
// new file beside the target, never one that was there (nor a link).
class TPartFile {
public:
    explicit TPartFile(const QString& ATarget) {
        for (int i = 0; i < PartNameAttempts; ++i) {
            FFile.setFileName(ATarget +
                              QStringLiteral(".%1.part")
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
            if (FFile.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                FCreated = true;
                return;
            }
            // Another random name helps only when this one was taken; for other failures, such as
            // a missing folder, the loop ends with the file not open.
            if (FFile.error() != QFileDevice::OpenError || !FFile.exists())
                break;
        }
    }
    ~TPartFile() {
        // FCreated guards a file that merely had the name tried last; FCommitted guards the
        // finished drawing.
        if (FCreated && !FCommitted)
            FFile.remove();
    }
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;

    bool IsOpen() const { return FFile.isOpen(); }
    QFile& File() { return FFile; }

    // Gives the file the target's name. rename() replaces whatever has that
    // name itself, so a link there is replaced, never followed.
    bool Commit(const QString& ATarget) {
        // A regular file about to be replaced passes its permissions on to the new one.
        const QFileInfo existing(ATarget);
        if (existing.exists() && !existing.isSymLink())
            FFile.setPermissions(existing.permissions());
        // Closing writes out what is still buffered, so the error is looked at only afterwards; a
        // full disk may show up here first.
        FFile.close();
        if (FFile.error() != QFileDevice::NoError)
            return false;
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(FFile.fileName()).toStdString(),
                                QFile::encodeName(ATarget).toStdString(), error);
        FCommitted = !error;
        return FCommitted;
    }

private:
    QFile FFile;
    bool FCreated = false;
    bool FCommitted = false;
};

} // namespace

TPDFImporter::TPDFImporter(const QString& ADevicePnpId, TPDFFolder* AImportFolder, TCallback ACallback,
                           QObject* AParent)
    : TThread(AParent), FDevicePnpId(ADevicePnpId), FImportFolder(AImportFolder), FCallback(std::move(ACallback)) {}

TPDFImporter::~TPDFImporter() {
    TerminateAndWait();
}

std::unique_ptr<TPDFImporter> TPDFImporter::Creaet(const QString& ADevicePnpId, TPDFFolder* AImportFolder,
                                                   TCallback ACallback) {
    return std::make_unique<TPDFImporter>(ADevicePnpId, AImportFolder, std::move(ACallback));
}

// Names are compared only with each other, not with the disk, so a file already there under a
// planned name is replaced by the import.
int TPDFImporter::PlanSavePaths(const TPDFFolder& AImportFolder, const QString& ASaveFolder) {
    std::vector<TPDFImportItem*> items;
    AImportFolder.AppendSelectedItems(items, true);
    TPlannedNames planned;
    const QString folder = IncludeTrailingPathDelimiter(ASaveFolder);
    for (TPDFImportItem* item : items)
        item->SetSavePath(planned.Take(folder, item->SaveFileName()));
    return int(items.size());
}

bool TPDFImporter::LiesInFolder(const QString& APath, const QString& AFolder) {
    if (APath.isEmpty() || AFolder.isEmpty())
        return false;
    const QString folder = CleanAbsolute(AFolder);
    const QString path = CleanAbsolute(APath);
    // The closing slash keeps a sibling out: "/out" alone would also match "/outer/a.pdf". The
    // size test matters for the root folder, where the path "/" equals the prefix.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    if (!path.startsWith(prefix) || path.size() == prefix.size())
        return false;
    // The deepest folder of the path that exists, with its links followed,
    // must still be the chosen folder or below it.
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath() is empty for a folder that does not exist, so the save folder has to be
    // there beforehand.
    if (realFolder.isEmpty())
        return false;
    QString existing = ExtractFileDir(path);
    // For "/out/a/b.pdf" with "a" missing, the climb goes from "/out/a" to "/out" and stops there.
    // If "a" is a link to a folder elsewhere, it exists, and its canonical path fails the
    // comparison below.
    while (!QFileInfo::exists(existing) && existing.size() > folder.size())
        existing = ExtractFileDir(existing);
    const QString realExisting = QFileInfo(existing).canonicalFilePath();
    return realExisting == realFolder || realExisting.startsWith(IncludeTrailingPathDelimiter(realFolder));
}

void TPDFImporter::Report(TPDFImportCallbackType AType, int AProgress) {
    if (!FCallback)
        return;
    Synchronize(
        [&] { FCallback(this, AType, AProgress); },
        LastUnlessOneOf(AType, {TPDFImportCallbackType::ctStarted, TPDFImportCallbackType::ctInterim}));
}

void TPDFImporter::run() {
    try {
        Execute();
    } catch (const std::exception& e) {
        KokubanExport::OutputThreadFailure(QStringLiteral("TPDFImporter"), e);
        Report(TPDFImportCallbackType::ctFailed, 0);
    }
}

void TPDFImporter::Execute() {
    Report(TPDFImportCallbackType::ctStarted, 0);
    FSavedCount = 0;
    FErrorCount = 0;
    if (FDevicePnpId.isEmpty())
        throw EInnerError(KokubanExport::Text16(KokubanExport::Text::ImportPnpIdEmpty));
    if (!FImportFolder)
        throw EInnerError(Text::NoImportFolder);
    if (FSaveFolder.isEmpty())
        throw EInnerError(Text::NoSaveFolder);
    const std::unique_ptr<TWPDStorage> storage = PadStorage::Connect<EInnerError>(FDevicePnpId);

    std::vector<TPDFImportItem*> items;
    FImportFolder->AppendSelectedItems(items, true);
    if (items.empty())
        throw EInnerError(Text::NoFiles);

    const int count = int(items.size());
    for (int i = 0; i < count; ++i) {
        // Reported before the copy, so 100 appears while the last drawing is still to come: three
        // drawings give 33, 67 and 100.
        Report(TPDFImportCallbackType::ctInterim, int(std::trunc(double(i + 1) / count * 100 + 0.5)));
        // The loop looks for a stop request after the report, since the callback may have made it,
        // and not again until the next drawing.
        if (Terminated())
            break;
        if (ImportItem(*storage, *items[size_t(i)]))
            ++FSavedCount;
        else
            ++FErrorCount;
    }
    // Completed means the loop reached its end, not that each copy came whole; ErrorCount tells
    // that.
    Report(Terminated() ? TPDFImportCallbackType::ctAborted : TPDFImportCallbackType::ctCompleted, 0);
}

bool TPDFImporter::ImportItem(TWPDStorage& AStorage, const TPDFImportItem& AItem) {
    const QString path = AItem.SavePath();
    if (!LiesInFolder(path, FSaveFolder))
        throw EInnerError(Format(Text::Outside, {path}));
    const QString folder = ExtractFileDir(path);
    // The first check keeps folders from being made outside the save folder; the second looks at
    // the path again now that its folders exist.
    if (!ForceDirectories(folder) || !LiesInFolder(path, FSaveFolder))
        throw EInnerError(Format(Text::NoDirectory, {folder}));

    // Written beside the target and renamed over it, never into it.
    TPartFile part(path);
    if (!part.IsOpen())
        throw EInnerError(Format(Text::CannotCreate, {path, part.File().errorString()}));
    TLimitedFileStream stream(part.File(), AItem.FileSize());
    AStorage.GetFile(AItem.ObjectId(), stream);
    // The stream refuses data beyond the claimed size and this comparison catches a short copy.
    // Commit stands last so that it runs only for a whole file; on false or an exception the
    // destructor of part removes the temporary file.
    return part.File().size() == AItem.FileSize() && part.File().error() == QFileDevice::NoError &&
           part.Commit(path);
}
