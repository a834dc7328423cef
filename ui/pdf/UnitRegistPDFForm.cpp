/*
 * Runs a wizard that registers PDF drawings on a tablet or copies them from it to a folder. A Next
 * click checks the device, then changes the mode or starts a worker thread; the worker's callbacks
 * store the outcome and change the mode again. SetMode sets title and buttons from a table and has
 * EnterPage build the page, whose callbacks write the user's choices into the form. The plain
 * functions at the top decide moves, limits and texts from their arguments, and all but the
 * destination check do so without touching form or disk.
 */
#include "ui/pdf/UnitRegistPDFForm.h"

#include "ui/UnitFirstMenuWizards.h"
#include "ui/UnitWizardMakers.h"

#include "ui/UnitApplicationEvents.h"
#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitDisConnect.h"
#include "ui/pages/UnitAbortedFrame.h"
#include "ui/pages/UnitKoujijName.h"
#include "ui/pages/UnitSelectExistsKouji.h"

#include "Log/UnitCorvelLogFile.h"
#include "WPD/WPDStorage.h"
#include "kokuban_export/UnitPDFAnalyzer.h"
#include "kokuban_export/UnitPDFExporter.h"
#include "kokuban_export/UnitPDFImporter.h"
#include "padlink/UnitKoujiNameGetter.h"
#include "padlink/UnitKoujiNameGetter2.h"
#include "padlink/UnitPad3Utils.h"
#include "padlink/UnitTarvStationPad.h"
#include "platform/SysUtils.h"

#include <QFileInfo>
#include <algorithm>
#include <array>

