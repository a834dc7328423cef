/*
 * Copies a tablet's photos to the PC in two passes on a worker thread. run checks the inputs, then
 * Import builds a TWPDKoujiRoot: Survey settles which photos are taken and the target folder of
 * each before anything is copied, and CopyPhotos walks that tree and reports the photos that yield
 * an item. A data file or photo that fails is logged and the work goes on, while ENotSupportXml is
 * passed up and ends both passes. Errors that reach run become FErrorMessage, which together with
 * the cancel flag decides the closing report.
 */
#include "padlink/UnitWPDFileImporter.h"

#include "Log/UnitCorvelLogFile.h"
#include "WPD/WPDStorage.h"
#include "album/UnitKoujiInfo.h"
#include "album/UnitOrganizeInfo.h"
#include "kokuban/UnitKokubanDataItem.h"
#include "padlink/UnitLocalPhotoFolders.h"
#include "padlink/UnitPad2KoujiData.h"
#include "padlink/UnitPhotoImportRun.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace {

namespace Text {
const char16_t* const ClassName = u"TWPDFileImporter";
const char16_t* const PnpIdEmpty = u"DevicePnpId is empty.";
const char16_t* const RootFolderEmpty = u"RootFolderName is empty.";
const char16_t* const NoCallback = u"Callback is not assigned.";
const char16_t* const CannotCreateFolder = u"can not create Foder: %s";
const char16_t* const FileNotFound = u"file not found: %s";
const char16_t* const PhotoFailed = u"GetImageFile(objectID=%s;  originalName=%s) is failed. (%s)";
const char16_t* const DataFileFailed = u"%s of %s is passed over. (%s raised : %s)";
const char16_t* const PreconditionFailed = u"failed. (%s)";
} // namespace Text

const QString CreatedFile = QStringLiteral("created");
const QString PhotoExt = QStringLiteral(".jpg");
// Stands in for an empty level that has a filled one after it, so the deeper levels keep their
// depth in the PC path.
const QString UnsetLevel = QStringLiteral("(未設定)");
constexpr unsigned FinishPauseMs = 800;
// A level of the PC folder is cut to this many characters.
constexpr qsizetype MaxLevelChars = 127;
// With the kouji name and kind in front, a record gives at most six folder levels.
constexpr int RecordTextLevels = 4;

QString Text16(const char16_t* text) {
    return QString::fromUtf16(text);
}

TProcForTesting<TWPDFileImporter::TSleepProc> SleepForTesting;

void PauseBeforeEnd() {
    // The function is taken into a local first, so the one tested is also the one called even if a
    // test replaces it meanwhile.
    if (const TWPDFileImporter::TSleepProc proc = SleepForTesting.Get())
        proc(FinishPauseMs);
    else
        Sleep(FinishPauseMs);
}

QString WithoutLineBreaks(QString text) {
    return text.remove(u'\r').remove(u'\n');
}

// What a photo folder's blackboard data file says.
struct TFolderKouji {
    // Stays empty when the folder has no data file that could be read; SurveyPhotoFolder then
    // takes none of its photos.
    QString KoujiName;
    QStringList Levels; // the texts of the PC folder's levels, in order
    // Only KoujiOfOrganizeInfo sets this. A record leaves it false, so its folder does not
    // overwrite the kouji's number with 0.
    bool HasReferenceNumber = false;
    int32_t ReferenceNumber = 0;
};

// Takes the name, the kind and the first text fields as levels. Fields of other types are passed
// over without using up a place: for text, number, text the first and third values are taken. An
// empty text does use one up, and SurveyPhotoFolder later drops the level if it gives no folder
// name.
TFolderKouji KoujiOfRecord(const TKokubanDataItem& record) {
    TFolderKouji kouji;
    kouji.KoujiName = TKoujiInfoItem::AdjustKoujiName(Trim(record.KoujiName()));
    kouji.Levels << kouji.KoujiName << record.KoujiKind();
    for (int i = 0, texts = 0; i < record.DataCount() && texts < RecordTextLevels; ++i) {
        const TDataItem2* item = record.GetDataItem(i);
        if (item->FieldType() != TKokubanFieldType::kftText)
            continue;
        kouji.Levels << item->Value();
        ++texts;
    }
    return kouji;
}

