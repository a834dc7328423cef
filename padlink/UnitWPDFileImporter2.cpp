/*
 * Imports the photos of one kouji, found on the tablet by its id, on a worker thread. Import
 * checks the inputs, walks down to the photo folder, brings the cache up to date and passes each
 * photo to HandlePhoto, whose outcome decides whether an item goes out with the interim report.
 * The cache's Unnecessary and Copied flags spare photos from being fetched. A photo that fails is
 * counted and the import goes on, while too little disk space ends it by exception; run turns
 * either into FErrorMessage and the closing report.
 */
#include "padlink/UnitWPDFileImporter2.h"

#include "Log/UnitCorvelLogFile.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "album/UnitKoujiInfo.h"
#include "foundation/UnitAppConfig.h"
#include "padlink/UnitLocalPhotoFolders.h"
#include "padlink/UnitPad3Cache.h"
#include "padlink/UnitPad3Utils.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitPadStorage.h"
#include "padlink/UnitPhotoFetcher.h"
#include "padlink/UnitPhotoImportRun.h"
#include "platform/SysUtils.h"

#include <cmath>
#include <optional>

namespace {

namespace Text {
const char16_t* const ClassName = u"TWPDFileImporter2";
const char16_t* const PnpIdEmpty = u"DevicePnpId is empty.";
const char16_t* const KoujiIdEmpty = u"KoujiId is empty.";
const char16_t* const KoujiNameEmpty = u"KoujiName is empty.";
const char16_t* const NoPhotoFolder = u"Kouji Photo Folder is not exists.";
const char16_t* const CreateLocalFailed = u"create local kouji photo folder failed.";
const char16_t* const NotEnoughDisk = u"not enough disk size.";
const char16_t* const NotEnoughDiskMessage = u"ディスクの空き容量が不足しています。";
const char16_t* const Unnecessary = u" : unnecessary file.";
const char16_t* const AlreadyCopied = u" : already copied.";
const char16_t* const Copied = u" : file copied.";
const char16_t* const NotSupported = u" : not supported file.";
const char16_t* const CopyFailed = u" : file copy failed.";
} // namespace Text

// Room left beyond the photo on the PC's drive.
constexpr uint64_t DiskReserve = 104857600;

QString Text16(const char16_t* text) {
    return QString::fromUtf16(text);
}

TProcForTesting<TWPDFileImporter2::TFreeSpaceProc> FreeSpaceForTesting;

bool QueryFreeSpace(const QString& path, uint64_t& freeBytes) {
    // The test function replaces the query completely, including its success or failure result.
    if (const TWPDFileImporter2::TFreeSpaceProc proc = FreeSpaceForTesting.Get())
        return proc(path, freeBytes);
    uint64_t total = 0, totalFree = 0;
    return LongPathGetDiskFreeSpaceEx(path, freeBytes, total, totalFree);
}

// ((f - 1) + i / n) / F x 100 in single precision, rounded half up.
int32_t Progress(int folder, int folderCount, int photo, int photoCount) {
    // The caller counts folders and photos from 1 and calls this from inside the photo loop, so
    // neither count is zero. Folder 2 of 4 with photo 1 of 2 gives (1 + 0.5) / 4 * 100 = 37.5,
    // reported as 38.
    const float share = (float(folder - 1) + float(photo) / float(photoCount)) / float(folderCount) * 100.0f;
    return int32_t(std::floor(share + 0.5f));
}

// Lets a lookup be nested in the next one: an empty id throws here and is never used as the parent
// of a further search.
QString RequireFolder(const QString& folderId) {
    if (folderId.isEmpty())
        throw TWPDFileImporter2::EinnerError(Text16(Text::NoPhotoFolder));
    return folderId;
}

// Whether the PC's drive has room for a photo of that size and 100 MiB more.
bool EnoughSpaceFor(int64_t size, const QString& localRoot) {
    uint64_t freeBytes = 0;
    // A failed query counts as no room. A negative size is raised to 0 first, since as an unsigned
    // number it would be huge. A photo of 5,000,000 bytes needs more than 109,857,600 free bytes.
    return QueryFreeSpace(localRoot, freeBytes) &&
           freeBytes > uint64_t(std::max<int64_t>(size, 0)) + DiskReserve;
}

// The photos of a folder the import will fetch, in order.
std::vector<TPhotoFetcher::TPlanned> ToFetch(const std::vector<TPad3ImageCache*>& images) {
    std::vector<TPhotoFetcher::TPlanned> planned;
    for (const TPad3ImageCache* image : images)
        if (!image->Unnecessary() && !image->Copied())
            planned.push_back({image->ObjectID(), image->OriginalSize()});
    return planned;
}

} // namespace

