/*
 * Carries one blackboard export to a tablet from the first connection to its closing report.
 * Execute resets the results and calls Export, which takes the steps in a fixed order and signals
 * trouble by exceptions; Execute turns these into the end report once it has cleaned up. The steps
 * hand on their work through members: the storage, the folder ids, the work folder, the JSON file
 * name and the claim. Boards become JSON objects one at a time, go into one file, and keep their
 * modified marks until the result naming that file is sent.
 */
#include "kokuban_export/UnitKokubanExporter2.h"

#include "Log/UnitCorvelLogFile.h"
#include "album/UnitKoujiMaster.h"
#include "album/UnitOstrabelBookShelf.h"
#include "foundation/UnitAppConfig.h"
#include "kokuban_export/UnitKokubanExportUtils.h"
#include "kokuban_export/UnitKoujiMasterKokuban.h"
#include "padlink/UnitPad3ActionJson.h"
#include "padlink/UnitPad3Utils.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitPadStorage.h"
#include "platform/Json.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

using KokubanExport::LogBoardFailure;
using KokubanExport::MamezuFileExists;
using KokubanExport::PartlyFailedMessage;
using KokubanExport::ProgressMoved;
using KokubanExport::RaisedMessage;
using KokubanExport::Text16;

namespace {

namespace Text {
using namespace KokubanExport::Text;
const char16_t* const TarvisolMissing = u"get \"tarvisol\" folder id failed.";
const char16_t* const ConnectMissing = u"get \"connect\" FolderId is failed.";
const char16_t* const StorageInfoPre = u"get storage info failed.(pre)";
const char16_t* const StorageInfo = u"get storage info failed.";
const char16_t* const SizePre = u"storage free space size is not enough.(pre)";
const char16_t* const Size = u"storage free space size is not enough.";
const char16_t* const WorkFolderFailed = u"create work directory failed. (%s)";
const char16_t* const Busy = u"TarvisolPad is working.";
const char16_t* const DeleteFailed = u"delete %s failed.";
const char16_t* const StartSendFailed = u"send action_start.json failed.";
const char16_t* const StartDeleteFailed = u"delete action_start.json failed. (%s)";
const char16_t* const ResumeSendFailed = u"send action_resume.json failed.";
const char16_t* const KoujiDataFailed = u"CheckExistsKoujiData failed. (%s raised : %s)";
const char16_t* const CopyFailed = u"copy mamezu file failed. (%s to %s)";
const char16_t* const WriteFailed = u"write %s failed. (%s)";
const char16_t* const FileSendFailed = u"file send failed.(%s)";
const char16_t* const BoardStep = u"BuildBoard(%s)";
const char16_t* const Failed = u"is failed. (%s : %s)";
const char16_t* const DummyChild = u"工事";
} // namespace Text

namespace Member {
const QString Version = QStringLiteral("version");
const QString KoujiName = QStringLiteral("koujiName");
const QString CompanyName = QStringLiteral("companyName");
const QString CalsReferenceNumber = QStringLiteral("calsReferenceNumber");
const QString IsCompany = QStringLiteral("isCompany");
const QString IsDate = QStringLiteral("isDate");
const QString PhotoClassificationPosition = QStringLiteral("photoClassificationPosition");
const QString Boards = QStringLiteral("kokuban_a");
const QString OrganizeInfo = QStringLiteral("organizeInfo");
const QString PictureTitle = QStringLiteral("pt");
const QString SelectedOrganizeInfo = QStringLiteral("sOI");
const QString Images = QStringLiteral("img");
const QString ImageName = QStringLiteral("fName");
const QString ImageHAlign = QStringLiteral("hA");
const QString ImageVAlign = QStringLiteral("vA");
const QString Level = QStringLiteral("t");
const QString Name = QStringLiteral("v");
const QString Children = QStringLiteral("c");
const QString Kouji = QStringLiteral("kouji");
const QString KoujiListName = QStringLiteral("name");
} // namespace Member

const QString ClassName = QStringLiteral("TKokubanExporter2");
const QString Lower = QStringLiteral("lower");
const QString Upper = QStringLiteral("upper");
const QString JsonFileHead = QStringLiteral("kokuban_");
constexpr int FormatVersion = 1;
constexpr int ImageAlign = 1;
constexpr int SentTextCount = 5; // "sOI" holds the first five organize texts
// Zero-based, so "pt" is written only for a node with at least six organize texts.
constexpr int PictureTitleIndex = 5;
// TDateTime counts in days, so a span in seconds is divided by this before it is added to a time.
constexpr double SecondsPerDay = 86400.0;

// QFile::copy refuses to overwrite, so an existing target is removed first; if that fails the old
// file stays and the answer is false.
bool DefaultCopyFile(const QString& ASource, const QString& ADest) {
    if (QFileInfo::exists(ADest) && !QFile::remove(ADest))
        return false;
    return QFile::copy(ASource, ADest);
}

} // namespace

