/*
 * Downloads the chosen templates one after another and installs them on the tablet through
 * TWPDStorage. run reports the start, lets Execute work and turns its result or exception into a
 * final report. Execute finds the template root on the tablet; then, one template at a time,
 * Prepare fills the work folder and returns the file list that Install sends. Ids of installed
 * templates collect in FInstalledIds, which UpdateTmplsInfoXml reads after the loop to make their
 * entries visible. Trouble travels upwards as an exception, and an empty object id means that
 * nothing was found or created.
 */
#include "padlink/UnitTmplDownloader.h"

#include "foundation/UnitAppConfig.h"
#include "foundation/UnitWinInetUtils.h"
#include "kokuban/UnitKokubanTmpl.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitPadStorage.h"
#include "padlink/UnitUpdateDownload.h"

#include "Log/UnitCorvelLogFile.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "WPD/WPDStorage.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"
#include "platform/Variants.h"

#include <algorithm>

namespace {

const QString ClassName = QStringLiteral("TTmplDownloader");

namespace Text {
const char16_t* const RunFailed = u"%s failed. (%s raised : %s)";
const char16_t* const TmplsInfoFailed = u"UpdateTmplsInfoXml failed. (%s raised : %s)";
const char16_t* const TarvisolMissing = u"\"tarvisol\" folder is not found.";
const char16_t* const DcimMissing = u"DCIM folder is not found.";
const char16_t* const NotInDcim = u"%s is not found in DCIM";
const char16_t* const TmplRootMissing = u"\".kokubantmpl\" folder is not found.";
const char16_t* const WorkFolderFailed = u"can not create work directory.";
const char16_t* const TemplateFailed = u"download template failed.(%d)";
const char16_t* const FrontFailed = u"download front image failed. (%d : %s)";
const char16_t* const BackFailed = u"download back image failed. (%d : %s)";
const char16_t* const ThumbnailFailed = u"download thumbsnail failed.(%d)";
const char16_t* const RevisionFailed = u"can not write revision.(%d)";
const char16_t* const CreateFolderFailed = u"create tmpl folder failed. (%s)";
const char16_t* const DeleteFailed = u"delete exists file failed.(%s)";
const char16_t* const SendFailed = u"send file failed.(%d - %s)";
const char16_t* const ReplaceFailed = u"send %s failed.";
const char16_t* const Visible = u"visible";
const char16_t* const Id = u"id";
const char16_t* const True = u"true";
} // namespace Text

// Removes what a cut-off run left under a name of ours.
void RemoveLeftoverFolder(TWPDStorage& storage, const QString& parentId, const QString& name) {
    const QString leftover = storage.FindSubFolderId(parentId, name);
    if (!leftover.isEmpty())
        storage.Delete(leftover, true);
}

// Replaces a file of the folder by the bytes: the old file steps aside until
// the new one is there, so a failure leaves the old one in place.
void ReplaceFile(TWPDStorage& storage, const QString& folderId, const QString& fileId, const QString& name,
                 const QByteArray& bytes) {
    rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes);
    // Writing leaves the position at the end of the stream; without this rewind the send would
    // start behind the last byte.
    stream.SetPosition(0);
    const QString retired = TTmplDownloader::RetiredPrefix + name;
    const QString leftover = storage.FindSubFileId(folderId, retired);
    if (!leftover.isEmpty())
        storage.Delete(leftover, false);
    if (storage.Rename(fileId, retired)) {
        if (storage.SendStream(folderId, name, &stream)) {
            // fileId still stands for the old file, now under its retired name: the code relies on
            // a rename keeping the id.
            storage.Delete(fileId, false);
            return;
        }
        // Gives the old file its name back before throwing, so that the next run can find it
        // again.
        storage.Rename(fileId, name);
        throw TTmplDownloader::EInnerError(Format(Text::ReplaceFailed, {name}));
    }
    // A tablet that keeps the names it was given: delete, then send.
    if (!storage.Delete(fileId, false) || !storage.SendStream(folderId, name, &stream))
        throw TTmplDownloader::EInnerError(Format(Text::ReplaceFailed, {name}));
}

} // namespace