TFolderKouji KoujiOfOrganizeInfo(const TOrganizeInfo& organize) {
    TFolderKouji kouji;
    kouji.KoujiName = organize.KoujiName();
    kouji.Levels << kouji.KoujiName;
    const TOrganizeKaisouTexts levels = organize.OrganizeKaisouTexts();
    // Index of the last filled level. Texts "A", "", "B", "" give 2, so the levels after the name
    // are "A", the unset text and "B", and the trailing empty one is dropped. With no filled level
    // it stays -1 and only the kouji name remains.
    int last = -1;
    for (int i = 0; i < int(levels.size()); ++i)
        if (!levels[size_t(i)].isEmpty())
            last = i;
    for (int i = 0; i <= last; ++i)
        kouji.Levels << (levels[size_t(i)].isEmpty() ? UnsetLevel : levels[size_t(i)]);
    kouji.HasReferenceNumber = true;
    kouji.ReferenceNumber = organize.ReferenceNumber();
    return kouji;
}

// Whether the tablet's photo may have changed after the copy on the PC was
// written: its time is not before the second the copy was written in (the
// tablet may keep whole seconds only), or the tablet gave no time.
bool ChangedSinceCopied(TDateTime ATabletModified, const QString& ACopyPath) {
    struct stat st {};
    if (ATabletModified <= 0 || ::stat(QFile::encodeName(ACopyPath).constData(), &st) != 0)
        return true;
    // The milliseconds of the copy's time are left out on purpose. A copy written at 10:00:05.700
    // counts as 10:00:05, so a tablet time of 10:00:05 means changed and 10:00:04 means unchanged.
    // A wrong "changed" costs one more fetch; a wrong "unchanged" would keep an outdated photo.
    return ATabletModified >= UnixMsToLocalDateTime(int64_t(st.st_mtim.tv_sec) * 1000);
}

} // namespace

// --- survey items
// -------------------------------------------------------------------------------------------------

TWPDImageItem::TWPDImageItem(const QString& ID, const QString& Name, int64_t Size, TDateTime Modified)
    : FObjectID(ID), FOriginalName(Name), FSize(Size), FLastModified(Modified) {}

int TWPDKoujiRoot::ImageCount() const {
    int count = 0;
    for (const auto& kouji : Koujis)
        count += kouji->ImageCount();
    return count;
}

// --- TWPDFileImporter
// ---------------------------------------------------------------------------------------------

TWPDFileImporter::TWPDFileImporter(QObject* AParent) : TThread(AParent) {}

TWPDFileImporter::~TWPDFileImporter() {
    // The thread must have ended before the members are destroyed, because run works on them until
    // it returns.
    TerminateAndWait();
}

void TWPDFileImporter::SetKoujiName(const QString& Value) {
    // SurveyPhotoFolder strips the tablet's name in the same way before comparing, so a name that
    // differs only in its line breaks still matches.
    FKoujiName = WithoutLineBreaks(Value);
}

void TWPDFileImporter::SetSleepProcForTesting(TSleepProc Proc) {
    SleepForTesting.Set(std::move(Proc));
}

void TWPDFileImporter::Log(const QString& AText) const {
    AddLog(Text16(Text::ClassName), AText);
}

void TWPDFileImporter::Report(TCallbackType AType, std::unique_ptr<TKoujiInfoItem> AItem,
                              int32_t AReferenceNumber, int32_t AProgress) {
    // The lambda captures locals by reference and moves the item out, which relies on Synchronize
    // returning only after the callback has run. FCallback is called unchecked: run has made sure
    // that it is assigned.
    Synchronize([&] { FCallback(this, AType, std::move(AItem), AReferenceNumber, AProgress); });
}