// The name head is fixed here while the counter restarts with each Execute, so a second run of the
// same object uses the same picture names again. Claim removes the earlier ones from the tablet
// first.
TKokubanExporter2::TKokubanExporter2(QObject* AParent)
    : TThread(AParent), FCopyFile(DefaultCopyFile),
      FMamezuNameHead(FormatDateTime(u"yymmddhhnnss", Now())) {}

// The thread works on the members until run() returns, so it has to end before they are destroyed.
TKokubanExporter2::~TKokubanExporter2() {
    TerminateAndWait();
}

// Replaces the earlier list. Null entries and entries without a data item are skipped, and only
// pointers are kept, so the items must outlive the run.
void TKokubanExporter2::SetKokubanData(const std::vector<TKokubanData*>& KDList) {
    FItems.clear();
    for (TKokubanData* entry : KDList)
        if (entry && entry->KokubanDataItem())
            FItems.push_back(entry->KokubanDataItem());
}

// TAborted is not a std::exception, so handlers for failures let it through and it reaches
// Execute, which reports a cancel instead of an error.
void TKokubanExporter2::CheckTerminated() const {
    if (Terminated())
        throw TAborted{};
}

// Without a callback nothing is reported. Export refuses to run in that case, and Execute still
// gets through its failure path because of this early return.
void TKokubanExporter2::Report(TWPDCallbackType AType, int AProgress, int ATotalCount) {
    if (!FCallback)
        return;
    Synchronize([&] { FCallback(this, AType, AProgress, ATotalCount); },
                LastUnlessOneOf(AType, {TWPDCallbackType::wctStarted, TWPDCallbackType::wctInterim}));
}

// Serves the start and end reports only; the interim reports carry the count of their own loop,
// first boards and then files.
int TKokubanExporter2::TotalCount() const {
    if (FOnlyOrganizeInfo)
        return 10;
    if (FKoujiMasterRoot)
        return TKoujiMasterUtils::CalcChildsDataCount(FKoujiMasterRoot, true);
    return int(FItems.size());
}

const TKoujiMasterItem* TKokubanExporter2::OrganizeRoot() const {
    return FKoujiMasterRoot ? FKoujiMasterRoot : FDummyRoot.get();
}