TWPDFileImporter2::TWPDFileImporter2(QObject* AParent) : TThread(AParent) {}

TWPDFileImporter2::~TWPDFileImporter2() {
    // Waits here, while the members that run uses still exist.
    TerminateAndWait();
}

void TWPDFileImporter2::SetFreeSpaceProcForTesting(TFreeSpaceProc Proc) {
    FreeSpaceForTesting.Set(std::move(Proc));
}

void TWPDFileImporter2::Log(const QString& AText) const {
    AddLog(Text16(Text::ClassName), AText);
}

void TWPDFileImporter2::Report(TWPDCallbackType AType, std::unique_ptr<TKoujiInfoItem> AItem,
                               int32_t AProgress) {
    // Without a callback the import still runs in full; its result can then be read from the
    // object.
    if (!FCallback)
        return;
    Synchronize([&] { FCallback(this, AType, std::move(AItem), AProgress); },
                LastUnlessOneOf(AType, {TWPDCallbackType::wctStarted, TWPDCallbackType::wctInterim}));
}

void TWPDFileImporter2::run() {
    PhotoImportRun::LogStarted(Text16(Text::ClassName));
    // Sent before the inputs are checked in Import, so a missing input gives a start report
    // followed by a failed one.
    Report(TWPDCallbackType::wctStarted, nullptr, 0);
    try {
        Import();
    } catch (const EDiskSizeError&) {
        // Kept apart from other errors so the caller can tell a full disk by the flag, and the
        // user gets a plain message instead of the exception's text.
        FNotEnoughDiskSize = true;
        FErrorMessage = Text16(Text::NotEnoughDiskMessage);
    } catch (const std::exception& e) {
        FErrorMessage = ExceptionRaisedText(e);
    }
    using enum PhotoImportRun::TRunEnd;
    switch (PhotoImportRun::LogEnd(Text16(Text::ClassName), FErrorMessage, Canceled())) {
    case reFailed:
        return Report(TWPDCallbackType::wctFailed, nullptr, 100);
    case reAborted:
        return Report(TWPDCallbackType::wctAborted, nullptr, 100);
    case reFinished:
        return Report(TWPDCallbackType::wctFinished, nullptr, 100);
    }
}