TTmplDownloader::TTmplDownloader(QObject* AParent) : TThread(AParent) {
    // The destructor waits for the run, and a report makes the run wait for the callback.
    // Silencing reports on Terminate keeps the two from waiting for each other.
    SilenceReportsOnTerminate();
}

TTmplDownloader::~TTmplDownloader() {
    // What the run uses goes with this part of the object: end the run first.
    TerminateAndWait();
}

void TTmplDownloader::Report(TCallbackType AType, int32_t AProgress) {
    // Once asked to stop, only the end of the run is reported.
    if (!FCallback || (StopRequested() && AType != TCallbackType::tdctAborted))
        return;
    // The run stands still until FCallback returns. Completed, aborted and failed count as last
    // reports; more may follow started and interim.
    Synchronize([this, AType, AProgress] { FCallback(this, AType, AProgress); },
                LastUnlessOneOf(AType, {TCallbackType::tdctStarted, TCallbackType::tdctInterim}));
}

// Walks down by folder name: the template folder lies directly in a root folder on a Pad3,
// otherwise two levels down, below DCIM and the camera folder. Nothing is created on the way; a
// missing folder throws before anything is downloaded.
QString TTmplDownloader::FindTemplateRoot(TWPDStorage& AStorage) const {
    QString parent;
    if (FIsTarvisolPad3) {
        parent = AStorage.FindRootFolderId(Pad3Layout::TarvisolFolder);
        if (parent.isEmpty())
            throw EInnerError(QString::fromUtf16(Text::TarvisolMissing));
    } else {
        const QString dcim = AStorage.FindRootFolderId(Pad2Layout::DcimFolder);
        if (dcim.isEmpty())
            throw EInnerError(QString::fromUtf16(Text::DcimMissing));
        parent = AStorage.FindSubFolderId(dcim, Pad2Layout::CameraFolder);
        if (parent.isEmpty())
            throw EInnerError(Format(Text::NotInDcim, {Pad2Layout::CameraFolder}));
    }
    const QString root = AStorage.FindSubFolderId(parent, FIsTarvisolPad3 ? Pad3Layout::TemplateFolder
                                                                          : Pad2Layout::TemplateFolder);
    if (root.isEmpty())
        throw EInnerError(QString::fromUtf16(Text::TmplRootMissing));
    return root;
}

// Returns the paths in the order the files were made. A template that supports only kcGreen and
// names both its pictures gives five: template.xml, black.png, black_background.png, web.png and
// revision. A failed download throws, so a returned list is complete.
QStringList TTmplDownloader::Prepare(const TTmplCacheItem& AItem, const QString& AWorkFolder) {
    using namespace UpdateDownload::TmplFile;
    if (const QString error = UpdateDownload::PrepareWorkFolder(AWorkFolder); !error.isEmpty())
        throw EInnerError(error);
    const int32_t id = AItem.Id();
    // Lets a stop take effect in the middle of a transfer. If the broken-off download then comes
    // back as failed, Prepare throws, and run still reports an abort because it looks at
    // StopRequested first.
    const TWinInetUtils::TCallback canContinue = [this](int, bool& CanContinue) {
        CanContinue = !StopRequested();
    };
    QStringList files;
    const auto download = [&](const QString& url, const QString& name) {
        const QString path = CombinePath(AWorkFolder, name);
        if (!TWinInetUtils::UrlDownloadToFile(url, path, canContinue))
            return false;
        // A path is added only after its download succeeded, so files.first() below is the
        // template.xml that names the pictures.
        files << path;
        return true;
    };

    if (!download(AItem.XmlUrl(), Xml))
        throw EInnerError(Format(Text::TemplateFailed, {id}));
    const TKokubanTmpl tmpl(files.first());
    for (const TColorFiles& color : ColorFiles) {
        if (!tmpl.SupportColors().Contains(color.Color))
            continue;
        const QString front = tmpl.GetFrontImageUrl(color.Color);
        if (!front.isEmpty() && !download(UpdateDownload::TmplImageUrl(front), color.Front))
            throw EInnerError(Format(Text::FrontFailed, {id, color.Front}));
        const QString back = tmpl.GetBackImageUrl(color.Color);
        if (!back.isEmpty() && !download(UpdateDownload::TmplImageUrl(back), color.Background))
            throw EInnerError(Format(Text::BackFailed, {id, color.Background}));
    }
    if (!download(AItem.ThumbsUrl(), Thumbnail))
        throw EInnerError(Format(Text::ThumbnailFailed, {id}));
    if (!UpdateDownload::WriteRevisionFile(AWorkFolder, AItem.Revision()))
        throw EInnerError(Format(Text::RevisionFailed, {id}));
    // revision stands last in the list and is sent last. If an in-place replacement breaks off
    // earlier, the folder does not yet carry the new revision number beside incomplete files.
    files << CombinePath(AWorkFolder, Revision);
    return files;
}