namespace RegistPdfWizard {

namespace {

using M = TMainMode;
const QString KoujiTitle = QStringLiteral("工事を選択してください");

// One row per mode: title, alert look, Back enabled, and the rule for Next. mmPDF and mmFinished
// have no title here because EnterPage sets one known only at run time. Off is often just the
// starting state, which the page's callback changes once there is a choice. Unchanged leaves the
// button as the page before had it until the list reports a selection.
const std::array<TModeRow, 13> ModeTable = {{
    {M::mmNone, QString(), false, false, TNextRule::Off},
    {M::mmSelectAction, QStringLiteral("行う作業を選択してください"), false, true,
     TNextRule::WhenActionChosen},
    {M::mmSelectExportKouji, KoujiTitle, false, true, TNextRule::Off},
    {M::mmKoujiName, QStringLiteral("工事情報を入力してください"), false, true, TNextRule::WhenKoujiName},
    {M::mmPDF, QString(), false, true, TNextRule::Off},
    {M::mmSelectImportKouji, KoujiTitle, false, true, TNextRule::Unchanged},
    {M::mmSelectImportPDF, QStringLiteral("図面を選択してください"), false, true, TNextRule::Off},
    {M::mmSelectDestFolder, QStringLiteral("図面を保存するフォルダを選択してください"), false, true,
     TNextRule::Off},
    {M::mmImportPDF, QStringLiteral("図面を保存しています..."), false, false, TNextRule::Off},
    {M::mmDeviceError, QString(), false, true, TNextRule::Off},
    {M::mmAborted, QStringLiteral("作業はキャンセルされました"), true, true, TNextRule::Off},
    {M::mmFinished, QString(), false, true, TNextRule::On},
    {M::mmFailed, QString(), false, true, TNextRule::Off},
}};

const QString ContinueExport =
    QStringLiteral("続けて、他の図面を登録しますか？\r\n続ける場合には、「次へ」をクリックして下さい。");
const QString ContinueImport =
    QStringLiteral("続けて、他の図面を出力しますか？\r\n続ける場合には、「次へ」をクリックして下さい。");
// Counted in QString characters of the whole path. CheckDestination refuses a path of 260 or more,
// so 259 is the longest that passes.
constexpr int MaxSavePath = 260;

// Kept outside the form so that a wizard opened later in the same run starts with the same folder.
// NextClicked writes it; the path planning and the importer read it.
QString gLastDestFolder;

} // namespace

const TModeRow& ModeRow(TMainMode AMode) {
    return WizardModes::FindRow(ModeTable, AMode);
}

// Gives the Back move for a mode. Only mmPDF has two possible predecessors: with an existing kouji
// the name page was skipped, so Back goes to the list, otherwise to the name page. Modes without a
// case return a default TBack.
TBack BackMove(TMainMode AMode, bool AKoujiExists) {
    switch (AMode) {
    case M::mmSelectAction:
    case M::mmDeviceError:
    case M::mmAborted:
    case M::mmFinished:
        return {TBackStep::Close, M::mmNone};
    case M::mmSelectExportKouji:
    case M::mmSelectImportKouji:
        return {TBackStep::Go, M::mmSelectAction};
    case M::mmPDF:
        return {TBackStep::Go, AKoujiExists ? M::mmSelectExportKouji : M::mmKoujiName};
    case M::mmKoujiName:
        return {TBackStep::Go, M::mmSelectExportKouji};
    case M::mmSelectImportPDF:
        return {TBackStep::Go, M::mmSelectImportKouji};
    case M::mmSelectDestFolder:
        return {TBackStep::Go, M::mmSelectImportPDF};
    default:
        return {};
    }
}

// Decides which question or refusal comes before an export. Unknown free space does not block: it
// leads to the plain count question. Otherwise the room left after the copy must exceed
// SpareBytes; being exactly equal is not enough. The subtraction is signed, so 400 bytes of
// drawings against 300 free leave -100 instead of wrapping. Too little room is a refusal on a Pad3
// but only a warning on the other generation.
TExportCheck ExportCheck(int AFileCount, int64_t ATotalSize, std::optional<int64_t> AFreeSpace,
                         bool AIsPad3) {
    if (AFileCount <= 0)
        return TExportCheck::NoFiles;
    if (!AFreeSpace || *AFreeSpace - ATotalSize > SpareBytes)
        return TExportCheck::AskCount;
    return AIsPad3 ? TExportCheck::NoRoom : TExportCheck::AskLowSpace;
}

QString ExportCountQuestion(int AFileCount, int64_t ATotalSize) {
    // Rounds to one decimal by scaling to tenths, adding a half and cutting off. For 1600000 bytes
    // that is 15.26 tenths, 15.76 after the half, cut to 15 and shown as 1.5. Totals below half a
    // tenth show as 0.0.
    const double megabytes = double(int64_t(double(ATotalSize) * 10 / 1048576 + 0.5)) / 10;
    return QStringLiteral("%1 個の図面をTarvisolPadに登録します。\r\n(合計サイズ：%2MB)\r\nよろしいですか？")
        .arg(AFileCount)
        .arg(QString::number(megabytes, 'f', 1));
}

// Gathers in one pass what RunDestinationCheck needs for its questions. The save paths must have
// been planned before, as they are read here and not made. One existing target is enough to set
// Exists, so a single overwrite question covers the whole selection.
TDestCheck CheckDestination(const std::vector<TPDFImportItem*>& ASelected) {
    TDestCheck check;
    for (const TPDFImportItem* item : ASelected) {
        ++check.Count;
        check.Size += item->FileSize();
        // Only the file name is measured, over the whole selection and not just the paths that are
        // too long, because the message built from it speaks about the folder for all of them.
        check.LongestName = std::max(check.LongestName, int(QFileInfo(item->SavePath()).fileName().size()));
        if (item->SavePath().size() >= MaxSavePath)
            check.TooLong = true;
        if (QFileInfo::exists(item->SavePath()))
            check.Exists = true;
    }
    return check;
}

QString PathTooLongText(int ALongestName) {
    return QStringLiteral("保存するパスが制限を超えています。\r\nパスの長さが%"
                          "1文字以下のフォルダを\r\n指定してください。")
        .arg(MaxSavePath - ALongestName);
}

QString ImportCountQuestion(int ACount, int64_t ASize) {
    return QStringLiteral(
               "%1 個の図面をTarvisolPadから取り出します。\r\n(合計サイズ：%2)\r\nよろしいですか？")
        .arg(ACount)
        .arg(FormatDataSize(ASize));
}

// Both directions end with the question whether to go on. The counts come before it only when
// something failed; in the conditional the added question belongs to the failure branch, while the
// other branch is that question alone.
TFinishedText FinishedText(bool AExport, int ADoneCount, int AErrorCount) {
    if (AExport)
        return {QStringLiteral("図面の登録が完了しました"),
                AErrorCount == 0
                    ? ContinueExport
                    : QStringLiteral(
                          "登録に失敗した図面があります。\r\n　　登録した図面 : %1\r\n　　失敗した図面 : "
                          "%2\r\n\r\n")
                              .arg(ADoneCount)
                              .arg(AErrorCount) +
                          ContinueExport};
    return {
        QStringLiteral("図面の出力が完了しました"),
        AErrorCount == 0
            ? ContinueImport
            : QStringLiteral(
                  "保存に失敗した図面があります。\r\n　　保存した図面 : %1\r\n　　失敗した図面 : %2\r\n\r\n")
                      .arg(ADoneCount)
                      .arg(AErrorCount) +
                  ContinueImport};
}

} // namespace RegistPdfWizard

using namespace RegistPdfWizard;

namespace {
const QString NoKoujiText = QStringLiteral(
    "TarvisolPadに工事がありません。\r\nTarvisolPadに工事を登録してから\r\n再度お試しください。");
const QString NoDrawingsText = QStringLiteral("TarvisolPadには図面が登録されていません。");
const QString ReadingText = QStringLiteral("読み込み中...端末の接続を外さないでください。");
const QString ImportFailedText = QStringLiteral(
    "図面の取り出しに失敗しました。\r\nTarvisolPadとの接続を確認してから\r\n再度お試しください。");
} // namespace

TRegistPDFForm::TRegistPDFForm(QWidget* parent) : TBaseForm(parent), FIdle(new TApplicationEvents(this)) {
    setWindowFlag(Qt::Window);
    FormCreate();
    // The first page waits for an idle moment, which gives the maker time to set the device id and
    // the tablet generation after construction. The handler removes itself so that later idle
    // events do not throw the wizard back to its start.
    FIdle->OnIdle = [this](QObject*, bool&) {
        FIdle->OnIdle = {};
        SetMode(TMainMode::mmSelectAction);
    };
}