void TWPDFileImporter2::Import() {
    if (FDevicePnpId.isEmpty())
        throw EinnerError(Text16(Text::PnpIdEmpty));
    if (FKoujiId == 0)
        throw EinnerError(Text16(Text::KoujiIdEmpty));
    if (FKoujiName.isEmpty())
        throw EinnerError(Text16(Text::KoujiNameEmpty));

    TWPDStorage storage(FDevicePnpId);
    PhotoImportRun::Connect<EinnerError>(storage);
    // Each level is looked up below the one before, and the kouji's own folder is found by
    // FKoujiId; the name is used only for the PC folder and the cache.
    const QString tarvisol = RequireFolder(storage.FindRootFolderId(Pad3Layout::TarvisolFolder));
    const QString koujis = RequireFolder(storage.FindSubFolderId(tarvisol, Pad3Layout::KoujiFolder));
    const QString kouji =
        RequireFolder(storage.FindSubFolderId(koujis, TPad3Utils::KoujiFolderName(FKoujiId)));
    const QString photoRoot = RequireFolder(storage.FindSubFolderId(kouji, Pad3Layout::PicFolder));

    QString localRoot = GetPhotoImportFolder();
    // If the name gives no usable folder name, the photos go straight into the import folder.
    if (const QString name = LocalFolderNameOf(FKoujiName); !name.isEmpty())
        localRoot = CombinePath(localRoot, name);
    if (!LongPathForceDirectories(localRoot))
        throw EinnerError(Text16(Text::CreateLocalFailed));
    TLocalPhotoFolders folders(localRoot);
    folders.RemoveLeftovers();
    TPhotoFetcher fetcher(storage, localRoot, [&](int64_t size) { return EnoughSpaceFor(size, localRoot); });
    // CopyToLocal is handed folders and not the fetcher, so the fetcher has to be attached to
    // folders before the first photo.
    folders.SetFetchSource(&fetcher);

    const QString cacheFolder = GetCacheFolder();
    TPad3Cache cache(storage.DeviceSerial());
    cache.LoadDataOrSetAside(cacheFolder);
    // Comes after loading and before FindKouji, so the kouji is looked up in a list already
    // updated from the tablet.
    cache.UpdateKoujis(storage);
    TPad3KoujiCache* koujiCache = cache.FindKouji(FKoujiName, FReferenceNumber, true);
    const std::vector<TPad3FolderCache*> photoFolders = koujiCache->SearchSubFolders(storage, photoRoot);

    const int folderCount = int(photoFolders.size());
    for (int f = 1; f <= folderCount && !Canceled(); ++f) {
        const std::vector<TPad3ImageCache*> images = photoFolders[size_t(f - 1)]->SearchImages(storage);
        // The plan is made anew for each folder, before its first photo asks the fetcher about
        // room.
        fetcher.Plan(ToFetch(images));
        const int count = int(images.size());
        for (int i = 1; i <= count && !Canceled(); ++i) {
            TPad3ImageCache& image = *images[size_t(i - 1)];
            const TOutcome outcome = HandlePhoto(storage, image, localRoot, folders, fetcher);
            std::unique_ptr<TKoujiInfoItem> item;
            // A photo copied in an earlier run is handed over again, so the receiver gets its item
            // without a new copy.
            if (outcome == TOutcome::poCopied || outcome == TOutcome::poAlreadyCopied)
                item = image.GetKoujiInfoItem();
            // Sent for every photo whatever its outcome, with a null item where there is nothing
            // to hand over, so progress moves on past failures too.
            Report(TWPDCallbackType::wctInterim, std::move(item), Progress(f, folderCount, i, count));
            if (image.NotSupportPhotoInfoVersion()) {
                FNotSupportInfoExists = true;
                // Leaves only this folder's photos; the next folder is still tried. The report
                // above has already gone out for this photo.
                break;
            }
        }
    }
    // Also reached after a cancel, so the photos copied until then are remembered. An exception
    // skips it.
    cache.SaveData(cacheFolder);
    if (FFailedPhotoCount > 0 && !Canceled())
        FErrorMessage = PhotoImportRun::PhotosMissingMessage(FFailedPhotoCount);
}

TWPDFileImporter2::TOutcome TWPDFileImporter2::HandlePhoto(TWPDStorage& AStorage, TPad3ImageCache& AImage,
                                                           const QString& ALocalRoot,
                                                           TLocalPhotoFolders& AFolders,
                                                           TPhotoFetcher& AFetcher) {
    const QString name = AImage.OriginalFileName();
    if (AImage.Unnecessary()) {
        Log(name + Text16(Text::Unnecessary));
        return TOutcome::poUnnecessary;
    }
    if (AImage.Copied()) {
        Log(name + Text16(Text::AlreadyCopied));
        return TOutcome::poAlreadyCopied;
    }
    // The fetcher's answer is used if it has one for this photo; otherwise the drive is asked now.
    const std::optional<bool> room = AFetcher.RoomFor(AImage.ObjectID());
    if (!(room ? *room : EnoughSpaceFor(AImage.OriginalSize(), ALocalRoot)))
        throw EDiskSizeError(Text16(Text::NotEnoughDisk));
    bool copied = false;
    try {
        copied = AImage.CopyToLocal(AStorage, ALocalRoot, &AFolders);
    } catch (const std::exception&) {
    }
    if (copied) {
        Log(name + Text16(Text::Copied));
        return TOutcome::poCopied;
    }
    if (AImage.NotSupportPhotoInfoVersion()) {
        Log(name + Text16(Text::NotSupported));
        return TOutcome::poNotSupported;
    }
    // The flag was false before the copy was tried, so the attempt itself has set it. Such a photo
    // is left out, not counted as failed.
    if (AImage.Unnecessary()) {
        Log(name + Text16(Text::Unnecessary));
        return TOutcome::poUnnecessary;
    }
    Log(name + Text16(Text::CopyFailed));
    // Only this last case makes the finished run end with the missing photos message.
    ++FFailedPhotoCount;
    return TOutcome::poFailed;
}