// Works inside the final folder, creating it when missing, and deletes and sends file by file.
// Unlike Install it has no way back: a failure halfway leaves old and new files mixed.
void TTmplDownloader::InstallInPlace(TWPDStorage& AStorage, const QString& ARootId,
                                     const TTmplCacheItem& AItem, const QStringList& AFiles) {
    const QString name = QString::number(AItem.Id());
    QString folder = AStorage.FindSubFolderId(ARootId, name);
    if (folder.isEmpty())
        folder = AStorage.CreateNewFolder(ARootId, name);
    if (folder.isEmpty())
        throw EInnerError(Format(Text::CreateFolderFailed, {name}));
    for (const QString& file : AFiles) {
        const QString fileName = ExtractFileName(file);
        const QString existing = AStorage.FindSubFileId(folder, fileName);
        if (!existing.isEmpty() && !AStorage.Delete(existing, false))
            throw EInnerError(Format(Text::DeleteFailed, {fileName}));
        if (!AStorage.SendFile(folder, file))
            throw EInnerError(Format(Text::SendFailed, {AItem.Id(), fileName}));
    }
}

// Assembles the template aside and swaps it in by renaming. For id 12 the files go to
// StagingPrefix + "12"; an existing "12" becomes RetiredPrefix + "12", the staging folder becomes
// "12", and the retired one is deleted. StopRequested is not asked here, so a stop does not
// interrupt the swap.
void TTmplDownloader::Install(TWPDStorage& AStorage, const QString& ARootId, const TTmplCacheItem& AItem,
                              const QStringList& AFiles) {
    const QString name = QString::number(AItem.Id());
    const QString stagingName = StagingPrefix + name;
    RemoveLeftoverFolder(AStorage, ARootId, stagingName);
    const QString staging = AStorage.CreateNewFolder(ARootId, stagingName);
    if (staging.isEmpty())
        throw EInnerError(Format(Text::CreateFolderFailed, {name}));
    try {
        for (const QString& file : AFiles)
            if (!AStorage.SendFile(staging, file))
                throw EInnerError(Format(Text::SendFailed, {AItem.Id(), ExtractFileName(file)}));
    } catch (const std::exception&) {
        AStorage.Delete(staging, true);
        throw;
    }

    const QString existing = AStorage.FindSubFolderId(ARootId, name);
    // Without an older template one rename is enough. A refused first rename, here or in the other
    // branch, falls through to InstallInPlace.
    if (existing.isEmpty()) {
        if (AStorage.Rename(staging, name))
            return;
    } else {
        const QString retiredName = RetiredPrefix + name;
        RemoveLeftoverFolder(AStorage, ARootId, retiredName);
        if (AStorage.Rename(existing, retiredName)) {
            if (AStorage.Rename(staging, name)) {
                // existing still identifies the old folder under its retired name. The result is
                // not checked because the new template is already in place; the next installation
                // of this id removes a remainder.
                AStorage.Delete(existing, true);
                return;
            }
            AStorage.Rename(existing, name);
            AStorage.Delete(staging, true);
            throw EInnerError(Format(Text::CreateFolderFailed, {name}));
        }
    }
    // A tablet that keeps the names it was given gets the files in place.
    AStorage.Delete(staging, true);
    InstallInPlace(AStorage, ARootId, AItem, AFiles);
}