// Can be called again on the same object: results and claim state are reset here, while the
// settings stay. Failures derived from std::exception do not leave this method but end up in
// ErrorMessage and the two storage flags.
void TKokubanExporter2::Execute() {
    FConnected = false;
    FRegistCount = FErrorCount = 0;
    FErrorMessage.clear();
    FNeedStorageFreeSize = 0;
    FStorageInfoErrorRaised = FStorageSizeErrorRaised = false;
    FMamezuCounter = 0;
    FClaimed = false;
    FBuiltItems.clear();

    const int total = TotalCount();
    Report(TWPDCallbackType::wctStarted, 0, total);

    enum class TEnd { Finished, Aborted, Failed } end = TEnd::Finished;
    QString failedClass;
    QString failedMessage;
    try {
        Export();
    } catch (const TAborted&) {
        end = TEnd::Aborted;
    } catch (const std::exception& e) {
        end = TEnd::Failed;
        failedClass = ExceptionClassName(e);
        failedMessage = ExceptionMessage(e);
        // Both types derive from EInnerError but not from each other, so at most one of the two
        // flags is set.
        FStorageInfoErrorRaised = dynamic_cast<const EStorageInfoError*>(&e) != nullptr;
        FStorageSizeErrorRaised = dynamic_cast<const EStorageSizeError*>(&e) != nullptr;
    }
    if (end != TEnd::Finished)
        ReleaseWithFailure();
    // The clean-up comes before the end report, so the callback finds the work folder already
    // handled and the connection closed. ReleaseWithFailure has to run earlier still, because it
    // needs FStorage.
    RemoveWorkFolder();
    FStorage.reset();
    // Points into FDummyRoot, so it goes together with it. BuildBoard tests this pointer and would
    // otherwise use a destroyed node in a later run.
    FDummyChild = nullptr;
    FDummyRoot.reset();

    switch (end) {
    case TEnd::Finished:
        Report(TWPDCallbackType::wctFinished, 0, total);
        break;
    case TEnd::Aborted:
        Report(TWPDCallbackType::wctAborted, 0, total);
        break;
    case TEnd::Failed:
        // Set before the report, so the callback can already read it through ErrorMessage.
        FErrorMessage = Format(KokubanExport::Text::Raised, {failedClass, failedMessage});
        Report(TWPDCallbackType::wctFailed, 0, total);
        AddLog(ClassName, Format(Text::Failed, {failedClass, failedMessage}));
        break;
    }
}