TRegistPDFForm::~TRegistPDFForm() {
    // The page goes first, while the form's members still exist, because its callbacks capture
    // this form and read them.
    FMainPage.Free();
    // Threads still running are let go (they belong to this form); a
    // transfer never runs here, as the close waits for it.
    for (TThread* thread :
         std::initializer_list<TThread*>{FExporter, FAnalyzer, FImporter, FReader, FReader2})
        if (thread)
            thread->Abandon();
}

QString TRegistPDFForm::LastDestFolder() {
    return gLastDestFolder;
}

bool TRegistPDFForm::Working() const {
    return WorkLocked();
}

// Asked at each Next click, after the kouji reader ends and after an export that reported no
// failure of its own. A false answer at any of these points leads to mmDeviceError.
bool TRegistPDFForm::PadPresent() const {
    return FIsTarvisolPad3
               ? TPad3Utils::IsPad3Connected(FDevicePnpId)
               : TWPDStorage::CheckDeviceHasDCIMFolder(FDevicePnpId, QStringLiteral("TarvCamera"));
}

bool TRegistPDFForm::PadBusy() const {
    // The busy test of the tablet's own generation; neither makes a folder.
    return FIsTarvisolPad3 ? TPad3Utils::PadIsWorking(FDevicePnpId, false)
                           : TTarvStationPadUtils::PadIsWorking(FDevicePnpId, false);
}

// Replaces the page and sets title and buttons for the new mode. Asking for the current mode does
// nothing, so a page is not rebuilt that way. The old page is freed and FMode changed before the
// new page is built, because page callbacks compare against both.
void TRegistPDFForm::SetMode(TMainMode AMode) {
    if (AMode == FMode)
        return;
    FMainPage.Free();
    FMode = AMode;
    SetNeedSepalate(AMode == TMainMode::mmSelectExportKouji);
    const TModeRow& row = ModeRow(AMode);
    WizardModes::ShowTitle(*this, row.Title, row.Alert);
    SetBtnBackEnabled(row.Back);
    // Runs before EnterPage, so a page that knows better can still change Next while it is being
    // built; mmSelectImportPDF does so for a selection made earlier.
    switch (row.Next) {
    case TNextRule::Off:
        SetBtnNextEnabled(false);
        break;
    case TNextRule::On:
        SetBtnNextEnabled(true);
        break;
    case TNextRule::WhenActionChosen:
        SetBtnNextEnabled(FAction != TPdfActionType::patNone);
        break;
    case TNextRule::WhenKoujiName:
        SetBtnNextEnabled(IsValidKoujiNameText(FKoujiName));
        break;
    case TNextRule::Unchanged:
        break;
    }
    // A page that cannot be entered leads to the device error page. If that page fails as well,
    // the nested call finds the mode already set and returns, so the recursion ends.
    if (!WizardModes::EnterMode(QStringLiteral("TRegistPDFForm.SetMode"),
                                [this, AMode] { EnterPage(AMode); })) {
        SetMode(TMainMode::mmDeviceError);
        return;
    }
    BringCommandDialogToFront();
}