// Sets visible to true for entries whose id was installed in this run and whose visible attribute
// reads false. Entries without that attribute stay untouched, and none are added for ids the index
// lacks. A missing or empty index is no error.
void TTmplDownloader::UpdateTmplsInfoXml(TWPDStorage& AStorage, const QString& ARootId) {
    try {
        QString fileId;
        QString fileName;
        for (const auto& object : AStorage.ListupObjects(ARootId)) {
            // The match ignores case, and the spelling found is kept so that the replacement file
            // gets the same name.
            if (!object->IsFolder() && SameText(object->OriginalName(), PadTemplateLayout::TmplsInfoFile)) {
                fileId = object->ObjectId();
                fileName = object->OriginalName();
                break;
            }
        }
        if (fileId.isEmpty())
            return;
        const QByteArray bytes = PadStorage::ReadFile<EInnerError>(AStorage, fileId, fileName);
        if (bytes.isEmpty())
            return;
        QDomDocument document = ReadKokubanTmplDocument(bytes, fileName);
        bool changed = false;
        for (QDomElement entry = document.documentElement().firstChildElement(); !entry.isNull();
             entry = entry.nextSiblingElement()) {
            const QString visible = QString::fromUtf16(Text::Visible);
            if (!entry.hasAttribute(visible))
                continue;
            // The try stands inside the loop so that an id that is no number costs one entry and
            // not the whole update.
            try {
                const int32_t id = StrToInt(entry.attribute(QString::fromUtf16(Text::Id)));
                if (VarTextToBool(entry.attribute(visible)) ||
                    std::find(FInstalledIds.begin(), FInstalledIds.end(), id) == FInstalledIds.end())
                    continue;
            } catch (const std::exception&) {
                // An entry that cannot be read stays as it is.
                continue;
            }
            entry.setAttribute(visible, QString::fromUtf16(Text::True));
            changed = true;
        }
        // An unchanged index is not sent again. With -1 Qt writes the XML without adding
        // indentation or line breaks.
        if (changed)
            ReplaceFile(AStorage, ARootId, fileId, fileName, document.toByteArray(-1));
    } catch (const std::exception& e) {
        // The rethrow ends the run as failed or aborted, and run logs the same exception once
        // more.
        AddLog(ClassName, Format(Text::TmplsInfoFailed, {ExceptionClassName(e), ExceptionMessage(e)}));
        throw;
    }
}

void TTmplDownloader::Execute() {
    const auto storage = PadStorage::Connect<EInnerError>(FDevicePnpId);
    const QString root = FindTemplateRoot(*storage);
    const QString workFolder = GetDLTmplsFolder();
    if (!LongPathDirectoryExists(workFolder) && !LongPathForceDirectories(workFolder))
        throw EInnerError(QString::fromUtf16(Text::WorkFolderFailed));

    const int count = int(FDLTmpls.size());
    std::exception_ptr failure;
    try {
        for (int i = 1; i <= count && !StopRequested(); ++i) {
            TTmplCacheItem* item = FDLTmpls[size_t(i - 1)];
            const QStringList files = Prepare(*item, workFolder);
            Install(*storage, root, *item, files);
            // Counted, marked and remembered only after Install has returned, so a template that
            // threw is not made visible in the index.
            ++FDLCount;
            item->SetDownloaded(true);
            FInstalledIds.push_back(item->Id());
            // With four templates this reports 25, 50, 75 and 100. That 100 comes before the index
            // is written, so tdctCompleted and not the percentage marks the end.
            Report(TCallbackType::tdctInterim, RoundPercent(i, count));
        }
    } catch (const std::exception&) {
        // The first failure ends the loop, and later templates are not tried. It is kept rather
        // than thrown on because the index update must still run.
        failure = std::current_exception();
    }
    // The templates installed before a failure are shown all the same.
    UpdateTmplsInfoXml(*storage, root);
    UpdateDownload::PrepareWorkFolder(workFolder);
    if (failure)
        std::rethrow_exception(failure);
}

void TTmplDownloader::run() {
    Report(TCallbackType::tdctStarted, 0);
    bool failed = false;
    try {
        Execute();
    } catch (const std::exception& e) {
        AddLog(ClassName, Format(Text::RunFailed, {ClassName, ExceptionClassName(e), ExceptionMessage(e)}));
        failed = true;
    }
    // Tested before failed, because a stop during a download can surface as an exception; such a
    // run counts as aborted although its error was logged.
    if (StopRequested())
        Report(TCallbackType::tdctAborted, 0);
    else if (failed)
        Report(TCallbackType::tdctFailed, 0);
    else
        Report(TCallbackType::tdctCompleted, 100);
}