void TWPDFileImporter::run() {
    const char16_t* missing = FDevicePnpId.isEmpty()      ? Text::PnpIdEmpty
                              : FRootFolderName.isEmpty() ? Text::RootFolderEmpty
                              : !FCallback                ? Text::NoCallback
                                                          : nullptr;
    // A missing input is only logged. No callback is made at all, not even a failed one, so the
    // receiver sees neither a start nor an end.
    if (missing) {
        Log(Format(Text::PreconditionFailed, {Text16(missing)}));
        return;
    }
    PhotoImportRun::LogStarted(Text16(Text::ClassName));
    try {
        // Inside the try block, so that an error in finding the folder also ends in a closing
        // report.
        FSaveFolder = GetPhotoImportFolder();
        Report(TCallbackType::wfiStarted, nullptr, 0, 0);
        Import();
    } catch (const std::exception& e) {
        FErrorMessage = ExceptionRaisedText(e);
    }
    using enum PhotoImportRun::TRunEnd;
    // Every run that passed the input check comes through here and sends one closing report, with
    // progress 100 even when it failed or was cancelled.
    switch (PhotoImportRun::LogEnd(Text16(Text::ClassName), FErrorMessage, Canceled())) {
    case reFailed:
        return Report(TCallbackType::wfiFailed, nullptr, 0, 100);
    case reAborted:
        return Report(TCallbackType::wfiAborted, nullptr, 0, 100);
    case reFinished:
        return Report(TCallbackType::wfiFinished, nullptr, 0, 100);
    }
}

void TWPDFileImporter::Import() {
    TWPDStorage storage(FDevicePnpId);
    PhotoImportRun::Connect<EWPDFileImporter>(storage);
    TWPDKoujiRoot root;
    root.ObjectID = Pad2KoujiData::FindCameraFolder<EWPDFileImporter>(storage, FRootFolderName);
    root.OriginalName = FRootFolderName;

    Survey(storage, root);
    CopyPhotos(storage, root);
    PauseBeforeEnd();
    // Set only after all photos were tried, so single failures do not stop the others. A cancelled
    // run gets no such message, as its missing photos are expected.
    if (FFailedPhotoCount > 0 && !Canceled())
        FErrorMessage = PhotoImportRun::PhotosMissingMessage(FFailedPhotoCount);
}

void TWPDFileImporter::Survey(TWPDStorage& AStorage, TWPDKoujiRoot& ARoot) {
    Report(TCallbackType::wfiInfo, nullptr, 0, 0);
    // Starts at the value just reported, so that a first step which rounds to 0 is not sent again.
    int32_t lastProgress = 0;
    TWPDObjectArray koujiFolders;
    for (auto& object : AStorage.ListupObjects(ARoot.ObjectID))
        if (object->IsFolder() && !object->OriginalName().startsWith(u'.'))
            koujiFolders.push_back(std::move(object));
    const int n = int(koujiFolders.size());
    for (int i = 0; i < n && !Canceled(); ++i) {
        auto kouji = std::make_unique<TWPDKoujiItem>();
        kouji->ObjectID = koujiFolders[size_t(i)]->ObjectId();
        kouji->OriginalName = koujiFolders[size_t(i)]->OriginalName();
        const TWPDObjectArray children = AStorage.ListupObjects(kouji->ObjectID);
        const int m = int(children.size());
        // Counts from 1 so that the last child completes the folder's share. For an empty kouji
        // folder the body never runs, which also keeps the division by m away from zero.
        for (int j = 1; j <= m && !Canceled(); ++j) {
            const TWPDObject& child = *children[size_t(j - 1)];
            if (child.IsFolder())
                SurveyPhotoFolder(AStorage, *kouji, child);
            else if (!child.IsImageFile() && SameText(child.OriginalName(), CreatedFile))
                kouji->Created = true;
            // Each kouji folder has an equal share of the 100 percent, divided among its children.
            // In the second of 4 folders, child 2 of 5 gives 25 + 25 * 2 / 5 = 35.
            const double share = double(i) * 100.0 / n + (100.0 / n) * j / m;
            const auto progress = int32_t(std::floor(share + 0.5));
            if (progress != lastProgress) {
                lastProgress = progress;
                Report(TCallbackType::wfiInfo, nullptr, 0, progress);
            }
        }
        // A kouji is kept even without photos, or with only part of them after a cancel;
        // CopyPhotos checks for the cancel before its first photo.
        ARoot.Koujis.push_back(std::move(kouji));
    }
}

