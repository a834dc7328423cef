/*
 * Sends changed blackboards to a second-generation tablet from a worker thread. Execute clears the
 * results, opens the import folder, lets ExportEntries go through the entries and turns the
 * outcome into a closing report: finished, aborted or failed. ExportEntries passes each changed
 * entry to RegistKokubanData, which writes the picture and then the record into the folder held by
 * FFolder. FSpaceEnough, FUnsentBytes and the counters carry the outcome back to Execute.
 * PadIsImporting stands apart and opens a connection of its own.
 */
#include "kokuban_export/UnitKokubanExporter.h"

#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <QFileInfo>

using KokubanExport::DevicePresent;
using KokubanExport::LogBoardFailure;
using KokubanExport::MamezuFileExists;
using KokubanExport::NextFileStamp;
using KokubanExport::OpenPad2ImportFolder;
using KokubanExport::Pad2SpaceEnough;
using KokubanExport::Pad2SpaceMargin;
using KokubanExport::PartlyFailedMessage;
using KokubanExport::Progress;
using KokubanExport::RaisedMessage;
using KokubanExport::SendBoardFile;
using KokubanExport::SendPicture;
using KokubanExport::Text16;
using KokubanExport::TPad2ImportFolder;

namespace {

namespace Text {
using namespace KokubanExport::Text;
const char16_t* const DataListEmpty = u"DataList is empty.";
const char16_t* const NotConnected = u"device conect error.";
const char16_t* const BoardStep = u"RegistKokubanData(%s)";
} // namespace Text

const QString ClassName = QStringLiteral("TKokubanExporter");

// While the record is written it names the picture as the tablet has it; the
// board keeps the path of the picture on the PC.
class TMamezuNameForRecord {
public:
    TMamezuNameForRecord(TExternalImageData& AMamezu, const QString& ATabletName)
        : FMamezu(AMamezu), FOwnPath(AMamezu.FilePath()), FChanged(!ATabletName.isEmpty()) {
        if (FChanged)
            FMamezu.SetFilePath(ATabletName);
    }
    // Runs even when writing the record throws, so the board does not keep the tablet's name as
    // its path.
    ~TMamezuNameForRecord() {
        if (FChanged)
            FMamezu.SetFilePath(FOwnPath);
    }
    TMamezuNameForRecord(const TMamezuNameForRecord&) = delete;
    TMamezuNameForRecord& operator=(const TMamezuNameForRecord&) = delete;

private:
    TExternalImageData& FMamezu;
    // A copy, because SetFilePath replaces the path it was read from.
    const QString FOwnPath;
    const bool FChanged;
};

} // namespace

TKokubanExporter::TKokubanExporter(QObject* AParent) : TThread(AParent) {}

TKokubanExporter::~TKokubanExporter() {
    // Execute works on the members of this class, so the thread has to end before they are
    // destroyed.
    TerminateAndWait();
}

void TKokubanExporter::Report(TWPDCallbackType AType, int AProgress, int ATotalCount) {
    if (!FCallback)
        return;
    // The lambda refers to the parameters of this call, which relies on Synchronize returning only
    // after it has run.
    Synchronize([&] { FCallback(this, AType, AProgress, ATotalCount); });
}

void TKokubanExporter::Execute() {
    FConnected = false;
    FDeleteCount = FRegistCount = FErrorCount = 0;
    FPreviousStorageSizeError = FStorageSizeError = FCanceled = false;
    FNeedStorageFreeSize = FUnsentBytes = 0;
    FErrorMessage.clear();
    const int count = int(FEntries.size());
    try {
        // Report does nothing without a callback, so in this case only FErrorMessage tells of the
        // failure.
        if (!FCallback)
            throw EKokubanExporterError(Text16(Text::CallbackMissing));
        if (FEntries.empty())
            throw EKokubanExporterError(Text16(Text::DataListEmpty));
        try {
            FFolder = OpenPad2ImportFolder<EKokubanExporterError>(FDevicePnpId);
            FConnected = true;
        } catch (const std::exception&) {
            // Only Connected tells; the wizard then looks for the tablet.
        }
        // No step runs on a storage that is not there.
        if (!FConnected)
            throw EKokubanExporterError(Text16(Text::NotConnected));
        FSpaceEnough = Pad2SpaceEnough(FDevicePnpId);
        // Keeps the state before the first board, as RegistKokubanData sets FSpaceEnough anew for
        // each board.
        FPreviousStorageSizeError = !FSpaceEnough;

        ExportEntries();

        // The wait comes before the test, so a cancel during it still ends the run as aborted.
        Sleep(FFinishDelayMs);
        if (Terminated()) {
            FCanceled = true;
            // Lets go of the storage before reporting, as the other endings do, so the callback
            // does not run while this object still holds it.
            FFolder = {};
            Report(TWPDCallbackType::wctAborted, 0, count);
            return;
        }
        if (!FSpaceEnough) {
            FStorageSizeError = true;
            // Unsent files plus the margin the tablet keeps: 5000000 bytes unsent give 109857600.
            FNeedStorageFreeSize = FUnsentBytes + Pad2SpaceMargin;
            throw EStorageSizeError(Text16(Text::SizeNotEnough));
        }
        // Boards that failed one by one are counted in ErrorCount; the run
        // fails only when none of them reached the tablet.
        if (FErrorCount > 0 && FRegistCount == 0)
            throw EKokubanExporterError(PartlyFailedMessage(FErrorCount, count));
        FFolder = {};
        Report(TWPDCallbackType::wctFinished, 0, count);
    } catch (const std::exception& e) {
        FErrorMessage = RaisedMessage(e);
        FFolder = {};
        Report(TWPDCallbackType::wctFailed, 0, count);
    }
}