// The order matters. Space is checked before the claim, so a full tablet ends the run with nothing
// to release; earlier files are removed before new ones are sent; and the result goes last, since
// it makes the app read the JSON file.
void TKokubanExporter2::Export() {
    if (FDevicePnpId.isEmpty())
        throw EInnerError(Text16(Text::PnpIdEmpty));
    if (!FCallback)
        throw EInnerError(Text16(Text::CallbackMissing));
    CheckTerminated();
    FStorage = PadStorage::Connect<EInnerError>(FDevicePnpId);
    FindFolders();

    if (!FKoujiMasterRoot && !TOstrabelBookShelf::IsEizen(FCalsReferenceNumber) &&
        !TOstrabelBookShelf::IsNormalKentiku(FCalsReferenceNumber)) {
        // A kouji without a tree is sent as one class "工事" below the kouji.
        FDummyRoot = std::make_unique<TKoujiMasterItem>(1, 0, FKoujiName);
        // Both nodes of this small tree are marked as selected, because it is sent with the
        // selected-only rule set below and TreeObject would drop an unselected child.
        FDummyRoot->SetSelected(true);
        auto child = std::make_unique<TKoujiMasterItem>(2, 1, Text16(Text::DummyChild));
        child->SetSelected(true);
        // A plain view of the node owned by the tree. BuildBoard places the boards under it.
        FDummyChild = child.get();
        FDummyRoot->AddChild(child);
        FSelectedOrganizeInfoOnly = true;
    }
    CheckTerminated();
    PreCheckSpace();
    CheckTerminated();
    CreateWorkFolder();
    CheckTerminated();
    Claim();
    // Has to come before WriteJsonFile, since it may change the company name and the two show
    // flags written there.
    CheckExistsKoujiData();
    CheckTerminated();

    const std::vector<TTargetItem> targets = ListupTargets();
    const int count = int(targets.size());
    auto boards = std::make_unique<TJSONArray>();
    int lastProgress = 0;
    for (int i = 0; i < count; ++i) {
        CheckTerminated();
        // Copying many pictures can outlast the claim, so its age is looked at before each board.
        // This stands outside the try below: a claim that cannot be renewed ends the run and is
        // not counted as a failed board.
        RenewClaimIfDue();
        if (ProgressMoved(i + 1, count, lastProgress))
            Report(TWPDCallbackType::wctInterim, lastProgress, count);
        try {
            boards->Add(BuildBoard(targets[size_t(i)]));
            ++FRegistCount;
            // Only boards that are in the JSON file are listed, so a board that failed keeps its
            // modified mark for a later export.
            FBuiltItems.push_back(targets[size_t(i)].KokubanDataItem);
        } catch (const std::exception& e) {
            ++FErrorCount;
            LogBoardFailure(ClassName,
                            Format(Text::BoardStep, {targets[size_t(i)].KokubanDataItem->CreatedKey()}), e);
        }
    }
    // A board that could not be built stays out and is counted in ErrorCount;
    // the others go. Only an export left without any board fails.
    if (FErrorCount > 0 && FRegistCount == 0)
        throw EInnerError(PartlyFailedMessage(FErrorCount, count));
    // With no targets both counters are 0 and the check above passes, so a file with an empty
    // "kokuban_a" is still sent, with the organize tree if there is one.
    WriteJsonFile(std::move(boards));
    CheckTerminated();
    // Comes after the JSON file is written, because its size counts as well.
    CheckSpaceForFiles();
    CheckTerminated();
    SendFiles();
    CheckTerminated();
    // The last file may have taken long; the claim should still hold when the result is sent.
    RenewClaimIfDue();
    if (!TPad3ActionJson::Send(*FStorage, FConnectFolderId, Pad3Layout::ActionResumeFile,
                               *TPad3ActionJson::ImportResume(true, FJsonFileName)))
        throw EInnerError(Text16(Text::ResumeSendFailed));
    // The claim stays until its limit while the app takes the boards in.
    FClaimed = false;
    // Nothing is unmarked before the result is on the tablet, so a run that fails or is canceled
    // earlier leaves the boards due for another export.
    for (TKokubanDataItem* item : FBuiltItems)
        item->ResetModified();
}

// The tarvisol folder must already exist, while a missing connect folder is created. FConnected
// becomes true only with both ids at hand, so Connected tells a tablet without the folders from a
// later failure.
void TKokubanExporter2::FindFolders() {
    FTarvisolFolderId = FStorage->FindRootFolderId(Pad3Layout::TarvisolFolder);
    if (FTarvisolFolderId.isEmpty())
        throw EInnerError(Text16(Text::TarvisolMissing));
    FConnectFolderId = FStorage->FindSubFolderId(FTarvisolFolderId, Pad3Layout::ConnectFolder);
    if (FConnectFolderId.isEmpty())
        FConnectFolderId = FStorage->CreateNewFolder(FTarvisolFolderId, Pad3Layout::ConnectFolder);
    if (FConnectFolderId.isEmpty())
        throw EInnerError(Text16(Text::ConnectMissing));
    FConnected = true;
}

// Exactly 2 GiB free is enough. A failed query has its own exception type, so the caller can tell
// "unknown" from "too little"; FFreeSpace is read only when FDone is set.
void TKokubanExporter2::PreCheckSpace() {
    const TWPDStorageInfo info = TWPDStorage::GetWpdStorageInfo(FDevicePnpId);
    if (!info.FDone)
        throw EStorageInfoError(Text16(Text::StorageInfoPre));
    if (info.FFreeSpace < NeedFreeSpace) {
        FNeedStorageFreeSize = NeedFreeSpace;
        throw EStorageSizeError(Text16(Text::SizePre));
    }
}