// Reads the folder's data file to learn the kouji, builds the target path from its levels and adds
// the photos to AKouji if the kouji is wanted. All photos of one folder therefore share one target
// path.
void TWPDFileImporter::SurveyPhotoFolder(TWPDStorage& AStorage, TWPDKoujiItem& AKouji,
                                         const TWPDObject& AFolder) {
    const TWPDObjectArray children = AStorage.ListupObjects(AFolder.ObjectId());
    TFolderKouji kouji;
    for (const auto& child : children) {
        const auto kind = Pad2KoujiData::DataFileKindOf(child->OriginalName());
        if (child->IsFolder() || kind == Pad2KoujiData::TDataFileKind::dfkNone)
            continue;
        try {
            const QByteArray bytes =
                Pad2KoujiData::ReadTabletFile(AStorage, child->ObjectId(), child->OriginalName());
            if (kind == Pad2KoujiData::TDataFileKind::dfkRecord) {
                kouji = KoujiOfRecord(*Pad2KoujiData::ReadRecord(bytes));
            } else if (const auto organize = Pad2KoujiData::ReadOrganizeInfo(bytes)) {
                kouji = KoujiOfOrganizeInfo(*organize);
            }
        } catch (const TOrganizeInfo::ENotSupportXml&) {
            FNotSupportInfoExists = true;
            // Passed on rather than logged, so the survey ends here and no photo of any folder is
            // copied.
            throw;
        } catch (const std::exception& e) {
            // This folder's photos stay on the tablet; the other folders are imported.
            Log(Format(Text::DataFileFailed, {child->OriginalName(), AFolder.OriginalName(),
                                              ExceptionClassName(e), ExceptionMessage(e)}));
        }
        // The first data file decides for the whole folder, even when it could not be read; a
        // second one is not tried.
        break;
    }
    QString saveDir = FSaveFolder;
    for (const QString& level : kouji.Levels)
        if (const QString name = LocalFolderNameOf(level, MaxLevelChars); !name.isEmpty())
            saveDir = CombinePath(saveDir, name);
    // Done before the name filter, so a folder whose photos are not taken can still set the
    // number. With several numbered folders the last one surveyed counts for all photos of the
    // kouji, because copying starts after the survey.
    if (kouji.HasReferenceNumber)
        AKouji.ReferenceNumber = kouji.ReferenceNumber;
    const QString koujiName = WithoutLineBreaks(kouji.KoujiName);
    if (koujiName.isEmpty() || (!FKoujiName.isEmpty() && FKoujiName != koujiName))
        return;
    for (const auto& child : children) {
        if (!child->IsImageFile() || !SameText(ExtractFileExt(child->OriginalName()), PhotoExt))
            continue;
        auto image = std::make_unique<TWPDImageItem>(child->ObjectId(), child->OriginalName(), child->Size(),
                                                     child->Date());
        image->SetSaveDirPath(saveDir);
        AKouji.Images.push_back(std::move(image));
    }
}