void TKokubanExporter::ExportEntries() {
    const int count = int(FEntries.size());
    Report(TWPDCallbackType::wctStarted, 0, count);
    // A cancel takes effect between boards; the entries not reached stay modified.
    for (int i = 0; i < count && !Terminated(); ++i) {
        TKokubanData* entry = FEntries[size_t(i)];
        try {
            if (!entry) {
                // Nothing to send.
            } else if (entry->Delete()) {
                // A new entry has nothing on the tablet to remove.
                ++FDeleteCount;
            } else if (entry->Modified()) {
                TKokubanDataItem& item = *entry->KokubanDataItem();
                item.SetCompanyName(FCompanyName);
                // False means there was no room. The entry then stays modified and is not counted
                // as an error, and the loop goes on, so the sizes of later boards are added to
                // FUnsentBytes too.
                if (RegistKokubanData(item)) {
                    ++FRegistCount;
                    entry->ResetModified();
                }
            }
        } catch (const std::exception& e) {
            ++FErrorCount;
            LogBoardFailure(ClassName, Format(Text::BoardStep, {entry->CreatedKey()}), e);
            // With the tablet still there only this board is lost. Without it the rethrow ends the
            // run in Execute, instead of letting every remaining board fail in turn.
            if (!DevicePresent(FDevicePnpId))
                throw;
        }
        // Entries that were skipped, deleted or failed move the figure as well.
        Report(TWPDCallbackType::wctInterim, Progress(i + 1, count), count);
    }
}

// Returns false only for lack of room; a refused file raises. Picture and record share one stamp,
// so their names differ only in the extension.
bool TKokubanExporter::RegistKokubanData(TKokubanDataItem& AItem) {
    const QString stamp = NextFileStamp();
    FSpaceEnough = Pad2SpaceEnough(FDevicePnpId);
    TWPDStorage& storage = *FFolder.Storage;

    // The picture goes first, so the record never names a picture the tablet lacks.
    const QString picture = AItem.ExternalImageData().FilePath();
    QString pictureName;
    // Without a picture file the record goes alone, and pictureName stays empty, which leaves the
    // board's path as it is.
    if (MamezuFileExists(picture)) {
        if (FSpaceEnough) {
            pictureName = stamp + ExtractFileExt(picture);
            SendPicture<EKokubanExporterError>(storage, FFolder.ReservedFolderId, pictureName, picture);
        } else {
            FUnsentBytes += QFileInfo(picture).size();
        }
    }

    rtl::TMemoryStream record;
    {
        TMamezuNameForRecord name(AItem.ExternalImageData(), pictureName);
        AItem.SaveToStream(record, 0);
    }
    // The record is built even without room, because its size is part of the space the user is
    // told to free.
    if (!FSpaceEnough) {
        FUnsentBytes += record.Size();
        return false;
    }
    SendBoardFile<EKokubanExporterError>(storage, FFolder.ReservedFolderId, stamp + KokubanExportNames::KdExt,
                                         record);
    return true;
}

// A .kd or .json file in the import folder counts as still waiting; pictures and subfolders do
// not. False can also mean that the tablet or its folders could not be opened.
bool TKokubanExporter::PadIsImporting(const QString& ADevicePpId) {
    try {
        const TPad2ImportFolder folder = OpenPad2ImportFolder<EKokubanExporterError>(ADevicePpId);
        for (const auto& object : folder.Storage->ListupObjects(folder.ReservedFolderId)) {
            if (object->IsFolder())
                continue;
            const QString ext = ExtractFileExt(object->OriginalName());
            if (SameText(ext, KokubanExportNames::KdExt) || SameText(ext, KokubanExportNames::JsonExt))
                return true;
        }
        return false;
    } catch (const std::exception&) {
        return false;
    }
}