// Builds the page of a mode and connects it to the form. The callbacks first check that their page
// is still the one shown, and many also check the mode, so a late signal from a replaced page
// cannot alter choices or buttons. Two modes can return without a page when there is nothing to
// list; they show a message that closes the wizard.
void TRegistPDFForm::EnterPage(TMainMode AMode) {
    switch (AMode) {
    case TMainMode::mmSelectAction: {
        auto* page = new TSelectPDFActionFrame(this);
        // The earlier action is put back before the callback is attached. Next is already right at
        // this point, since the table rule looked at FAction.
        page->SetActionType(FAction);
        page->SetCallback([this, page](QObject* Sender, TPdfActionType pat) {
            if (Sender != FMainPage.Page() || Sender != page)
                return;
            FAction = pat;
            if (FMode == TMainMode::mmSelectAction)
                SetBtnNextEnabled(pat != TPdfActionType::patNone);
        });
        FMainPage.Place(page, PageRect());
        break;
    }
    case TMainMode::mmSelectExportKouji: {
        std::vector<TKoujiItem*> items;
        FKoujiItems.ListupKoujiItems(items);
        if (items.empty()) {
            ShowMessageThenClose(NoKoujiText);
            return;
        }
        // Names are compared by character code, not by locale. The sort is stable, so kouji with
        // equal names keep the order in which the list gave them.
        std::stable_sort(items.begin(), items.end(), [](const TKoujiItem* a, const TKoujiItem* b) {
            return a->KoujiName() < b->KoujiName();
        });
        TSelectExistsKoujiFrame::TKoujiList rows;
        const TKoujiItem* chosen = nullptr;
        for (const TKoujiItem* item : items) {
            rows.push_back({item->KoujiName(), item});
            // The kouji chosen before, by its id, not another of its name.
            if (FKoujiExists && item->KoujiName() == FKoujiName && item->Pad3KoujiId() == FPad3KoujiId)
                chosen = chosen ? chosen : item;
        }
        auto* page = new TSelectExistsKoujiFrame(this);
        page->SetKoujiList(std::move(rows));
        page->SetOnSelect([this, page](QObject* Sender, const QString& Name, const void* Object) {
            if (Sender != FMainPage.Page() || Sender != page || FMode != TMainMode::mmSelectExportKouji)
                return;
            // The name and the id are stored together because a name alone may fit several kouji.
            // The company name belongs to a new kouji only and is dropped. A row without an object
            // gives id 0, and an empty name turns Next off again.
            FKoujiName = Name;
            FPad3KoujiId = Object ? static_cast<const TKoujiItem*>(Object)->Pad3KoujiId() : 0;
            FCompanyName.clear();
            FKoujiExists = !Name.isEmpty();
            SetBtnNextEnabled(FKoujiExists);
        });
        FMainPage.Place(page, PageRect());
        // Next starts off in this mode and the select callback is what enables it, so the handler
        // is attached before the earlier choice is put back. chosen is null when there was none or
        // it is no longer listed.
        page->SetSelected(chosen);
        break;
    }
    case TMainMode::mmKoujiName: {
        auto* page = new TKoujiNameFrame(this);
        page->SetKoujiInfo(FKoujiName, FCompanyName, false);
        page->SetOnKoujiNameChanged([this, page](QObject*, const QString& AName) {
            if (FMainPage.Page() != page)
                return;
            FKoujiName = AName;
            SetBtnNextEnabled(IsValidKoujiNameText(AName));
        });
        page->SetOnCompanyNameChanged([this, page](QObject*, const QString& AName) {
            if (FMainPage.Page() == page)
                FCompanyName = AName;
        });
        FMainPage.Place(page, PageRect());
        if (page->MemoKoujiName->isEnabled() && page->MemoKoujiName->isVisible())
            page->MemoKoujiName->setFocus();
        break;
    }
    case TMainMode::mmPDF: {
        // Line breaks are taken out of a copy, for the title only. FKoujiName keeps them, as the
        // page and the exporter are given the name unaltered.
        SetTitle(QString(FKoujiName).remove(u'\r').remove(u'\n'));
        auto* page = new TSelectPDFFrame(this);
        page->SetOwnerForm(this);
        page->SetIsTarvisolPad3(FIsTarvisolPad3);
        page->SetKoujiName(FKoujiName);
        page->SetOnCountChanged([this, page](QObject*, int ACount) {
            if (FMainPage.Page() == page && FMode == TMainMode::mmPDF)
                SetBtnNextEnabled(ACount > 0);
        });
        FMainPage.Place(page, PageRect());
        page->SetDevicePnpId(FDevicePnpId);
        break;
    }
    case TMainMode::mmSelectImportKouji: {
        std::vector<std::pair<QString, TPDFFolder*>> childs;
        // Without a root folder the list stays empty and ends in the same message as a tablet that
        // has no drawings.
        if (FRootPdfFolder)
            FRootPdfFolder->ListupChildNames(childs);
        std::erase_if(childs, [](const auto& child) { return !child.second->HasPdfFiles(true); });
        if (childs.empty()) {
            ShowMessageThenClose(NoDrawingsText);
            return;
        }
        std::stable_sort(childs.begin(), childs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        TSelectExistsKoujiFrame::TKoujiList rows;
        // The rows carry plain pointers into the tree under FRootPdfFolder, so that tree must stay
        // in place while this page or FImportFolder refers to it.
        for (const auto& [name, folder] : childs)
            rows.push_back({name, folder});
        auto* page = new TSelectExistsKoujiFrame(this);
        page->SetKoujiList(std::move(rows));
        page->SetOnSelect([this, page](QObject* Sender, const QString&, const void* Object) {
            if (Sender != FMainPage.Page() || Sender != page || FMode != TMainMode::mmSelectImportKouji)
                return;
            // The cast only takes off the const added by the list's untyped pointer. The rows were
            // filled from plain TPDFFolder pointers, and the later path planning needs the folder
            // in that form.
            FImportFolder = const_cast<TPDFFolder*>(static_cast<const TPDFFolder*>(Object));
            SetBtnNextEnabled(FImportFolder != nullptr);
        });
        FMainPage.Place(page, PageRect());
        page->SetSelected(FImportFolder);
        break;
    }
    case TMainMode::mmSelectImportPDF: {
        auto* page = new TSelectImportPdfFrame(this);
        page->SetRootPdfFolder(FImportFolder);
        page->SetOnSelectChanged([this, page](QObject*) {
            if (FMainPage.Page() == page && FMode == TMainMode::mmSelectImportPDF)
                SetBtnNextEnabled(FImportFolder && FImportFolder->Selected());
        });
        // The selection is kept in the folder tree, not in the page. After Back from the
        // destination page it is still there, so Next is set from the tree at once instead of
        // waiting for a change.
        SetBtnNextEnabled(FImportFolder && FImportFolder->Selected());
        FMainPage.Place(page, PageRect());
        break;
    }
    case TMainMode::mmSelectDestFolder: {
        auto* page = new TSelectDestFolderFrame(this);
        // A remembered folder may have been removed or renamed since, so Next depends on the path
        // being a directory now, not just on its being filled in.
        page->SetOnFolderChanged([this, page](QObject*, const QString& AFolderPath) {
            if (FMainPage.Page() == page && FMode == TMainMode::mmSelectDestFolder)
                SetBtnNextEnabled(!AFolderPath.isEmpty() && QFileInfo(AFolderPath).isDir());
        });
        FMainPage.Place(page, PageRect());
        page->SetDestFolderPath(gLastDestFolder);
        break;
    }
    // This mode has no page of its own. Entering it starts the copy, so the confirmed question
    // only has to change the mode; Back and Next are both off until a report moves the wizard on.
    case TMainMode::mmImportPDF:
        StartImport();
        break;
    case TMainMode::mmDeviceError:
        // The dialog's result is not looked at: either answer closes the wizard.
        ShowDisConnectForm(this, [this](QObject*, TConfirmDisConnectResult) { CloseWizard(); });
        break;
    case TMainMode::mmAborted:
        FMainPage.Place(new TAbortedFrame(this), PageRect());
        break;
    case TMainMode::mmFinished: {
        // Reads the direction and the counts left by the last transfer, so a worker callback must
        // store them before it switches to mmFinished. FErrorMessage has the same rule for
        // mmFailed.
        const TFinishedText finished = FinishedText(FLastWasExport, FDoneCount, FErrorCount);
        SetTitle(finished.Title);
        auto* page = new TFinishedRegistPDFFrame(this);
        FMainPage.Place(page, PageRect());
        page->SetInfoText(finished.Text);
        break;
    }
    case TMainMode::mmFailed:
        ShowMessageThenClose(FErrorMessage);
        break;
    case TMainMode::mmNone:
        break;
    }
}

void TRegistPDFForm::resizeEvent(QResizeEvent* event) {
    TBaseForm::resizeEvent(event);
    FMainPage.Fit(PageRect());
}

void TRegistPDFForm::CloseWizard() {
    close();
}

// Closes the wizard whichever way the message is answered. The guarded pointer covers an answer
// that arrives after the form has gone.
void TRegistPDFForm::ShowMessageThenClose(const QString& AText) {
    ShowConfirmDialog(this, AText, true, 0, [self = QPointer<TRegistPDFForm>(this)](QObject*, bool) {
        if (self)
            self->CloseWizard();
    });
}

void TRegistPDFForm::BackClicked(QObject*) {
    const TBack move = BackMove(FMode, FKoujiExists);
    if (move.Step == TBackStep::Close)
        CloseWizard();
    else if (move.Step == TBackStep::Go)
        SetMode(move.Target);
}

// Tests the device before acting on the page, whatever the mode. Presence comes first, since a
// busy test means little for a tablet that is not connected. A missing tablet leads to the error
// page, a busy one to a message that closes the wizard.
void TRegistPDFForm::NextClicked(QObject*) {
    if (!PadPresent()) {
        SetMode(TMainMode::mmDeviceError);
        return;
    }
    if (PadBusy()) {
        ShowMessageThenClose(PadBusyText);
        return;
    }
    switch (FMode) {
    case TMainMode::mmSelectAction:
        if (FAction == TPdfActionType::patExport) {
            // The wizard can come round again from mmFinished, so kouji from an earlier read are
            // dropped before a new one. No kouji list page is up in this mode, so no row still
            // points at the items.
            FKoujiItems.Clear();
            StartKoujiReader();
        } else if (FAction == TPdfActionType::patImport) {
            StartAnalyzer();
        }
        break;
    case TMainMode::mmSelectExportKouji:
        // A chosen kouji goes straight to the drawings; an empty name leads to the page where a
        // new one is entered. BackMove later uses the same flag to retrace the route.
        FKoujiExists = !FKoujiName.isEmpty();
        FCompanyName.clear();
        SetMode(FKoujiExists ? TMainMode::mmPDF : TMainMode::mmKoujiName);
        break;
    case TMainMode::mmKoujiName:
        SetMode(TMainMode::mmPDF);
        break;
    case TMainMode::mmPDF:
        RunExportCheck();
        break;
    case TMainMode::mmSelectImportKouji:
        SetMode(TMainMode::mmSelectImportPDF);
        break;
    case TMainMode::mmSelectImportPDF:
        SetMode(TMainMode::mmSelectDestFolder);
        break;
    case TMainMode::mmSelectDestFolder:
        // Stored before the check starts, because both the planned paths and the importer take the
        // folder from this variable and not from the page.
        if (auto* page = qobject_cast<TSelectDestFolderFrame*>(FMainPage.Page()))
            gLastDestFolder = page->DestFolderPath();
        RunDestinationCheck();
        break;
    case TMainMode::mmFinished:
        // Starts another round in the same form. FAction is kept, so the action page comes up with
        // the last action marked and Next enabled.
        SetMode(TMainMode::mmSelectAction);
        break;
    default:
        break;
    }
}

// --- kouji readers ---------------------------------------------------------

template <class TReader> void TRegistPDFForm::RunKoujiReader(TReader* AReader, QPointer<TReader>& ASlot) {
    AReader->SetDevicePnpId(FDevicePnpId);
    AReader->SetNeedPhoto(false);
    // The slot is one of the form's own members, FReader or FReader2, so the captured reference
    // stays good after this method returns. The canceled flag is read through the slot and
    // therefore has to be taken before the slot is cleared.
    AReader->SetOnTerminate([this, &ASlot](TThread* Sender) {
        if (Sender != ASlot)
            return;
        const bool canceled = ASlot->Canceled();
        ASlot.clear();
        ReaderEnded(canceled);
    });
    // The reader's end is its termination, which picks the next page.
    StartWorker(ASlot, AReader, {false, TWorkerEnd::weTermination});
}

// Starts the reader that fits the tablet generation. Both are tested for being busy, since they
// fill the same list and share the progress screen. The branches differ in how progress and found
// kouji are reported, and meet again in RunKoujiReader.
void TRegistPDFForm::StartKoujiReader() {
    if (WorkerBusy(FReader.data()) || WorkerBusy(FReader2.data()))
        return;
    if (FIsTarvisolPad3) {
        auto* reader = new TKoujiNameGetter2(this);
        reader->SetCallback([this](TKoujiNameGetter2* Sender, TWPDCallbackType wct,
                                   const TKoujiNameItem2* AItem, int32_t AProgress) {
            if (Sender != FReader2)
                return;
            switch (wct) {
            case TWPDCallbackType::wctStarted:
                ShowProgressScreen(ReadingText);
                break;
            case TWPDCallbackType::wctInterim:
                // One report can carry progress, a found kouji or both, so the percentage is
                // updated even when there is no item. Kouji without a name are left out of the
                // list.
                SetProgressPercent(AProgress);
                if (AItem && !AItem->KoujiName().isEmpty())
                    KoujiFound(AItem->KoujiName(), AItem->ReferenceNumber(), AItem->KoujiId(),
                               AItem->LastModified());
                break;
            // Any other report counts as the end and only closes the progress screen. The next
            // page is chosen at termination, where cancelling can be told from a normal end.
            default:
                ReaderProgress(100, true);
                break;
            }
        });
        RunKoujiReader(reader, FReader2);
        return;
    }
    auto* reader = new TKoujiNameGetter(this);
    reader->SetCallback([this](TKoujiNameGetter* Sender, TKoujiNameGetter::TCallbackType ct,
                               const TKoujiNameItem* AItem, int32_t AProgress) {
        if (Sender != FReader)
            return;
        using T = TKoujiNameGetter::TCallbackType;
        switch (ct) {
        case T::kngStart:
            ShowProgressScreen(ReadingText);
            break;
        case T::kngProgress:
            SetProgressPercent(AProgress);
            break;
        case T::kngInterim:
            // This reader reports kouji apart from progress. The kouji id is passed as 0, where
            // the other branch passes the one from its item.
            if (AItem && !AItem->KoujiName().isEmpty())
                KoujiFound(AItem->KoujiName(), AItem->ReferenceNumber(), 0, AItem->LastModified());
            break;
        default:
            ReaderProgress(100, true);
            break;
        }
    });
    RunKoujiReader(reader, FReader);
}

void TRegistPDFForm::KoujiFound(const QString& AName, int32_t AReferenceNumber, int32_t APad3KoujiId,
                                TDateTime ALastDate) {
    if (TKoujiItem* item = FKoujiItems.FindKoujiItem(AName, AReferenceNumber, APad3KoujiId, true))
        item->SetLastDate(ALastDate);
}

void TRegistPDFForm::ReaderProgress(int AProgress, bool AEnd) {
    SetProgressPercent(AProgress);
    if (AEnd)
        HideProgressScreen();
}

// Picks the page after a read. The progress screen is hidden here as well, for a thread that ends
// without a final report. Cancelling is tested first, so a cancelled read shows the aborted page
// even if the tablet has been unplugged meanwhile.
void TRegistPDFForm::ReaderEnded(bool ACanceled) {
    HideProgressScreen();
    if (ACanceled)
        SetMode(TMainMode::mmAborted);
    else
        SetMode(PadPresent() ? TMainMode::mmSelectExportKouji : TMainMode::mmDeviceError);
}

// --- export --------------------------------------------------------------

void TRegistPDFForm::RunExportCheck() {
    auto* page = qobject_cast<TSelectPDFFrame*>(FMainPage.Page());
    if (!page)
        return;
    const int count = page->FileCount();
    const int64_t size = page->TotalFileSize();
    // Used by both questions that can be answered with yes. By the time the answer comes the form
    // may be gone or on another page, and then nothing is started.
    const auto startExport = [self = QPointer<TRegistPDFForm>(this)](QObject*, bool yes) {
        if (self && yes && self->FMode == TMainMode::mmPDF)
            self->StartExport();
    };
    switch (ExportCheck(count, size, page->DeviceFreeSpace(), FIsTarvisolPad3)) {
    case TExportCheck::NoFiles:
        ShowConfirmDialog(this, NoDrawingsChosenText, true, 0, {});
        break;
    case TExportCheck::AskCount:
        ShowConfirmDialog(this, ExportCountQuestion(count, size), false, 0, startExport);
        break;
    case TExportCheck::NoRoom:
        ShowConfirmDialog(this, NoRoomText, true, 0, {});
        break;
    case TExportCheck::AskLowSpace:
        ShowConfirmDialog(this, LowSpaceQuestion, false, 0, startExport);
        break;
    }
}

// Hands the drawings on the current page, together with the kouji data, to an exporter thread. The
// page must still be the drawing page, as its entries are the source list.
void TRegistPDFForm::StartExport() {
    auto* page = qobject_cast<TSelectPDFFrame*>(FMainPage.Page());
    if (!page)
        return;
    StartWorker(FExporter, [this, page] {
        const auto items = page->Entries().ListupPDFExportItems();
        std::vector<const TPDFExportItem*> sources;
        // The plain pointers are borrowed from items, so items must stay in scope until
        // SetSourceItems has been called.
        for (const auto& item : items)
            sources.push_back(item.get());
        auto* exporter = new TPDFExporter(this);
        exporter->SetDevicePnpId(FDevicePnpId);
        exporter->SetKoujiName(FKoujiName);
        exporter->SetNewKouji(!FKoujiExists);
        exporter->SetCompanyName(FCompanyName);
        exporter->SetIsTarvisolPad3(FIsTarvisolPad3);
        exporter->SetPad3KoujiId(FPad3KoujiId);
        exporter->SetSourceItems(sources);
        exporter->SetCallBack([this](TPDFExporter* Sender, TWPDCallbackType AType, int AProgress) {
            if (Sender != FExporter)
                return;
            if (AType == TWPDCallbackType::wctStarted)
                ShowProgressScreen(QStringLiteral("図面を登録しています。\r\nしばらくお待ちください。"));
            else if (AType == TWPDCallbackType::wctInterim)
                SetProgressPercent(AProgress);
            else
                HideProgressScreen();
        });
        exporter->SetOnTerminate([this](TThread* Sender) {
            if (Sender != FExporter)
                return;
            // The plain pointer is kept because the outcome is still read below. Clearing the slot
            // first makes any further callback from this exporter fail its sender test.
            TPDFExporter* ended = FExporter;
            FExporter.clear();
            HideProgressScreen();
            FLastWasExport = true;
            // The order decides which outcome is shown. Cancelling comes before the failures, and
            // those before the presence test, so a specific message is preferred to the general
            // device error. Drawings that failed one by one do not count as a failed run: with 8
            // registered and 2 failed the wizard still reaches mmFinished and shows both numbers.
            if (ended->Canceled()) {
                SetMode(TMainMode::mmAborted);
            } else if (ended->CreatePDFFolderFailed()) {
                FErrorMessage = QStringLiteral("PDFの保存フォルダの作成に失敗しました。");
                SetMode(TMainMode::mmFailed);
            } else if (ended->SetupWPDFailed()) {
                FErrorMessage =
                    QStringLiteral("TarvisolPadとの接続に失敗しました。\r\n再度接続して、お試しください。");
                SetMode(TMainMode::mmFailed);
            } else if (ended->CreateNewKoujiFailed()) {
                FErrorMessage = QStringLiteral("新規工事の登録に失敗しました。");
                SetMode(TMainMode::mmFailed);
            } else if (PadPresent()) {
                FDoneCount = ended->RegistCount();
                FErrorCount = ended->ErrorCount();
                MarkTransferSucceeded();
                SetMode(TMainMode::mmFinished);
            } else {
                SetMode(TMainMode::mmDeviceError);
            }
        });
        return exporter;
        // Its termination decides where the wizard goes: the wizard stays
        // locked until then, so that end never jumps from another page.
    }, {true, TWorkerEnd::weTermination});
}

// --- import --------------------------------------------------------------

void TRegistPDFForm::StartAnalyzer() {
    // Only one analysis runs at a time. Its reports, not its termination, choose the next page.
    if (WorkerBusy(FAnalyzer.data()))
        return;
    auto* analyzer = new TPDFAnalyzer(
        FDevicePnpId, FIsTarvisolPad3,
        [this](TPDFAnalyzer* Sender, TPDFImportCallbackType AType, TPDFImportItem* AItem) {
            if (Sender != FAnalyzer)
                return;
            switch (AType) {
            case TPDFImportCallbackType::ctStarted:
                ShowProgressScreen(QStringLiteral("情報を取得しています。\r\nしばらくお待ちください。"));
                break;
            case TPDFImportCallbackType::ctInterim:
                // The analysis gives no percentage here, so the name of the file being read is
                // shown as the sign of progress.
                if (AItem)
                    SetProgressTitle(AItem->FileName());
                break;
            case TPDFImportCallbackType::ctCompleted:
                HideProgressScreen();
                // FImportFolder points into the tree held by FRootPdfFolder, so it is cleared
                // before the new tree replaces the old one. The list page then opens without an
                // earlier choice.
                FImportFolder = nullptr;
                FRootPdfFolder = Sender->ReleaseRootFolder();
                SetMode(TMainMode::mmSelectImportKouji);
                break;
            case TPDFImportCallbackType::ctAborted:
                HideProgressScreen();
                SetMode(TMainMode::mmAborted);
                break;
            case TPDFImportCallbackType::ctFailed:
                HideProgressScreen();
                SetMode(TMainMode::mmDeviceError);
                break;
            }
        },
        this);
    // The final report has already moved the wizard on, so termination only empties the slot, and
    // only if it still holds this analyzer.
    analyzer->SetOnTerminate([this](TThread* Sender) {
        if (Sender == FAnalyzer)
            FAnalyzer.clear();
    });
    StartWorker(FAnalyzer, analyzer);
}

// Plans the target paths, then goes from refusals to questions: nothing selected, path too long,
// files to overwrite, and last the count. The copy starts only after the last question is answered
// with yes.
void TRegistPDFForm::RunDestinationCheck() {
    if (!FImportFolder)
        return;
    // Must come before CheckDestination, which reads the planned save paths to measure them and to
    // look for existing files.
    TPDFImporter::PlanSavePaths(*FImportFolder, gLastDestFolder);
    std::vector<TPDFImportItem*> selected;
    FImportFolder->AppendSelectedItems(selected, true);
    const TDestCheck check = CheckDestination(selected);
    if (check.Count == 0) {
        ShowConfirmDialog(this, NoDrawingsChosenText, true, 0, {});
        return;
    }
    if (check.TooLong) {
        ShowConfirmDialog(this, PathTooLongText(check.LongestName), true, 0, {});
        return;
    }
    // Holds the check result by value, because the answer arrives after this method has returned.
    // Form and mode are tested again at both answers, as either may have changed while a question
    // was open.
    const auto askCount = [self = QPointer<TRegistPDFForm>(this), check](QObject*, bool yes) {
        if (!self || !yes || self->FMode != TMainMode::mmSelectDestFolder)
            return;
        ShowConfirmDialog(self, ImportCountQuestion(check.Count, check.Size), false, 0,
                          [self](QObject*, bool go) {
                              if (self && go && self->FMode == TMainMode::mmSelectDestFolder)
                                  self->SetMode(TMainMode::mmImportPDF);
                          });
    };
    // With 3 drawings of which 1 already exists, the user is asked about overwriting and then
    // about the count. With none existing, the direct call with true acts as that first yes, so
    // only the count is asked.
    if (check.Exists)
        ShowConfirmDialog(this, OverwriteQuestion, false, 0, askCount);
    else
        askCount(this, true);
}

void TRegistPDFForm::StartImport() {
    if (!FImportFolder)
        return;
    // Unlike the export there is no termination handler: the last report picks the next page,
    // which is why the worker is registered with weLastReport. Completed, aborted and failed each
    // hide the progress screen before the mode changes.
    StartWorker(FImporter, [this] {
        auto* importer = new TPDFImporter(
            FDevicePnpId, FImportFolder,
            [this](TPDFImporter* Sender, TPDFImportCallbackType AType, int AProgress) {
                if (Sender != FImporter)
                    return;
                switch (AType) {
                case TPDFImportCallbackType::ctStarted:
                    ShowProgressScreen(
                        QStringLiteral("図面を取り出しています。\r\nしばらくお待ちください。"));
                    break;
                case TPDFImportCallbackType::ctInterim:
                    SetProgressPercent(AProgress);
                    break;
                case TPDFImportCallbackType::ctCompleted:
                    HideProgressScreen();
                    FLastWasExport = false;
                    // The counts are stored before the mode change because the finished page reads
                    // them on entry. Completed does not mean without errors; single files that
                    // failed appear in the second number.
                    FDoneCount = Sender->SavedCount();
                    FErrorCount = Sender->ErrorCount();
                    MarkTransferSucceeded();
                    SetMode(TMainMode::mmFinished);
                    break;
                case TPDFImportCallbackType::ctAborted:
                    HideProgressScreen();
                    SetMode(TMainMode::mmAborted);
                    break;
                case TPDFImportCallbackType::ctFailed:
                    HideProgressScreen();
                    FErrorMessage = ImportFailedText;
                    SetMode(TMainMode::mmFailed);
                    break;
                }
            },
            this);
        // Must be the folder the save paths were planned with. Both come from gLastDestFolder,
        // which nothing here changes between the check and this point.
        importer->SetSaveFolder(gLastDestFolder);
        return importer;
    }, {true, TWorkerEnd::weLastReport});
}

// Puts the maker into the first menu's hook, so this has to run before the menu asks for the
// wizard. The maker keeps no state: a call builds a new form, sets the device on it before its
// first idle event, and passes ownership to the caller.
void InstallRegistPDFFormMaker() {
    FirstMenuWizards::RegistPDFForm = [](QWidget* AOwner, const TPdfWizardInputs& AInputs) {
        auto form = std::make_unique<TRegistPDFForm>(AOwner);
        form->SetDevicePnpId(AInputs.DevicePnpId);
        form->SetIsTarvisolPad3(AInputs.IsTarvisolPad3);
        return TFirstMenuWizard{std::move(form), {}, {}};
    };
}