void TWPDFileImporter::CopyPhotos(TWPDStorage& AStorage, TWPDKoujiRoot& ARoot) {
    TLocalPhotoFolders folders(FSaveFolder);
    folders.RemoveLeftovers();
    const int64_t total = ARoot.ImageCount();
    int64_t k = 0;
    for (const auto& kouji : ARoot.Koujis) {
        for (const auto& image : kouji->Images) {
            if (Canceled())
                return;
            ++k;
            // Progress starts again from the beginning for this pass and is cut to a whole number:
            // three photos give 33, 66 and 100. The total cannot be zero here, since the loop has
            // a photo in hand. Failed photos count as well.
            CopyPhoto(AStorage, *kouji, *image, folders, int32_t(k * 100 / total));
        }
    }
}

QString TWPDFileImporter::KeptCopy(TWPDStorage& AStorage, const TWPDImageItem& AImage,
                                   TLocalPhotoFolders& AFolders, const QString& AFolder, const QString& AName) {
    // The checks run from cheap to costly: size and time need only the PC, and the tablet is read
    // just for a photo that passes both.
    const QString path = AFolders.FileOfSize(AFolder, AName, AImage.Size());
    if (path.isEmpty() || ChangedSinceCopied(AImage.LastModified(), path))
        return {};
    QByteArray head;
    // A photo shorter than HeadSize is read whole, so for it the comparison covers the full
    // content.
    const int64_t headSize = std::min(AImage.Size(), TFetchedPhotoFile::HeadSize);
    if (!AStorage.GetFileHead(AImage.ObjectID(), headSize, head) || head.size() != headSize)
        return {};
    return TLocalPhotoFolders::BeginsWith(path, head) ? path : QString();
}

void TWPDFileImporter::CopyPhoto(TWPDStorage& AStorage, const TWPDKoujiItem& AKouji,
                                 const TWPDImageItem& AImage, TLocalPhotoFolders& AFolders,
                                 int32_t AProgress) {
    // Tells a photo that never reached the PC from one that did but whose information could not be
    // read. Only the first kind counts as failed.
    bool placed = false;
    try {
        const QString folder = AImage.SaveDirPath();
        // The tablet's name, made a plain file name, so the photo stays in its folder.
        const QString name = TWPDStorage::PlainFileName(AImage.OriginalName());
        if (!AFolders.ForceFolder(folder))
            throw EWPDFileImporter(Format(Text::CannotCreateFolder, {folder}));
        QString path = KeptCopy(AStorage, AImage, AFolders, folder, name);
        if (path.isEmpty()) {
            TFetchedPhotoFile fetched;
            // The size must equal the one from the survey, so a transfer that broke off is not
            // placed under the photo's name.
            if (!AFolders.Fetch(AStorage, AImage.ObjectID(), fetched) || fetched.Size() != AImage.Size())
                throw EWPDFileImporter(Format(Text::FileNotFound, {CombinePath(folder, name)}));
            const QString ext = ExtractFileExt(name);
            // Base and extension are passed apart: "a.b.jpg" gives "a.b" and ".jpg". The path that
            // Place returns is used from here on, not one built from the name.
            path = AFolders.Place(fetched, folder, name.left(name.size() - ext.size()), ext).Path;
        }
        placed = true;

        std::unique_ptr<TKoujiInfoItem> item;
        int64_t size = 0;
        {
            // The inner block closes the file before the item is reported, so the receiver does
            // not meet this handle's share lock.
            rtl::TFileStream file(path, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
            size = file.Size();
            item = Pad2KoujiData::CreateKoujiInfoItem(file);
        }
        // A photo without information stays on the PC but is not reported and is no failure.
        if (!item)
            return;
        item->SetDate(AImage.LastModified());
        item->SetPath(path);
        item->SetSize(int32_t(size));
        Report(TCallbackType::wfiImage, std::move(item), AKouji.ReferenceNumber, AProgress);
    } catch (const TOrganizeInfo::ENotSupportXml&) {
        FNotSupportInfoExists = true;
        throw;
    } catch (const std::exception& e) {
        if (!placed)
            ++FFailedPhotoCount;
        Log(Format(Text::PhotoFailed, {AImage.ObjectID(), AImage.OriginalName(), ExceptionMessage(e)}));
    }
}