void TKokubanExporter2::CreateWorkFolder() {
    const QString temp = GetAppTempFolder();
    ForceDirectories(temp);
    const QString name = FormatDateTime(u"yyyymmddhhnnss", Now());
    // QFileInfo::exists follows links and answers false for a dangling one, hence the extra
    // isSymLink test in the loop. The first clash gives the name the ending "-1", the next "-2".
    QString path = CombinePath(temp, name);
    // Another export of the same second keeps its own folder.
    for (int n = 1; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = CombinePath(temp, name + u'-' + QString::number(n));
    // mkdir also fails when the folder has appeared since the test, so two exports cannot end up
    // sharing one.
    if (!QDir().mkdir(path))
        throw EInnerError(Format(Text::WorkFolderFailed, {path}));
    // Set only after this run has made the folder, so RemoveWorkFolder does not delete one that
    // belongs to another export.
    FWorkFolder = path;
}

void TKokubanExporter2::RemoveWorkFolder() {
    // An empty path makes QDir stand for the current directory, and removeRecursively would then
    // delete that. This test must stay.
    if (FWorkFolder.isEmpty())
        return;
    QDir(FWorkFolder).removeRecursively();
    FWorkFolder.clear();
}

// Goes on after a failed delete to remove as many as it can. The name is compared without regard
// to case, folders are left alone, and finding no such file counts as success.
bool TKokubanExporter2::DeleteAll(const QString& AFileName) {
    bool deleted = true;
    for (const auto& object : FStorage->ListupObjects(FConnectFolderId))
        if (!object->IsFolder() && SameText(object->OriginalName(), AFileName) &&
            !FStorage->Delete(object->ObjectId(), false))
            deleted = false;
    return deleted;
}

// FClaimed is still false while this checks and deletes, so a busy tablet or a failed delete ends
// the run without ReleaseWithFailure touching the files of another job.
void TKokubanExporter2::Claim() {
    // An expired claim or running file goes; a live one belongs to a job that
    // must not be disturbed.
    if (TPad3Utils::PadIsWorking(*FStorage, true))
        throw EInnerError(Text16(Text::Busy));
    // The tablet keeps a new file beside an old one of the same name and the
    // app reads the old one, so earlier hand-shake and data files go first.
    for (const auto& object : FStorage->ListupObjects(FConnectFolderId)) {
        const QString name = object->OriginalName();
        const bool earlier = SameText(name, Pad3Layout::ActionStartFile) ||
                             SameText(name, Pad3Layout::ActionResumeFile) || IsExportFileName(name);
        if (!object->IsFolder() && earlier && !FStorage->Delete(object->ObjectId(), false))
            throw EInnerError(Format(Text::DeleteFailed, {name}));
    }
    SendClaim();
}

void TKokubanExporter2::SendClaim() {
    if (!TPad3ActionJson::Send(*FStorage, FConnectFolderId, Pad3Layout::ActionStartFile,
                               *TPad3ActionJson::ImportStart()))
        throw EInnerError(Text16(Text::StartSendFailed));
    // Set only after the send has succeeded. From here on a failure or cancel has to release the
    // tablet, and FClaimedAt is the start for the next renewal.
    FClaimed = true;
    FClaimedAt = Now();
}

void TKokubanExporter2::RenewClaimIfDue() {
    if (!FClaimed || Now() < FClaimedAt + TPad3ActionJson::ClaimSeconds / 2 / SecondsPerDay)
        return;
    // The old claim goes first, since a new file would only stand beside it. If it cannot be
    // removed FClaimed stays true, and ReleaseWithFailure tries once more.
    if (!DeleteAll(Pad3Layout::ActionStartFile))
        throw EInnerError(Format(Text::DeleteFailed, {Pad3Layout::ActionStartFile}));
    SendClaim();
}

// Does nothing unless this run holds a claim. Removing the claim and sending the failure result
// have a try each, so the result is attempted even when the delete throws, and a std::exception
// from either is logged and does not stop the clean-up in Execute.
void TKokubanExporter2::ReleaseWithFailure() {
    if (!FClaimed || !FStorage)
        return;
    FClaimed = false;
    // The PC's claim would keep the tablet busy until its limit.
    try {
        if (!DeleteAll(Pad3Layout::ActionStartFile))
            AddLog(ClassName, Format(Text::StartDeleteFailed, {QStringLiteral("the file stays")}));
    } catch (const std::exception& e) {
        AddLog(ClassName, Format(Text::StartDeleteFailed, {ExceptionMessage(e)}));
    }
    try {
        if (!TPad3ActionJson::Send(*FStorage, FConnectFolderId, Pad3Layout::ActionResumeFile,
                                   *TPad3ActionJson::ImportResume(false, QString())))
            AddLog(ClassName, Text16(Text::ResumeSendFailed));
    } catch (const std::exception& e) {
        AddLog(ClassName, Text16(Text::ResumeSendFailed) + u' ' + RaisedMessage(e));
    }
}

// Takes over the tablet's own settings for this kouji. An entry must match in both name and
// reference number, and the first match wins. The step is optional: on an unreadable list or no
// match the export goes on with the values the caller set.
void TKokubanExporter2::CheckExistsKoujiData() {
    try {
        const std::unique_ptr<TJSONValue> value = TJSONValue::ParseJSONValueOrThrow(
            KokubanExport::ReadKoujiData<EInnerError>(*FStorage, FTarvisolFolderId));
        // Points into value, as do the pointers taken from it below, so value must live until the
        // search is over. A document that is not an object gives null here and ends as the
        // missing-array error, which is logged.
        const auto* list = dynamic_cast<const TJSONObject*>(value.get());
        const TJSONArray* koujis = list ? list->GetArray(Member::Kouji) : nullptr;
        if (!koujis)
            throw EInnerError(Text16(Text::KoujiArrayMissing));
        for (int i = 0; i < koujis->Count(); ++i) {
            const auto* kouji = dynamic_cast<const TJSONObject*>(koujis->Items(i));
            const TJSONString* name = kouji ? kouji->GetString(Member::KoujiListName) : nullptr;
            const TJSONNumber* number = kouji ? kouji->GetNumber(Member::CalsReferenceNumber) : nullptr;
            if (!name || name->Value() != FKoujiName || !number)
                continue;
            // A number that does not convert skips just this entry. Without the inner try the
            // outer handler would end the search, although a later entry may match.
            try {
                if (number->AsInt64() != FCalsReferenceNumber)
                    continue;
            } catch (const EConvertError&) {
                continue;
            }
            // An empty or absent company name keeps the caller's, while the two flags below are
            // taken from the entry in either case.
            const TJSONString* company = kouji->GetString(Member::CompanyName);
            if (company && !company->Value().isEmpty())
                FCompanyName = company->Value();
            FShowCompany = TPad3Utils::IsJsonTrue(*kouji, Member::IsCompany);
            FShowDate = TPad3Utils::IsJsonTrue(*kouji, Member::IsDate);
            break;
        }
    } catch (const std::exception& e) {
        AddLog(ClassName, Format(Text::KoujiDataFailed, {ExceptionClassName(e), ExceptionMessage(e)}));
    }
}

// Boards given through SetKokubanData take precedence and come without a node; the tree is
// searched for boards only when there are none. With neither, the list is empty.
std::vector<TKokubanExporter2::TTargetItem> TKokubanExporter2::ListupTargets() const {
    std::vector<TTargetItem> targets;
    if (!FItems.empty()) {
        for (TKokubanDataItem* item : FItems)
            targets.push_back({nullptr, item});
        return targets;
    }
    if (!FKoujiMasterRoot)
        return targets;
    TKoujiMasterItemArray nodes;
    TKoujiMasterUtils::ListupNeedCreateChilds(FKoujiMasterRoot, nodes, true);
    for (TKoujiMasterItem* node : nodes)
        for (TKoujiMasterKokubanData* board : TKoujiMasterKokubanData::Listup(*node))
            targets.push_back({node, board->KokubanDataItem()});
    return targets;
}

// The picture is copied before the JSON object is made, so a failed copy throws before the board
// gets its new registration time. A board without a picture file is no error: the name stays empty
// and "img" is left out.
std::unique_ptr<TJSONObject> TKokubanExporter2::BuildBoard(const TTargetItem& ATarget) {
    TKokubanDataItem& item = *ATarget.KokubanDataItem;
    const QString source = item.ExternalImageData().FilePath();
    QString imageName;
    if (MamezuFileExists(source)) {
        ++FMamezuCounter;
        // The counter is written as four lower-case hex digits, so the 26th picture gets the head
        // followed by "001a" and the source's extension. IsExportFileName must accept what is
        // built here.
        imageName = FMamezuNameHead + QStringLiteral("%1").arg(FMamezuCounter, 4, 16, QLatin1Char('0')) +
                    ExtractFileExt(source);
        const QString dest = CombinePath(FWorkFolder, imageName);
        // An empty FCopyFile counts as a failed copy; calling it would throw
        // std::bad_function_call.
        if (!FCopyFile || !FCopyFile(source, dest))
            throw EInnerError(Format(Text::CopyFailed, {source, dest}));
    }
    const TKoujiMasterItem* node = FDummyChild ? FDummyChild : ATarget.KoujiMasterItem;
    const QStringList texts = node ? TKoujiMasterUtils::ExtractInfoArray(node) : QStringList();
    return BoardObject(item, texts, imageName);
}

// Short lists are allowed: three texts give "sOI" the keys "1" to "3" and no "pt", and an empty
// list still gives an empty "sOI" object.
std::unique_ptr<TJSONObject> TKokubanExporter2::BoardObject(TKokubanDataItem& AItem,
                                                            const QStringList& AOrganizeTexts,
                                                            const QString& AImageName) {
    auto board = std::make_unique<TJSONObject>();
    AItem.AddJsonMembers(*board);
    if (AOrganizeTexts.size() > PictureTitleIndex)
        board->AddPair(Member::PictureTitle, AOrganizeTexts[PictureTitleIndex]);
    auto selected = std::make_unique<TJSONObject>();
    for (int i = 0; i < std::min(int(AOrganizeTexts.size()), SentTextCount); ++i)
        selected->AddPair(QString::number(i + 1), AOrganizeTexts[i]);
    board->AddPair(Member::SelectedOrganizeInfo, std::move(selected));
    if (!AImageName.isEmpty()) {
        auto image = std::make_unique<TJSONObject>();
        image->AddPair(Member::ImageName, AImageName);
        image->AddPair(Member::ImageHAlign, ImageAlign);
        image->AddPair(Member::ImageVAlign, ImageAlign);
        auto images = std::make_unique<TJSONArray>();
        images->Add(std::move(image));
        board->AddPair(Member::Images, std::move(images));
    }
    return board;
}

// Calls itself for each child it keeps. The selection is tested on children only, so the node
// passed in is written even when unselected, and a node whose children are all left out has an
// empty "c".
std::unique_ptr<TJSONObject> TKokubanExporter2::TreeObject(const TKoujiMasterItem& ANode,
                                                           bool ASelectedOnly) {
    auto object = std::make_unique<TJSONObject>();
    object->AddPair(Member::Level, ANode.Lebel());
    object->AddPair(Member::Name, ANode.Name());
    if (ANode.HasChild()) {
        auto children = std::make_unique<TJSONArray>();
        for (const TKoujiMasterItem* child : ANode.ListupChilds())
            if (!ASelectedOnly || child->Selected())
                children->Add(TreeObject(*child, ASelectedOnly));
        object->AddPair(Member::Children, std::move(children));
    }
    return object;
}

// Claim deletes the files this accepts, so a looser pattern would take foreign files with it, and
// a changed name in WriteJsonFile or BuildBoard needs a change here or old files stay behind.
// Twelve digits with "001a.jpg" match; "kokuban_" with only twelve digits does not.
bool TKokubanExporter2::IsExportFileName(const QString& AName) {
    // "kokuban_" and 14 digits, or a mamezu picture: 12 digits and a 4-digit counter.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(kokuban_\d{14}\.json|\d{12}[0-9a-f]{4}(\.[^./\\]*)?)$)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(AName).hasMatch();
}

void TKokubanExporter2::WriteJsonFile(std::unique_ptr<TJSONArray> ABoards) {
    // Kept in a member because SendFiles puts this file last and the result names it to the app.
    FJsonFileName = JsonFileHead + FormatDateTime(u"yyyymmddhhnnss", Now()) + KokubanExportNames::JsonExt;
    TJSONObject document;
    document.AddPair(Member::Version, FormatVersion);
    document.AddPair(Member::KoujiName, FKoujiName);
    document.AddPair(Member::CompanyName, FCompanyName);
    document.AddPair(Member::CalsReferenceNumber, FCalsReferenceNumber);
    document.AddPair(Member::IsCompany, FShowCompany);
    document.AddPair(Member::IsDate, FShowDate);
    document.AddPair(Member::PhotoClassificationPosition, FPhotoClassificationLower ? Lower : Upper);
    document.AddPair(Member::Boards, std::move(ABoards));
    if (const TKoujiMasterItem* root = OrganizeRoot())
        document.AddPair(Member::OrganizeInfo, TreeObject(*root, FSelectedOrganizeInfoOnly));
    const QString path = CombinePath(FWorkFolder, FJsonFileName);
    QString error;
    if (!SaveWholeFile(path, document.ToJSON().toUtf8(), &error))
        throw EInnerError(Format(Text::WriteFailed, {path, error}));
}

// Checks that 2 GiB stay free after the files are sent. With 2,200,000,000 bytes free and
// 60,000,000 to send, 2,140,000,000 would remain, which is below 2,147,483,648, so the run fails
// and asks for 2,207,483,648.
void TKokubanExporter2::CheckSpaceForFiles() {
    int64_t total = 0;
    for (const QFileInfo& file : QDir(FWorkFolder).entryInfoList(QDir::Files | QDir::Hidden))
        total += file.size();
    const TWPDStorageInfo info = TWPDStorage::GetWpdStorageInfo(FDevicePnpId);
    if (!info.FDone)
        throw EStorageInfoError(Text16(Text::StorageInfo));
    if (info.FFreeSpace - total < NeedFreeSpace) {
        FNeedStorageFreeSize = NeedFreeSpace + total;
        throw EStorageSizeError(Text16(Text::Size));
    }
}

void TKokubanExporter2::SendFiles() {
    // The pictures first and the JSON file last, so everything it names is
    // there when it arrives.
    QStringList names = QDir(FWorkFolder).entryList(QDir::Files | QDir::Hidden);
    // Taken out before the sort and appended after it, so it is sent once and last.
    names.removeAll(FJsonFileName);
    std::sort(names.begin(), names.end());
    names << FJsonFileName;
    const int count = int(names.size());
    // Progress starts again from 0 here, now counted against the files instead of the boards.
    Report(TWPDCallbackType::wctInterim, 0, count);
    int lastProgress = 0;
    for (int i = 0; i < count; ++i) {
        RenewClaimIfDue();
        const QString& name = names[i];
        // A file that still fails after its retries ends the run. Those already sent stay on the
        // tablet until a later Claim removes them, and no success result names them.
        if (!TWPDStorageUtils::SendFile(*FStorage, FConnectFolderId, CombinePath(FWorkFolder, name),
                                        SendRetryCount))
            throw EInnerError(Format(Text::FileSendFailed, {name}));
        if (ProgressMoved(i + 1, count, lastProgress))
            Report(TWPDCallbackType::wctInterim, lastProgress, count);
    }
}
