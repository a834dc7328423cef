/*
 * Takes the user from a connected tablet to finished ledgers: kouji list, photo import, sorting
 * type, bookshelf, album registration, box creation. Each stage is a mode: PostMainMode stores the
 * next one, and the idle handler enters it through SetMainMode, which swaps the page and runs the
 * entry function from the mode table. Long work runs in worker threads, whose callbacks fill
 * FKoujiItems and FBoxItems and post the mode that follows. StartRegistration takes the job lock
 * and the bookshelf lock, which stay held until the box creator ends or a failure path releases
 * them. Waits handle events, so the form can close or vanish inside them.
 */
#include "ui/daichou/UnitCreateDaichou.h"

#include "ui/UnitFirstMenuWizards.h"
#include "ui/UnitWizardMakers.h"

#include "ui/UnitDisConnect.h"
#include "ui/UnitScreenForm.h"
#include "ui/UnitStandardDialogs.h"
#include "ui/daichou/UnitDaichouMessagePages.h"
#include "ui/daichou/UnitSelectBox2.h"
#include "ui/daichou/UnitSelectDaichouKouji.h"
#include "ui/daichou/UnitSelectRegistAlbum.h"
#include "ui/daichou/UnitSelectRegistType.h"
#include "ui/pages/UnitAbortedFrame.h"
#include "ui/pages/UnitNoOstrabel.h"
#include "ui/pages/UnitSelectBks2.h"

#include "Log/UnitCorvelLogFile.h"
#include "WPD/WPDStorage.h"
#include "album/UnitOstrabelApplications.h"
#include "album/UnitOstrabelControl.h"
#include "album/UnitOstrabelNetProf.h"
#include "album/UnitRegistMemory.h"
#include "foundation/UnitConnectOptions.h"
#include "padlink/UnitPad3Utils.h"
#include "padlink/UnitTarvStationPad.h"
#include "platform/Exceptions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QThread>
#include <array>
#include <atomic>

using Daichou::TMainMode;
namespace DText = Daichou::Text;

namespace {
// Serves both TabletPresent and StartPad2Import: a tablet that is no Pad3 counts as present when
// this folder is found on it, and its photos are imported from the same folder.
const QString CameraFolder = QStringLiteral("TarvCamera");
const QString ReadingTitle = QStringLiteral("読み込み中...端末の接続を外さないでください。");
const QString Pad3ImportTitle = QStringLiteral("工事の写真を読み込んでいます...\r\n端末の接続を外さないでください。");
const QString Pad2ConnectTitle = QStringLiteral("TarvisolPadに接続しています...\r\n端末の接続を外さないでください。");
const QString Pad2SearchTitle = QStringLiteral("工事の写真を検索しています...\r\n端末の接続を外さないでください。");
const QString AnalizeTitle = QStringLiteral("仕分け情報を読み込んでいます...");
const QString RegistScreenText = QStringLiteral("台帳を作成しています");
const QString BoxScreenText = QStringLiteral("台帳を整理しています");
const QString ChooseBookShelfCaption = QStringLiteral("本棚の選択");
const QString ProgramCaption = QStringLiteral("Tarvisolコネクト");

// Keeps the hourglass while it lives.
class TWaitCursor {
public:
    // Qt stacks override cursors, so each set needs exactly one restore. The destructor gives it
    // on exceptions too, and copying is barred because a copy would restore twice.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

void HandleMessages() {
    // Handles waiting events for at most about 50 ms. A handler run in here may close or destroy
    // the form, which is why the longer waits below recheck a QPointer and FClosing after each
    // call.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}
} // namespace

// Titles: nullptr keeps the title; %1 stands for the bookshelf name.
const TCreateDaichouForm::TModeRow& TCreateDaichouForm::ModeRow(TMainMode AMode) {
    using F = TCreateDaichouForm;
    using enum Daichou::TMainMode;
    // ModeRow uses the mode's value as the index, so the rows must stand in the order of the enum.
    // After the alert flag come Back and Next: 1 turns the button on, 0 turns it off, -1 leaves it
    // alone. mmSelectKouji, with 1 and -1, turns Back on and leaves Next to its entry function.
    static const std::array<TModeRow, Daichou::MainModeCount> rows = {{
        {mmNone, nullptr, false, -1, -1, &F::EnterNone},
        {mmFirst, nullptr, false, -1, -1, &F::EnterFirst},
        {mmNoOstrabel, u"このパソコンには「Ostrabel」がインストールされていません。", true, 1, 0, &F::EnterNoOstrabel},
        {mmInport, u"読み込み中...端末の接続を外さないでください。", false, 0, 0, &F::EnterInport},
        {mmInportFailed, u"写真の読み込みに失敗しました。", true, 1, 0, &F::EnterInportFailed},
        {mmAborted, u"作業はキャンセルされました。", true, 1, 0, &F::EnterAborted},
        {mmDeviceError, nullptr, false, 1, 0, &F::EnterDeviceError},
        {mmSelectKouji, u"工事を選択してください。", false, 1, -1, &F::EnterSelectKouji},
        {mmSelectRegistType, u"写真を仕分ける方法を選択してください。", false, 1, 1, &F::EnterSelectRegistType},
        {mmConfirmSameRegistType, nullptr, false, -1, -1, &F::EnterNone},
        {mmRegistBookShelf, nullptr, false, -1, -1, &F::EnterNone},
        {mmSelectBox, u"台帳の仕分け方法を選んでください。", false, 1, 1, &F::EnterSelectBox},
        {mmSelectRegistAlbum, u"写真を取り込む台帳を選んでください。", false, 1, 0, &F::EnterSelectRegistAlbum},
        {mmSelectBookShelfNormal, u"Ostrabelを起動しています...", false, 0, 0, &F::EnterSelectBookShelfNormal},
        {mmConfirmBookShelfCals, u"台帳を保存する本棚を確認してください。", false, 1, 1, &F::EnterConfirmBookShelfCals},
        {mmSelectBookShelfCals, u"写真の保存先となる本棚を選択してください。", false, 1, 0, &F::EnterSelectBookShelfCals},
        {mmBookShelfError, u"Ostrabelの本棚が確認出来ませんでした。", true, 1, 0, &F::EnterBookShelfError},
        {mmBookShelfUsed, u"本棚「%1」は他のPCで使用中です。", true, 1, 0, &F::EnterBookShelfUsed},
        {mmLockBookShelfFailed, u"本棚「%1」は他のPCで使用中です。", true, 1, 0, &F::EnterBookShelfUsed},
        {mmRegistAlbum, u"台帳を作成しています．．．", false, 0, 0, &F::EnterRegistAlbum},
        {mmRegistError, u"台帳の作成に失敗しました。", true, 1, 0, &F::EnterRegistError},
        {mmRegistAborted, u"台帳の作成は中止されました。", true, 1, 0, &F::EnterRegistAborted},
        {mmCreateBox, u"台帳を整理しています．．．", false, 0, 0, &F::EnterCreateBox},
        {mmCreateBoxError, u"BOXの作成に失敗しました。", true, 1, 0, &F::EnterCreateBoxError},
        {mmCreateBoxAborted, u"BOXは中止されました。", true, 1, 0, &F::EnterCreateBoxAborted},
        {mmFinished, u"台帳の作成が完了しました。", false, 0, 0, &F::EnterFinished},
        {mmClose, nullptr, false, -1, -1, &F::EnterClose},
    }};
    return rows[size_t(AMode)];
}

TCreateDaichouForm::TCreateDaichouForm(QWidget* parent)
    : TBaseForm(parent), ApplicationEvents1(new TApplicationEvents(this)),
      FKoujiItems(std::make_shared<TKoujiItems>()), FBoxItems(std::make_shared<TBoxItems>()) {
    // Given a parent, a QWidget would be embedded in it; this flag keeps the wizard a window of
    // its own.
    setWindowFlag(Qt::Window);
    resize(ClientSize);
    ApplicationEvents1->OnIdle = [this](QObject* Sender, bool& Done) { ApplicationEvents1Idle(Sender, Done); };
    FormCreate();
    // Heard on the registration's thread; handled on the UI thread, never after the form has gone.
    FBuilderWatch = std::make_unique<TMMAlbumBuilder::TStillWorkingWatch>([this](QThread* AThread, int64_t AMs) {
        QMetaObject::invokeMethod(this, [this, AThread, AMs] { BuilderStillWorking(AThread, AMs); },
                                  Qt::QueuedConnection);
    });
}

TCreateDaichouForm::~TCreateDaichouForm() {
    // Workers still referred to are let go; they hear nothing of the form any more.
    FormCloseQuery();
}

void TCreateDaichouForm::FormCreate() {
    TBaseForm::FormCreate();
    SetBtnBackEnabled(false);
    SetBtnNextEnabled(false);
}

void TCreateDaichouForm::showEvent(QShowEvent* event) {
    TBaseForm::showEvent(event);
    static const char* const ShownOnce = "daichouShown";
    // The wizard starts at its first showing. Later show events, such as the one after a minimised
    // window is restored, must not send it back to mmFirst.
    if (!property(ShownOnce).toBool()) {
        setProperty(ShownOnce, true);
        PostMainMode(TMainMode::mmFirst);
    }
}

bool TCreateDaichouForm::WorkerRunning() const {
    return WorkLocked();
}

QThread* TCreateDaichouForm::KoujiListReader() const {
    // StartKoujiListReader fills one of the two fields, chosen by FIsPad3; the result is null when
    // neither reader is there.
    if (FKoujiNameGetterPad3)
        return FKoujiNameGetterPad3;
    return FKoujiNameGetterPad2;
}

QThread* TCreateDaichouForm::PhotoImporter() const {
    if (FFileImporterPad3)
        return FFileImporterPad3;
    return FFileImporterPad2;
}

// Starts a worker and keeps it in one of the form's fields. The end handler holds that field by
// reference, so AField must be a member and not a local variable. type_identity_t keeps AEnded out
// of the deduction of TWorker, so callers can pass a lambda or {} without naming the type.
template <class TWorker>
void TCreateDaichouForm::StartWorker(QPointer<TWorker>& AField, TWorker* AWorker,
                                     const std::type_identity_t<std::function<void(TWorker*)>>& AEnded,
                                     TWorkerEnd AEnd) {
    AWorker->SetOnTerminate([&AField, AEnded](TThread* Sender) {
        // A worker the form has let go, or replaced by another, no longer matches the field, and
        // its end is ignored.
        if (Sender != AField.data())
            return;
        // Cleared before AEnded runs, so that what it calls finds no worker in the field and may
        // start the next one. The handler gets the worker as an argument for its last questions.
        AField = nullptr;
        if (AEnded)
            AEnded(static_cast<TWorker*>(Sender));
    });
    TBaseForm::StartWorker(AField, AWorker, {false, AEnd});
}

// ---- modes

void TCreateDaichouForm::SetMainMode(TMainMode AMode) {
    // Entering the current mode again does nothing; a page that has to be rebuilt needs FMainMode
    // changed first, as NextOnSelectRegistType does.
    if (AMode == FMainMode)
        return;
    // The old page goes before the new one is made. That is why pages post a mode from their
    // callbacks and do not call SetMainMode, which would delete them while their own code still
    // runs.
    delete FMainFrame.data();
    FMainFrame = nullptr;
    FMainMode = AMode;
    const TModeRow& row = ModeRow(AMode);
    if (row.Title) {
        // FBookShelfName is put in at the time of entry, so it must be set before a mode whose
        // title holds %1 is entered.
        const QString title = QString::fromUtf16(row.Title).replace(QStringLiteral("%1"), FBookShelfName);
        if (row.Alert)
            SetAlertTitle(title);
        else
            SetTitle(title);
    }
    // The buttons are set before the entry function runs, so that the entry can still overrule the
    // table, as EnterSelectKouji does with Next.
    if (row.Back >= 0)
        SetBtnBackEnabled(row.Back != 0);
    if (row.Next >= 0)
        SetBtnNextEnabled(row.Next != 0);
    // A failed entry first gets a page the user can leave, then the exception goes on to the
    // caller.
    try {
        (this->*row.Enter)();
    } catch (const std::exception& e) {
        EntryFailed(AMode, ExceptionMessage(e));
        throw;
    } catch (...) {
        EntryFailed(AMode, QString());
        throw;
    }
    // An entry function may handle events or make no page at all, so the page is placed only when
    // there is one and the mode is still the one entered.
    if (FMainFrame && FMainMode == AMode) {
        FMainFrame->setParent(this);
        FMainFrame->setGeometry(PageRect());
        FMainFrame->show();
        BringCommandDialogToFront();
    }
}

// The page a failed mode entry leads to: one the user leaves by Back or by
// closing the wizard. None for a failure page itself, which has Back already.
TMainMode TCreateDaichouForm::ModeAfterFailedEntry(TMainMode AMode) {
    switch (AMode) {
    // These three end on the page that shows FErrorMessage. A kouji list reader that cannot be
    // started in mmInport, for example, leads to mmInportFailed with the exception's text.
    case TMainMode::mmFirst:
    case TMainMode::mmInport:
    case TMainMode::mmSelectKouji:
        return TMainMode::mmInportFailed;
    case TMainMode::mmSelectBookShelfNormal:
        return TMainMode::mmBookShelfError;
    case TMainMode::mmCreateBox:
        return TMainMode::mmCreateBoxError;
    case TMainMode::mmFinished:
    case TMainMode::mmClose:
        return TMainMode::mmClose;
    case TMainMode::mmNoOstrabel:
    case TMainMode::mmInportFailed:
    case TMainMode::mmAborted:
    case TMainMode::mmDeviceError:
    case TMainMode::mmBookShelfError:
    case TMainMode::mmBookShelfUsed:
    case TMainMode::mmLockBookShelfFailed:
    case TMainMode::mmRegistError:
    case TMainMode::mmRegistAborted:
    case TMainMode::mmCreateBoxError:
    case TMainMode::mmCreateBoxAborted:
        return TMainMode::mmNone;
    default:
        // Covers the remaining modes, among them mmRegistAlbum and the selection pages;
        // EntryFailed wraps the message in RegistFailed for this target.
        return TMainMode::mmRegistError;
    }
}

// The error itself goes on to the application's guard, which shows it; the
// wizard is not left behind an overlay, minimised, or holding the bookshelf.
void TCreateDaichouForm::EntryFailed(TMainMode AMode, const QString& AMessage) {
    HideProgressScreen();
    TScreenForm::CloseScreenForm();
    // Once closing has begun no further mode may be posted; the overlays are already taken down
    // above.
    if (FClosing)
        return;
    // The finished registration left the transfer mark and the bookshelf to the box creation.
    if (AMode == TMainMode::mmCreateBox && !FBoxCreator) {
        // Without a box creator no end handler will ever release the two locks, so it is done
        // here. With one, its end handler in StartBoxCreator does it.
        UnlockJob();
        UnlockBookShelf();
    }
    RestoreWindow();
    const TMainMode next = ModeAfterFailedEntry(AMode);
    if (next == TMainMode::mmNone) {
        SetBtnBackEnabled(true);
        return;
    }
    // The text is wrapped for the registration page and stays bare for the others. The bookshelf
    // and box error pages do not show it.
    FErrorMessage = next == TMainMode::mmRegistError ? DText::RegistFailed.arg(AMessage) : AMessage;
    PostMainMode(next);
}

void TCreateDaichouForm::PostMainMode(TMainMode AMode) {
    // There is room for one mode, not a queue: a second post before the next idle turn replaces
    // the first.
    FNextMode = AMode;
    FNextModeExists = true;
}

void TCreateDaichouForm::ApplicationEvents1Idle(QObject*, bool& Done) {
    if (!FNextModeExists)
        return;
    // Cleared before the mode is entered, so that a mode posted by the entry function itself is
    // not wiped out afterwards.
    FNextModeExists = false;
    SetMainMode(FNextMode);
    // A mode posted while this one was entered (its entry may wait a long
    // time) is taken at the next turn, not left for some later event.
    Done = !FNextModeExists;
}

void TCreateDaichouForm::ShowMessage(const QString& AText, TConfirmDialogCallback ACallback) {
    // Callers that need no answer may leave the callback out; the dialog still gets one it can
    // call.
    if (!ACallback)
        ACallback = [](QObject*, bool) {};
    ShowConfirmDialog(this, AText, true, 0, std::move(ACallback));
}

void TCreateDaichouForm::CloseWizard() {
    PostMainMode(TMainMode::mmClose);
}

void TCreateDaichouForm::EndProgressReport() {
    // The full bar is drawn by the event handling and stays for 50 ms before the progress screen
    // goes.
    SetProgressPercent(100);
    HandleMessages();
    QThread::msleep(50);
    HideProgressScreen();
}

bool TCreateDaichouForm::TabletPresent() const {
    if (FIsPad3)
        return TPad3Utils::IsPad3Connected(FDevicePnpId);
    return TWPDStorage::CheckDeviceHasDCIMFolder(FDevicePnpId, CameraFolder);
}

bool TCreateDaichouForm::TabletBusy() const {
    return TTarvStationPadUtils::PadIsWorking(FDevicePnpId, FIsPad3);
}

bool TCreateDaichouForm::IsCalsKouji() const {
    // False while no kouji is chosen, so callers need no check of their own before they branch on
    // it.
    return FKoujiItem && TOstrabelBookShelf::IsCals(FKoujiItem->ReferenceNumber());
}

void TCreateDaichouForm::EnterNone() {}

// Picks the album program from the installed ones and keeps it in FOstrabelApp, which
// RunStandardBookShelf later hands back as the one to use. Without one the wizard ends on
// mmNoOstrabel, before the tablet is read.
void TCreateDaichouForm::EnterFirst() {
    std::vector<TOstrabelAppItem*> items;
    OstrabelApplications().ListupItems(items);
    FOstrabelApp = Daichou::ChooseOstrabelApp(items);
    PostMainMode(FOstrabelApp ? TMainMode::mmInport : TMainMode::mmNoOstrabel);
}

void TCreateDaichouForm::EnterNoOstrabel() {
    FMainFrame = new TNoOstrabelFrame(this);
}

void TCreateDaichouForm::EnterInport() {
    LoadCommandBookShelf();
    // FKoujiItem is taken from FKoujiItems, so it is dropped before that list is cleared.
    FKoujiItem = nullptr;
    FKoujiItems->Clear();
    StartKoujiListReader();
}

void TCreateDaichouForm::EnterInportFailed() {
    auto* frame = new TAbortedFrame(this);
    frame->SetText(FErrorMessage);
    FMainFrame = frame;
}

void TCreateDaichouForm::EnterAborted() {
    FMainFrame = new TAbortedFrame(this);
}

// This mode makes no page; the dialog stands in for it, and whatever the user answers, the wizard
// closes.
void TCreateDaichouForm::EnterDeviceError() {
    ShowDisConnectForm(this, [this](QObject*, TConfirmDisConnectResult) { CloseWizard(); });
}

void TCreateDaichouForm::EnterSelectKouji() {
    auto* frame = new TSelectKoujiFrame(this);
    std::vector<TKoujiItem*> items;
    FKoujiItems->ListupKoujiItems(items);
    frame->SetKoujiItems(items);
    frame->SetKoujiItem(FKoujiItem);
    frame->SetOnSelected([this](QObject*, TKoujiItem* AItem) {
        FKoujiItem = AItem;
        SetBtnNextEnabled(AItem != nullptr);
    });
    // The table leaves Next alone for this mode, so its state is set here: on when the user comes
    // back with a kouji already chosen, off on the first visit. Later changes come through the
    // callback above.
    SetBtnNextEnabled(FKoujiItem != nullptr);
    FMainFrame = frame;
}

// Chooses one of three pages. A kouji that is not CALS gets the plain choice with or without
// boxes. A CALS kouji gets the full choice when no usable type is remembered or the user asked to
// change it, and otherwise a page that just confirms the remembered type. NextOnSelectRegistType
// tells them apart by the page's class.
void TCreateDaichouForm::EnterSelectRegistType() {
    if (!FKoujiItem)
        return;
    const int32_t ref = FKoujiItem->ReferenceNumber();
    if (!TOstrabelBookShelf::IsCals(ref)) {
        auto* frame = new TSelectRegistTypeFrame(this);
        frame->SetUseBox(TBoxCreator::BoxExists(FKoujiItem->KoujiName()));
        FMainFrame = frame;
    } else if (FNeedChangeAlbumRegistType || !Daichou::IsCalsChoice(FAlbumRegistType)) {
        auto* frame = new TSelectRegistTypeCalsFrame(this);
        frame->SetIsEizenKouji(TOstrabelBookShelf::IsEizen(ref));
        frame->SetCallback([this](QObject*, TAlbumRegistType AType) { SetBtnNextEnabled(Daichou::IsCalsChoice(AType)); });
        SetBtnNextEnabled(false);
        // A type remembered from before is offered as the preset when the user came here to change
        // it.
        if (Daichou::IsCalsChoice(FAlbumRegistType))
            frame->SetAlbumRegistType(FAlbumRegistType);
        FMainFrame = frame;
    } else {
        auto* frame = new TConfirmSameRegistTypeFrame(this);
        frame->SetRegistType(FAlbumRegistType, TOstrabelBookShelf::IsEizen(ref));
        FMainFrame = frame;
    }
}

void TCreateDaichouForm::EnterSelectBox() {
    auto* frame = new TSelectBox2Frame(this);
    frame->SetBoxItems(FBoxItems.get());
    FMainFrame = frame;
}

void TCreateDaichouForm::EnterSelectRegistAlbum() {
    auto* frame = new TSelectRegistAlbumFrame(this);
    frame->SetOnSelectChanged([this](QObject*, bool AHas) { SetBtnNextEnabled(AHas); });
    frame->SetData(FKoujiItem, FAlbumRegistType, FKoujiItem && TOstrabelBookShelf::IsEizen(FKoujiItem->ReferenceNumber()),
                   FBoxItems.get());
    FMainFrame = frame;
}

// Does its work inside the mode's entry: RunStandardBookShelf handles events and may last for
// minutes while the user works in the album program. Afterwards the form may be gone, closing or
// in another mode, and then nothing more is posted.
void TCreateDaichouForm::EnterSelectBookShelfNormal() {
    const QPointer<TCreateDaichouForm> self(this);
    const bool found = RunStandardBookShelf();
    if (!self || FClosing || FMainMode != TMainMode::mmSelectBookShelfNormal)
        return;
    if (found) {
        // FBookShelfName is null as long as the album program's list has not come up. In that
        // case, with the window not minimised, neither branch is taken and the page stays. Once
        // the user has been asked, the name is no longer null and a failure leads to the error
        // page.
        PostMainMode(TMainMode::mmRegistAlbum);
    } else if (!FBookShelfName.isNull() || windowState().testFlag(Qt::WindowMinimized)) {
        PostMainMode(TMainMode::mmBookShelfError);
        RestoreWindow();
        BringToFront();
    }
}

void TCreateDaichouForm::EnterConfirmBookShelfCals() {
    auto* frame = new TConfirmBookShelfCalsFrame(this);
    frame->SetBookShelfName(FKoujiItem ? FKoujiItem->KoujiName() : QString());
    frame->SetReferenceNumber(FKoujiItem ? FKoujiItem->ReferenceNumber() : 0);
    frame->SetOnChange([this](QObject*) { PostMainMode(TMainMode::mmSelectBookShelfCals); });
    FMainFrame = frame;
}

void TCreateDaichouForm::EnterSelectBookShelfCals() {
    auto* frame = new TSelectBksFrame2(this);
    // Name, number and folder are taken together, so they always belong to the same bookshelf;
    // losing the selection resets all three and turns Next off. NextOnSelectBookShelfCals compares
    // the number with the kouji's.
    frame->SetOnSelect([this](QObject*, const TOstrabelBookShelf* ABookShelf) {
        FBookShelfName = ABookShelf ? ABookShelf->BookShelfName() : QString();
        FBookShelfReferenceNumber = ABookShelf ? ABookShelf->KijunNo() : 0;
        FBookShelfDataPath = ABookShelf ? ABookShelf->DataFolderPath() : QString();
        SetBtnNextEnabled(!FBookShelfName.isEmpty());
    });
    frame->SetBookShelfGroups({TOstrabelKijunGroup::gkgKokudo, TOstrabelKijunGroup::gkgNourin,
                               TOstrabelKijunGroup::gkgKousoku});
    FMainFrame = frame;
}

void TCreateDaichouForm::EnterBookShelfError() {
    FMainFrame = new TBookShelfErrorFrame(this);
}

// Serves two modes: mmBookShelfUsed, found by the check before the registration, and
// mmLockBookShelfFailed, when the lock itself was refused. Both calls fill FUsingPC and
// FLockingPC, which this page shows.
void TCreateDaichouForm::EnterBookShelfUsed() {
    auto* frame = new TBookShelfErrorFrame(this);
    frame->SetMessageText(Daichou::BookShelfInUseText(FUsingPC, FLockingPC));
    FMainFrame = frame;
}

void TCreateDaichouForm::EnterRegistAlbum() {
    try {
        if (IsCalsKouji())
            showMinimized();
        // The overlay is opened for the types other than artNormal. The later steps close or look
        // for it without asking which type it was.
        if (FAlbumRegistType != TAlbumRegistType::artNormal) {
            TScreenForm::ShowScreenForm(this);
            TScreenForm::ShowMessage(RegistScreenText);
        }
        StartRegistration();
    } catch (const std::exception& e) {
        TScreenForm::CloseScreenForm();
        throw;
    }
}

void TCreateDaichouForm::EnterRegistError() {
    TScreenForm::CloseScreenForm();
    auto* frame = new TRegistAlbumErrorFrame(this);
    frame->SetInfoText(FErrorMessage);
    FMainFrame = frame;
}

void TCreateDaichouForm::EnterRegistAborted() {
    TScreenForm::CloseScreenForm();
    auto* frame = new TRegistAlbumErrorFrame(this);
    // Explains that the builder goes on by itself, which is the case when the user pressed the
    // stop-waiting button and not after other cancels.
    if (FBuilderWaitStopped)
        frame->SetInfoText(DText::BuilderRunsOn);
    FMainFrame = frame;
}

// The registration's overlay is still up and just changes its text. The job and bookshelf locks
// are still held from StartRegistration; if this entry throws before a creator exists, EntryFailed
// releases them.
void TCreateDaichouForm::EnterCreateBox() {
    TScreenForm::ShowMessage(BoxScreenText);
    StartBoxCreator();
}

void TCreateDaichouForm::EnterCreateBoxError() {
    TScreenForm::CloseScreenForm();
    FMainFrame = new TRegistAlbumErrorFrame(this);
}

void TCreateDaichouForm::EnterCreateBoxAborted() {
    TScreenForm::CloseScreenForm();
    FMainFrame = new TRegistAlbumErrorFrame(this);
}

// Brings up the album program's kouji list for the types other than artNormal, tells the user,
// then closes the wizard. A failure to bring it up is logged and changes nothing else but the
// message, since the ledgers are made by now.
void TCreateDaichouForm::EnterFinished() {
    TScreenForm::CloseScreenForm();
    const QPointer<TCreateDaichouForm> self(this);
    if (FAlbumRegistType != TAlbumRegistType::artNormal) {
        try {
            TWaitCursor cursor;
            CloseOstrabelKoujiList();
            TOstrabelWindowRec shelf;
            FindOstrabelBookShelfWindow(shelf);
            if (shelf.FExist) {
                // With the bookshelf window already open, the program is started again and its
                // list is waited for, at most 600 tries with a sleep of 100 each. Without that
                // window the launch does its own waiting.
                StartOstrabelApp();
                WaitWhile([] {
                    TOstrabelWindowRec list;
                    FindOstrabelKoujiListWindow(list);
                    return !list.FExist;
                }, 600);
            } else {
                TOstrabelWindowRec list;
                LaunchOstrabelApp(10000, list);
            }
        } catch (const std::exception& e) {
            AddLog(QStringLiteral("TCreateDaichouForm"), ExceptionRaisedText(e));
        }
        if (!self)
            return;
    }
    // Set before the message box, so the work counts as completed for the wizard's opener, who
    // asks Completed(), even if the form is closed while the message is up.
    FCompleted = true;
    TMessageBoxRequest request;
    request.Type = TMsgDlgType::mtInformation;
    if (FAlbumRegistType != TAlbumRegistType::artNormal) {
        PostOstrabelKoujiSelect();
        TOstrabelWindowRec list;
        FindOstrabelKoujiListWindow(list);
        // An open list gets a message that names the bookshelf and has no owner window. Without
        // the list the wizard comes to the front and owns the message.
        if (list.FExist) {
            request.Text = DText::FinishedSelect.arg(FBookShelfName);
            request.Caption = ProgramCaption;
        } else {
            BringToFront();
            request.Owner = this;
            request.Text = DText::Finished;
        }
    } else {
        TOstrabelWindowRec shelf;
        FindOstrabelBookShelfWindow(shelf);
        request.Text = DText::Finished;
        if (shelf.FExist) {
            request.Caption = ProgramCaption;
        } else {
            BringToFront();
            request.Owner = this;
        }
    }
    StandardDialogs().MessageBox(request);
    // The message box handles events while it waits, so the form may be gone by the time it
    // returns.
    if (self)
        PostMainMode(TMainMode::mmClose);
}

void TCreateDaichouForm::EnterClose() {
    hide();
    close();
}

// ---- Back and Next

void TCreateDaichouForm::BackClicked(QObject*) {
    // Where Back leads depends on the sorting type, on CALS and on whether the album page is in
    // use, since these decide which pages were passed on the way. A mode without a way back gives
    // neither kind, and nothing happens.
    const Daichou::TBackAction action =
        Daichou::BackAction(FMainMode, FAlbumRegistType, IsCalsKouji(), GetUseSelectRegistAlbum());
    if (action.Kind == Daichou::TBackAction::TKind::baClose)
        CloseWizard();
    else if (action.Kind == Daichou::TBackAction::TKind::baMode)
        PostMainMode(action.Mode);
}

void TCreateDaichouForm::NextClicked(QObject*) {
    // Checked at every Next, even on pages after the import: a tablet that was pulled out ends the
    // wizard through mmDeviceError, and a busy one closes it after a message.
    if (!TabletPresent()) {
        PostMainMode(TMainMode::mmDeviceError);
        return;
    }
    if (TabletBusy()) {
        ShowMessage(DText::PadWorking, [this](QObject*, bool) { CloseWizard(); });
        return;
    }
    switch (FMainMode) {
    case TMainMode::mmSelectKouji:
        NextOnSelectKouji();
        break;
    case TMainMode::mmSelectRegistType:
        NextOnSelectRegistType();
        break;
    case TMainMode::mmSelectBox:
        PostMainMode(Daichou::ModeAfterBox(GetUseSelectRegistAlbum()));
        break;
    case TMainMode::mmSelectRegistAlbum:
        // The choice is taken from the page now, because the posted mode will delete it.
        if (auto* frame = qobject_cast<TSelectRegistAlbumFrame*>(FMainFrame.data()))
            frame->SetupNeedRegist();
        PostMainMode(IsCalsKouji() ? TMainMode::mmConfirmBookShelfCals : TMainMode::mmSelectBookShelfNormal);
        break;
    case TMainMode::mmConfirmBookShelfCals:
        NextOnConfirmBookShelfCals();
        break;
    case TMainMode::mmSelectBookShelfCals:
        NextOnSelectBookShelfCals();
        break;
    default:
        break;
    }
}

// ---- the kouji list

void TCreateDaichouForm::LoadCommandBookShelf() {
    // FCommandBks is null unless a readable bookshelf was given; KoujiListEnded reads that as
    // "show the list and let the user choose".
    FCommandBks.reset();
    if (FCommandBksPath.isEmpty() || !QFileInfo(FCommandBksPath).isDir())
        return;
    try {
        auto shelf = std::make_unique<TOstrabelBookShelf>(FCommandBksPath);
        shelf->LoadData();
        // Handed over after LoadData has succeeded, so a half-read bookshelf never becomes the
        // command.
        FCommandBks = std::move(shelf);
    } catch (const std::exception&) {
        // A bookshelf that cannot be read is no command.
    }
}

void TCreateDaichouForm::StartKoujiListReader() {
    // The callbacks note a failure here and the end handler reads it, so both are reset before a
    // new reading. The two branches do the same work with the reader for the Pad3 and the one for
    // the other tablet.
    FKoujiListFailed = false;
    FKoujiListError.clear();
    if (FIsPad3) {
        if (WorkerBusy(FKoujiNameGetterPad3.data()))
            return;
        auto* getter = new TKoujiNameGetter2(this);
        getter->SetDevicePnpId(FDevicePnpId);
        getter->SetNeedPhoto(true);
        getter->SetCallback([this](TKoujiNameGetter2* Sender, TWPDCallbackType wct, const TKoujiNameItem2* AItem,
                                   int32_t AProgress) {
            if (Sender != FKoujiNameGetterPad3)
                return;
            switch (wct) {
            case TWPDCallbackType::wctStarted:
                ShowProgressScreen(ReadingTitle);
                break;
            case TWPDCallbackType::wctInterim:
                SetProgressPercent(AProgress);
                // Koujis without images are left out. If none has any, the list stays empty
                // without a failure and KoujiListEnded reports that there are no photos yet.
                if (AItem && AItem->HasImages())
                    AddKouji(AItem->KoujiName(), AItem->ReferenceNumber(),
                             TOstrabelBookShelf::IsCals(AItem->ReferenceNumber()), AItem->KoujiId(),
                             AItem->LastModified(), false);
                break;
            case TWPDCallbackType::wctFailed:
                // An empty list file is a tablet without koujis yet.
                FKoujiListFailed = !Sender->LoadKoujiDataJsonFailed();
                FKoujiListError = Sender->ErrorMessage();
                EndProgressReport();
                break;
            default:
                EndProgressReport();
                break;
            }
        });
        // The next mode is chosen when the thread ends, not at its last report, so that
        // cancelling, failing and finishing go through one place.
        StartWorker(FKoujiNameGetterPad3, getter, [this](TKoujiNameGetter2* Ended) {
            KoujiListEnded(Ended->Terminated(), FKoujiListFailed, FKoujiListError);
        });
        return;
    }
    if (WorkerBusy(FKoujiNameGetterPad2.data()))
        return;
    auto* getter = new TKoujiNameGetter(this);
    getter->SetDevicePnpId(FDevicePnpId);
    getter->SetNeedPhoto(true);
    getter->SetCallback([this](TKoujiNameGetter* Sender, TKoujiNameGetter::TCallbackType ct,
                               const TKoujiNameItem* AItem, int32_t AProgress) {
        if (Sender != FKoujiNameGetterPad2)
            return;
        using CT = TKoujiNameGetter::TCallbackType;
        switch (ct) {
        case CT::kngStart:
            ShowProgressScreen(ReadingTitle);
            break;
        case CT::kngProgress:
            SetProgressPercent(AProgress);
            break;
        case CT::kngInterim:
            if (AItem)
                AddKouji(AItem->KoujiName(), AItem->ReferenceNumber(), AItem->IsCals(), 0, AItem->LastModified(),
                         true);
            break;
        case CT::kngFailed:
            FKoujiListFailed = true;
            EndProgressReport();
            break;
        default:
            EndProgressReport();
            break;
        }
    });
    // This reader gives no error text here, so KoujiListEnded puts "-" in the message.
    StartWorker(FKoujiNameGetterPad2, getter, [this](TKoujiNameGetter* Ended) {
        KoujiListEnded(Ended->Terminated(), FKoujiListFailed, QString());
    });
}

void TCreateDaichouForm::AddKouji(const QString& AName, int32_t AReferenceNumber, bool AIsCals,
                                  int32_t APad3KoujiId, TDateTime ALastModified, bool ATrimBlanks) {
    // A CALS name is taken exactly as it is, even when ATrimBlanks is set. Another name is trimmed
    // first if asked for, then adjusted; if nothing is left of it, the kouji is skipped.
    const QString name = AIsCals ? AName : TKoujiInfoItem::AdjustKoujiName(ATrimBlanks ? AName.trimmed() : AName);
    if (name.isEmpty())
        return;
    TKoujiItem* item = FKoujiItems->FindKoujiItem(name, AReferenceNumber, APad3KoujiId, true);
    if (item)
        item->SetLastDate(ALastModified);
}

// The order of the tests decides. Cancelling and a missing tablet come first, whatever was read. A
// failure counts only when the list is empty: if the reading breaks off after three koujis, the
// user chooses among those three.
void TCreateDaichouForm::KoujiListEnded(bool ACanceled, bool AFailed, const QString& AError) {
    if (ACanceled) {
        PostMainMode(TMainMode::mmAborted);
    } else if (!TabletPresent()) {
        PostMainMode(TMainMode::mmDeviceError);
    } else if (FKoujiItems->KoujiCount() == 0) {
        if (AFailed) {
            // The list could not be read: that is no tablet without photos.
            FErrorMessage = DText::KoujiListFailed.arg(AError.isEmpty() ? QStringLiteral("-") : AError);
            PostMainMode(TMainMode::mmInportFailed);
        } else {
            FCommandBks.reset();
            ShowMessage(DText::NoPhotoYet, [this](QObject*, bool) { CloseWizard(); });
        }
    } else if (FCommandBks) {
        TakeCommandBookShelf();
    } else {
        PostMainMode(TMainMode::mmSelectKouji);
    }
}

void TCreateDaichouForm::TakeCommandBookShelf() {
    // Moving the bookshelf out makes the command work once; when the user comes back to the list
    // later, the choice is theirs.
    const std::unique_ptr<TOstrabelBookShelf> shelf = std::move(FCommandBks);
    // A bookshelf knows nothing of the Pad3's kouji number, so for that tablet the search goes by
    // name and reference number alone.
    TKoujiItem* item =
        FIsPad3 ? FKoujiItems->FindKoujiItemWithoutPad3KoujiId(shelf->BookShelfName(), shelf->KijunNo())
                : FKoujiItems->FindKoujiItem(shelf->BookShelfName(), shelf->KijunNo(), 0, false);
    if (!item) {
        ShowMessage(DText::NoPhotoYet, [this](QObject*, bool) { CloseWizard(); });
        return;
    }
    FKoujiItem = item;
    // Entered at once and not posted, because NextClicked looks at FMainMode and at the page in
    // FMainFrame, and both must be in place. FKoujiItem is set before, so the page opens with it
    // selected.
    SetMainMode(TMainMode::mmSelectKouji);
    // As if the user pressed Next: under the button mark, an error shown as Next shows it.
    RunButtonAction(QStringLiteral("NextClicked"), [this] { NextClicked(PBNext); });
}

// ---- the sorting type and the photo import

void TCreateDaichouForm::NextOnSelectKouji() {
    auto* frame = qobject_cast<TSelectKoujiFrame*>(FMainFrame.data());
    if (!frame || !FKoujiItem)
        return;
    const int32_t ref = FKoujiItem->ReferenceNumber();
    // A number from 1 up that belongs to no known standard is refused. Numbers below 1 pass, as
    // they are not looked up at all.
    if (ref >= 1 && TOstrabelBookShelf::NumberToKijunType(ref) == TOstrabelKijunType::gktUnknown) {
        ShowMessage(DText::UnknownKijun);
        return;
    }
    // The type saved by the last registration of this kouji; EnterSelectRegistType uses it to
    // offer the short confirm page.
    FAlbumRegistType = ReadAlbumRegistType(FKoujiItem->KoujiName(), ref);
    FNeedChangeAlbumRegistType = false;
    PostMainMode(TMainMode::mmSelectRegistType);
}

// The class of the page tells where the type comes from: the CALS page and the plain page set it,
// while the confirm page leaves the remembered type as it is. The import then runs with this page
// still shown, and ImportFinished relies on that.
void TCreateDaichouForm::NextOnSelectRegistType() {
    if (auto* confirm = qobject_cast<TConfirmSameRegistTypeFrame*>(FMainFrame.data())) {
        if (confirm->NeedChangeRegistType()) {
            FNeedChangeAlbumRegistType = true;
            // The mode to enter is the one already shown, and SetMainMode ignores that. Resetting
            // the field makes it build the page again, this time with the full choice.
            FMainMode = TMainMode::mmNone;
            PostMainMode(TMainMode::mmSelectRegistType);
            return;
        }
    } else if (auto* cals = qobject_cast<TSelectRegistTypeCalsFrame*>(FMainFrame.data())) {
        if (!cals->HasType() || !Daichou::IsCalsChoice(cals->AlbumRegistType()))
            return;
        FAlbumRegistType = cals->AlbumRegistType();
    } else if (auto* standard = qobject_cast<TSelectRegistTypeFrame*>(FMainFrame.data())) {
        FAlbumRegistType = Daichou::StandardRegistType(standard->UseBox());
    } else {
        return;
    }
    StartPhotoImport();
}

void TCreateDaichouForm::StartPhotoImport() {
    if (!FKoujiItem)
        return;
    if (FIsPad3)
        StartPad3Import();
    else
        StartPad2Import();
}

void TCreateDaichouForm::StartPad3Import() {
    if (WorkerBusy(FFileImporterPad3.data()))
        return;
    // Emptied before each import, so that photos of an earlier try, after Back for instance, are
    // not registered twice.
    FKoujiItem->Clear();
    auto* importer = new TWPDFileImporter2(this);
    importer->SetDevicePnpId(FDevicePnpId);
    importer->SetKoujiId(FKoujiItem->Pad3KoujiId());
    importer->SetKoujiName(FKoujiItem->KoujiName());
    importer->SetReferenceNumber(FKoujiItem->ReferenceNumber());
    importer->SetCallback([this](TWPDFileImporter2* Sender, TWPDCallbackType wct,
                                 std::unique_ptr<TKoujiInfoItem> AItem, int32_t AProgress) {
        if (Sender != FFileImporterPad3)
            return;
        switch (wct) {
        case TWPDCallbackType::wctStarted:
            ShowProgressScreen(Pad3ImportTitle);
            break;
        case TWPDCallbackType::wctInterim:
            SetProgressPercent(AProgress);
            if (AItem && FKoujiItem)
                FKoujiItem->AddItem(std::move(AItem));
            break;
        case TWPDCallbackType::wctAborted:
            HideProgressScreen();
            PostMainMode(TMainMode::mmAborted);
            break;
        case TWPDCallbackType::wctFailed:
            HideProgressScreen();
            // Photos that could not be read do not hold back those that arrived.
            if (Sender->FailedPhotoCount() > 0 && !Sender->NotEnoughDiskSize() && FKoujiItem &&
                FKoujiItem->ItemCount() > 0) {
                // Goes on with what arrived: with 3 photos unread and 40 read, the user is told of
                // the 3 and the 40 are used. With none read, or with too little disk space, it is
                // a failed import.
                ImportFinished(Sender->FailedPhotoCount());
            } else {
                FErrorMessage = Sender->ErrorMessage();
                PostMainMode(TMainMode::mmInportFailed);
            }
            break;
        case TWPDCallbackType::wctFinished:
            HideProgressScreen();
            ImportFinished(0);
            break;
        }
    });
    StartWorker(FFileImporterPad3, importer, {}, TWorkerEnd::weLastReport);
}

// Imports from a tablet that is no Pad3. The album program is closed first, and if that fails
// nothing is copied and the page stays, so Next can be tried again.
void TCreateDaichouForm::StartPad2Import() {
    if (WorkerBusy(FFileImporterPad2.data()))
        return;
    try {
        CloseOstrabelApp();
    } catch (const std::exception& e) {
        // The photos are not copied while the album program may hold them; the page stays.
        ShowMessage(DText::CloseAlbumProgramFailed.arg(ExceptionMessage(e)));
        return;
    }
    FKoujiItem->Clear();
    auto* importer = new TWPDFileImporter(this);
    importer->SetDevicePnpId(FDevicePnpId);
    importer->SetRootFolderName(CameraFolder);
    importer->SetKoujiName(FKoujiItem->KoujiName());
    importer->SetCallback([this](TWPDFileImporter* Sender, TWPDFileImporter::TCallbackType ct,
                                 std::unique_ptr<TKoujiInfoItem> KItem, int32_t ReferenceNumber, int32_t Progress) {
        if (Sender != FFileImporterPad2)
            return;
        using CT = TWPDFileImporter::TCallbackType;
        switch (ct) {
        case CT::wfiStarted:
            ShowProgressScreen(Pad2ConnectTitle);
            break;
        case CT::wfiInfo:
            SetProgressPercentAndTitle(Progress, Pad2SearchTitle);
            break;
        case CT::wfiImage:
            if (KItem && !KItem->KoujiName().isEmpty()) {
                // A photo is filed under the kouji it names itself, which need not be the chosen
                // one. ImportFinished counts just the photos of the chosen kouji.
                TKoujiItem* item = FKoujiItems->FindKoujiItem(KItem->KoujiName(), ReferenceNumber, 0, true);
                if (item)
                    item->AddItem(std::move(KItem));
            }
            SetProgressPercentAndTitle(Progress, Pad3ImportTitle);
            break;
        default:
            EndProgressReport();
            break;
        }
    });
    // What comes next is settled when the thread has ended: a cancel wins over unsupported data,
    // that over a missing tablet, and only then are the photos used.
    StartWorker(FFileImporterPad2, importer, [this](TWPDFileImporter* Ended) {
        if (Ended->Canceled())
            PostMainMode(TMainMode::mmAborted);
        else if (Ended->NotSupportInfoExists())
            ShowMessage(DText::NotSupported, [this](QObject*, bool) { CloseWizard(); });
        else if (!TabletPresent())
            PostMainMode(TMainMode::mmDeviceError);
        else
            ImportFinished(Ended->FailedPhotoCount());
    });
}

// The common end of both imports. Without photos for the chosen kouji it shows a message and
// leaves the page as it is. With unread ones it goes on after the user has closed the message.
void TCreateDaichouForm::ImportFinished(int AFailedPhotoCount) {
    if (!FKoujiItem || FKoujiItem->ItemCount() == 0) {
        ShowMessage(DText::NoKoujiPhoto);
        return;
    }
    if (AFailedPhotoCount > 0) {
        ShowMessage(Daichou::UnreadPhotosText(AFailedPhotoCount), [this](QObject*, bool) {
            // The dialog's callback comes later; if the wizard has moved to another mode by then,
            // it must not be pulled forward from there.
            if (FMainMode == TMainMode::mmSelectRegistType)
                GoOnAfterImport();
        });
        return;
    }
    GoOnAfterImport();
}

void TCreateDaichouForm::GoOnAfterImport() {
    // Only the box type of a kouji that is not CALS needs the boxes that exist already, so the
    // analizer runs for it and leads to mmSelectBox. The other cases go straight to the mode that
    // ModeAfterImport gives.
    if (FAlbumRegistType == TAlbumRegistType::artBox && !IsCalsKouji())
        StartAlbumAnalizer();
    else
        PostMainMode(Daichou::ModeAfterImport(FAlbumRegistType, GetUseSelectRegistAlbum()));
}

void TCreateDaichouForm::StartAlbumAnalizer() {
    if (WorkerBusy(FAlbumAnalizer.data()) || !FKoujiItem)
        return;
    FBoxItems->Clear();
    std::vector<TKoujiInfoItem*> items;
    if (FKoujiItem->GetUseItems(items) == 0)
        return;
    // The plan starts with the boxes the photos need; the analizer's reports then add what the
    // bookshelf already has, so FBoxItems ends up holding both.
    Daichou::BuildBoxPlan(items, *FBoxItems);
    auto* analizer = new TAlbumAnalizer(this);
    analizer->SetBookShelfName(FKoujiItem->KoujiName());
    analizer->SetCallback([this](TAlbumAnalizer* Sender, const TAlbumAnalizer::TCallbackRecord& CRecord) {
        if (Sender != FAlbumAnalizer)
            return;
        using CT = TAlbumAnalizer::TCallbackType;
        if (CRecord.FType == CT::aactStarted) {
            ShowProgressScreen(AnalizeTitle);
        } else if (CRecord.FType == CT::aactInterrim && !CRecord.FFirstName.isEmpty()) {
            // The first name is an existing box at the top level and the second one inside it. A
            // second name also turns on the use of boxes for the outer one. An interim report
            // without a first name is passed over, its progress too.
            TBoxItem* box = FBoxItems->FindDisplayName(CRecord.FFirstName, true);
            box->SetExists(true);
            if (!CRecord.FSecondName.isEmpty()) {
                box->FindDisplayName(CRecord.FSecondName, true);
                box->SetUseBox(true);
            }
            SetProgressPercent(CRecord.FProgress);
        } else if (CRecord.FType != CT::aactInterrim) {
            EndProgressReport();
        }
    });
    StartWorker(FAlbumAnalizer, analizer, [this](TAlbumAnalizer* Ended) {
        if (Ended->Terminated())
            PostMainMode(TMainMode::mmAborted);
        else if (TabletPresent())
            PostMainMode(TMainMode::mmSelectBox);
        else
            PostMainMode(TMainMode::mmDeviceError);
    });
}

// ---- the album side

bool TCreateDaichouForm::WaitWhile(const std::function<bool()>& ACondition, int ATries) {
    // Returns true once ACondition is false, and false when the tries run out or the form closes
    // or vanishes. With 600 tries the condition is looked at up to 601 times, the last time after
    // the final sleep. After a false result a caller must check its own QPointer before it touches
    // a member.
    const QPointer<TCreateDaichouForm> self(this);
    for (int i = 0; i < ATries; ++i) {
        if (!ACondition())
            return true;
        HandleMessages();
        if (!self || FClosing)
            return false;
        OstrabelWaits().Sleep(100);
    }
    return !ACondition();
}

// Lets the user choose the bookshelf in the album program itself. It creates a bookshelf when the
// standard is known, brings up the program's list, minimises the wizard and asks the user, waits
// until the list is closed, then reads which bookshelf window is open. True means that the handle,
// the name and the data folder are set.
bool TCreateDaichouForm::RunStandardBookShelf() {
    const QPointer<TCreateDaichouForm> self(this);
    FBookShelfName = QString();
    ShowProgressScreen(Title());
    HandleMessages();
    OstrabelApplications().SetUseItem(FOstrabelApp);
    QString askName;
    QString kijunText;
    bool haveKijun = false;
    if (FIsPad3) {
        // On the Pad3 the kouji's own number decides: 9 gives gbstDoboku and any other number
        // gbstKenchiku. For the other tablet, type and number come from the latest bookshelf, and
        // without one no bookshelf is created.
        kijunText = QString::number(FKoujiItem->ReferenceNumber());
        FBookShelfType = FKoujiItem->ReferenceNumber() == 9 ? TOstrabelBookShelfType::gbstDoboku
                                                             : TOstrabelBookShelfType::gbstKenchiku;
        haveKijun = true;
    } else {
        QString latestName;
        haveKijun = FindLatestBookShelf(FBookShelfType, latestName, kijunText);
    }
    if (haveKijun) {
        // Titles go along for gbstKenchiku alone; the other type passes a null pointer.
        const QStringList titles = FKoujiItem->GetKoujiInfoTitles(3);
        askName = CreateBookShelf(FKoujiItem->KoujiName(), kijunText,
                                  FBookShelfType == TOstrabelBookShelfType::gbstKenchiku ? &titles : nullptr);
    }

    bool listShown = false;
    try {
        TWaitCursor cursor;
        // A list left open from before is closed first, so that the list found below is the one
        // this call opened.
        CloseOstrabelKoujiList();
        TOstrabelWindowRec shelf;
        FindOstrabelBookShelfWindow(shelf);
        if (shelf.FExist) {
            StartOstrabelApp();
            listShown = WaitWhile([] {
                TOstrabelWindowRec list;
                FindOstrabelKoujiListWindow(list);
                return !list.FExist;
            }, 600);
        } else {
            TOstrabelWindowRec list;
            LaunchOstrabelApp(10000, list);
            listShown = list.FExist;
        }
    } catch (const std::exception& e) {
        AddLog(QStringLiteral("TCreateDaichouForm"), ExceptionRaisedText(e));
    }
    // Checked before any member is used again, because the wait above may have ended with the form
    // gone.
    if (!self || FClosing)
        return false;
    HideProgressScreen();
    if (!listShown) {
        // The album program did not come up: the wizard waits for the user to close it.
        FBookShelfName = QString();
        return false;
    }

    showMinimized();
    HandleMessages();
    FBookShelfHandle = TWindowHandle();
    // No longer null from here on: EnterSelectBookShelfNormal takes that as the sign that the user
    // was asked, and shows the error page if no bookshelf comes out of it.
    FBookShelfName = QStringLiteral("");
    TMessageBoxRequest request;
    // The message names the new bookshelf when one was created, and otherwise asks for any.
    request.Text = askName.isEmpty() ? DText::AskAnyBookShelf : DText::AskBookShelf.arg(askName);
    TOstrabelWindowRec list;
    FindOstrabelKoujiListWindow(list);
    if (list.FExist)
        request.Caption = ChooseBookShelfCaption;
    StandardDialogs().MessageBox(request);
    if (!self || FClosing)
        return false;

    // The list going away is the sign that the user has finished choosing. If it is still open
    // after 1800 tries, the choice counts as failed.
    const bool listClosed = WaitWhile([] {
        TOstrabelWindowRec rec;
        FindOstrabelKoujiListWindow(rec);
        return rec.FExist;
    }, 1800);
    if (!self || FClosing || !listClosed)
        return false;
    try {
        TOstrabelWindowRec shelf;
        FindOstrabelBookShelfWindow(shelf);
        if (shelf.FExist)
            WaitOstrabelWindowIdle(shelf);
        for (int i = 0; i < 301; ++i) {
            TOstrabelWindowRec rec;
            FindOstrabelBookShelfWindow(rec);
            // The window may exist before its name can be read, so the loop goes on until window,
            // name and handle are all there, for up to 301 rounds.
            if (rec.FExist && !rec.FBookShelfName.isEmpty() && !rec.FWindowHandle.IsNull()) {
                FBookShelfHandle = rec.FWindowHandle;
                FBookShelfName = rec.FBookShelfName;
                FBookShelfDataPath = FindBookShelfDataPath(rec.FBookShelfName);
                OstrabelWaits().Sleep(1000);
                CloseOstrabelInfoDialog();
                return true;
            }
            HandleMessages();
            if (!self || FClosing)
                return false;
            OstrabelWaits().Sleep(100);
        }
    } catch (const std::exception& e) {
        AddLog(QStringLiteral("TCreateDaichouForm"), ExceptionRaisedText(e));
    }
    return false;
}

void TCreateDaichouForm::NextOnConfirmBookShelfCals() {
    if (!FKoujiItem)
        return;
    TOstrabelBookShelfList list;
    TOstrabelBookShelf::ListupBookShelfByKijunAndName(FKoujiItem->ReferenceNumber(), FKoujiItem->KoujiName(), list);
    // Exactly one bookshelf with this standard and name is taken without asking. None, or two and
    // more, sends the user to the selection page after a message that says which it was.
    if (list.size() == 1) {
        FBookShelfName = list.front()->BookShelfName();
        FBookShelfReferenceNumber = list.front()->KijunNo();
        FBookShelfDataPath = list.front()->DataFolderPath();
        CheckBookShelfInUse();
        return;
    }
    ShowMessage(list.empty() ? DText::NoBookShelf : DText::SeveralBookShelves,
                [this](QObject*, bool) { PostMainMode(TMainMode::mmSelectBookShelfCals); });
}

void TCreateDaichouForm::NextOnSelectBookShelfCals() {
    if (!FKoujiItem || FBookShelfName.isEmpty())
        return;
    // Photos of one standard must not go into a bookshelf of another; the message names the
    // standard that is needed, and the selection stays open.
    if (FKoujiItem->ReferenceNumber() != FBookShelfReferenceNumber) {
        ShowMessage(DText::OtherKijun.arg(TOstrabelBookShelf::NumberToKijunName(FKoujiItem->ReferenceNumber())));
        return;
    }
    CheckBookShelfInUse();
}

void TCreateDaichouForm::CheckBookShelfInUse() {
    // A builder left running by a stopped registration still writes here. The page stays, so Next
    // can be tried again later.
    if (TMMAlbumBuilder::WorksIn(FBookShelfDataPath)) {
        ShowMessage(DText::BuilderStillBuilding.arg(FBookShelfName));
        return;
    }
    TWaitCursor cursor;
    FUsingPC.clear();
    FLockingPC.clear();
    // This is a look, not a lock: the lock is taken in StartRegistration. A PC that takes the
    // bookshelf in between is met there and leads to mmLockBookShelfFailed.
    const bool used = TOstrabelNetProfUtils::IsLocked(FBookShelfDataPath, FUsingPC, FLockingPC);
    PostMainMode(used ? TMainMode::mmBookShelfUsed : TMainMode::mmRegistAlbum);
}

// Takes the job lock, then the bookshelf lock, then starts the registration thread. Every way out
// after the first lock that does not start the thread gives back what was taken. On success both
// locks stay for RegistrationReport or the box creator to release.
void TCreateDaichouForm::StartRegistration() {
    if (WorkerBusy(FAlbumRegistor.data()) || !TryLockJob())
        return;
    try {
        // A builder that a stopped registration left running still writes into the bookshelf.
        if (TMMAlbumBuilder::WorksIn(FBookShelfDataPath)) {
            UnlockJob();
            TScreenForm::CloseScreenForm();
            RestoreWindow();
            FErrorMessage = DText::BuilderStillBuilding.arg(FBookShelfName);
            PostMainMode(TMainMode::mmRegistError);
            return;
        }
        // The bookshelf stays locked against other PCs until the box creation ends.
        FUsingPC.clear();
        FLockingPC.clear();
        bool wrote = false;
        if (!TOstrabelNetProfUtils::TryLock(FBookShelfDataPath, FUsingPC, FLockingPC, &wrote)) {
            UnlockJob();
            TScreenForm::CloseScreenForm();
            RestoreWindow();
            PostMainMode(TMainMode::mmLockBookShelfFailed);
            return;
        }
        // A lock this PC's album program holds stays the album program's.
        FLockedBookShelfPath = wrote ? FBookShelfDataPath : QString();
        // Saved as soon as the lock is held, before the result is known; NextOnSelectKouji reads
        // it the next time this kouji is chosen.
        WriteAlbumRegistType(FKoujiItem->KoujiName(), FKoujiItem->ReferenceNumber(), FAlbumRegistType);
        FNewAlbumCount = 0;
        FBuilderWaitStopped = false;
        auto* registor = new TAlbumRegistor(this);
        registor->SetBookShelfHandle(FBookShelfHandle);
        registor->SetBookShelfType(FBookShelfType);
        registor->SetBookShelfName(FBookShelfName);
        registor->SetBookShelfReferenceNumber(FBookShelfReferenceNumber);
        registor->SetBookShelfDataPath(FBookShelfDataPath);
        registor->SetAlbumRegistType(FAlbumRegistType);
        // The thread works on the form's own kouji and box plan, not on copies, so neither may be
        // cleared while it runs. FormCloseQuery keeps them alive if the form goes first.
        registor->SetKoujiItem(FKoujiItem);
        registor->SetBoxItems(FBoxItems.get());
        registor->SetCallback([this](TAlbumRegistor* Sender, TAlbumRegistor::TCallbackType AType, int32_t AProgress) {
            RegistrationReport(Sender, AType, AProgress);
        });
        StartWorker(FAlbumRegistor, registor, {}, TWorkerEnd::weLastReport);
    } catch (...) {
        // Any exception after the job lock ends here. UnlockBookShelf does nothing if the
        // bookshelf was not locked yet. The exception goes on to SetMainMode, whose handling leads
        // to mmRegistError.
        UnlockJob();
        UnlockBookShelf();
        throw;
    }
}

// Turns the thread's reports into overlay progress and the next mode. A failure or cancel releases
// both locks here; a finished registration keeps them, because the box creation still works in the
// same bookshelf.
void TCreateDaichouForm::RegistrationReport(TAlbumRegistor* Sender, TAlbumRegistor::TCallbackType AType,
                                            int32_t AProgress) {
    if (Sender != FAlbumRegistor)
        return;
    using CT = TAlbumRegistor::TCallbackType;
    // A report comes only once the builder has ended: the registration goes on.
    if (AType == CT::arctInterim || AType == CT::arctFinished)
        EndBuilderStillWorking();
    switch (AType) {
    case CT::arctStarted:
        TScreenForm::ShowProgress();
        break;
    case CT::arctInterim:
        TScreenForm::SetProgress(AProgress);
        break;
    case CT::arctFailed:
    case CT::arctAborted:
        // A step cut short because the user stopped waiting is the user's cancel, not a failure.
        if (AType == CT::arctFailed && !Sender->Terminated()) {
            FErrorMessage = DText::RegistFailed.arg(Sender->ErrorMessage());
            PostMainMode(TMainMode::mmRegistError);
        } else {
            PostMainMode(TMainMode::mmRegistAborted);
        }
        RestoreWindow();
        BringToFront();
        UnlockJob();
        UnlockBookShelf();
        break;
    case CT::arctFinished:
        // The registration may end with another name or folder than it was given, so the box
        // creator and the final message use what it reports.
        FBookShelfName = Sender->BookShelfName();
        FBookShelfDataPath = Sender->BookShelfDataPath();
        FNewAlbumCount = Sender->NewAlbumCount();
        // When album names were too long the user is told first, on top of the overlay, and the
        // box creation starts after that message is closed.
        if (Sender->TooLongAlbumNameExists() && TScreenForm::GetScreenForm())
            ShowConfirmDialog(TScreenForm::GetScreenForm(), DText::TooLongAlbumName, true, 0,
                              [this](QObject*, bool) { PostMainMode(TMainMode::mmCreateBox); });
        else
            PostMainMode(TMainMode::mmCreateBox);
        break;
    }
}

void TCreateDaichouForm::BuilderStillWorking(QThread* AWaitingThread, int64_t AElapsedMs) {
    // The call was queued, so it may come late: after a stop, after the end, or for another thread
    // than the current registration. All of these are dropped.
    if (FClosing || FBuilderWaitStopped || !FAlbumRegistor || AWaitingThread != FAlbumRegistor.data())
        return;
    TScreenForm* screen = TScreenForm::GetScreenForm();
    if (!screen)
        return;
    // The overlay's second line is remembered just before the button first appears. At later
    // reports it already holds the waiting text, and saving that would lose the original.
    if (!FStopWaitButton)
        FScreenMessage2 = screen->Message2();
    screen->SetMessage2(DText::BuilderStillWorking.arg(Daichou::ElapsedText(AElapsedMs)));
    if (FStopWaitButton)
        return;
    // Made at the first report and kept; later reports update just the elapsed time. It is a child
    // of the overlay, so it goes away with it.
    auto* button = new QPushButton(DText::StopWaiting, screen);
    button->setCursor(Qt::PointingHandCursor);
    button->resize(button->sizeHint() + QSize(32, 8));
    // Between the percent line and the legal line of the overlay.
    button->move((screen->width() - button->width()) / 2, screen->height() / 2 + 78);
    connect(button, &QPushButton::clicked, this, [this] { StopWaitingForBuilder(); });
    button->show();
    FStopWaitButton = button;
}

void TCreateDaichouForm::EndBuilderStillWorking() {
    // After a stop the button and the stopping text are left as they are until the registration
    // has really ended.
    if (!FStopWaitButton || FBuilderWaitStopped)
        return;
    delete FStopWaitButton.data();
    if (TScreenForm* screen = TScreenForm::GetScreenForm())
        screen->SetMessage2(FScreenMessage2);
}

void TCreateDaichouForm::StopWaitingForBuilder() {
    if (!FAlbumRegistor || FBuilderWaitStopped)
        return;
    // From here on late reports neither change the text nor bring the button back. The
    // registration then reports failed or aborted with Terminated() set, which RegistrationReport
    // treats as a cancel, and EnterRegistAborted adds that the builder runs on.
    FBuilderWaitStopped = true;
    // The registration stops waiting at once; the builder is left to end on its own.
    FAlbumRegistor->Terminate();
    if (FStopWaitButton)
        FStopWaitButton->setEnabled(false);
    if (TScreenForm* screen = TScreenForm::GetScreenForm())
        screen->SetMessage2(DText::StoppingWait);
}

// Runs the last step on the bookshelf the registration reported, with the number of new albums it
// counted. The callback picks the mode for the result; its progress value is not used.
void TCreateDaichouForm::StartBoxCreator() {
    if (WorkerBusy(FBoxCreator.data()))
        return;
    auto* creator = new TBoxCreator(this);
    creator->SetBokkShelfName(FBookShelfName);
    creator->SetBookShelfDataPath(FBookShelfDataPath);
    creator->SetBookShelfReferenceNumber(FBookShelfReferenceNumber);
    creator->SetUseBox(Daichou::BoxCreatorUsesBox(FAlbumRegistType));
    creator->SetBoxIsKoushu(Daichou::BoxCreatorBoxIsKoushu(FAlbumRegistType));
    creator->SetTargetAlbumCount(FNewAlbumCount);
    creator->SetCallback([this](TBoxCreator* Sender, TBoxCreator::TCallbackType AType, int32_t) {
        if (Sender != FBoxCreator)
            return;
        using CT = TBoxCreator::TCallbackType;
        if (AType == CT::bcctFailed) {
            PostMainMode(TMainMode::mmCreateBoxError);
            RestoreWindow();
            BringToFront();
        } else if (AType == CT::bcctAborted) {
            PostMainMode(TMainMode::mmCreateBoxAborted);
            RestoreWindow();
            BringToFront();
        } else if (AType == CT::bcctFinished) {
            PostMainMode(TMainMode::mmFinished);
        }
    });
    // Both locks are released when the thread has ended, whatever its result was, and not at its
    // last report, when it might still be at work.
    StartWorker(
        FBoxCreator, creator,
        [this](TBoxCreator*) {
            UnlockJob();
            UnlockBookShelf();
        },
        TWorkerEnd::weLastReport);
}

void TCreateDaichouForm::UnlockBookShelf() {
    // The path is empty when nothing was locked or when the lock belongs to this PC's album
    // program, and then nothing is unlocked. Clearing it afterwards makes a second call do
    // nothing.
    if (FLockedBookShelfPath.isEmpty())
        return;
    TOstrabelNetProfUtils::UnLock(FLockedBookShelfPath);
    FLockedBookShelfPath.clear();
}

void TCreateDaichouForm::RestoreWindow() {
    if (isMinimized())
        showNormal();
}

// Handles events for half a second before it looks at the window's state. The form may be closed
// or destroyed in that time, so both are checked, and a window that became active by itself is
// left alone.
void TCreateDaichouForm::BringToFront() {
    QElapsedTimer timer;
    timer.start();
    const QPointer<TCreateDaichouForm> self(this);
    while (timer.elapsed() < 500 && self && !FClosing)
        HandleMessages();
    if (!self || FClosing || isActiveWindow())
        return;
    raise();
    activateWindow();
}

// ---- closing

bool TCreateDaichouForm::FormCloseQuery() {
    // Never refuses the close. FClosing ends the waits that are still running, and the posted mode
    // is dropped so that the idle handler enters nothing more. The destructor calls this too; by
    // then a lock handled here has left no path behind.
    TBaseForm::FormCloseQuery();
    FClosing = true;
    FNextModeExists = false;
    // A bookshelf locked for a worker that still runs is unlocked once that worker has ended.
    QThread* writer = FBoxCreator ? static_cast<QThread*>(FBoxCreator) : static_cast<QThread*>(FAlbumRegistor);
    // The box creator is asked for first, because it follows the registration and takes over its
    // lock.
    if (!FLockedBookShelfPath.isEmpty()) {
        if (writer && !writer->isFinished()) {
            // The unlock can be reached in two ways, through the thread's finished signal and
            // through the check below, and the flag lets the first one do it. It holds its own
            // copy of the path and runs with qApp as context, so it works after the form has gone.
            auto done = std::make_shared<std::atomic<bool>>(false);
            const QString path = FLockedBookShelfPath;
            const auto unlock = [done, path] {
                if (!done->exchange(true))
                    TOstrabelNetProfUtils::UnLock(path);
            };
            QObject::connect(writer, &QThread::finished, qApp, unlock, Qt::QueuedConnection);
            // The thread may have ended between the first check and the connect, and then the
            // signal is missed; asking again closes that gap.
            if (writer->isFinished())
                unlock();
            // The path now belongs to the unlock above; left here, a second run would unlock under
            // a thread that still writes.
            FLockedBookShelfPath.clear();
        } else {
            UnlockBookShelf();
        }
    }
    // The registration reads the kouji's photos and the box plan until it ends.
    if (FAlbumRegistor && !FAlbumRegistor->isFinished()) {
        // The function does nothing; its captures are the point. The shared pointers live as long
        // as the connection, and so keep both lists alive while the thread reads them.
        QObject::connect(FAlbumRegistor.data(), &QThread::finished, qApp,
                         [kouji = FKoujiItems, boxes = FBoxItems] {}, Qt::QueuedConnection);
    }
    // Comes after the steps above, which still need the worker fields. A generic lambda is used
    // because each field has a pointer type of its own.
    const auto letGo = [this](auto& field) { LetWorkerGo(field); };
    letGo(FKoujiNameGetterPad2);
    letGo(FKoujiNameGetterPad3);
    letGo(FFileImporterPad2);
    letGo(FFileImporterPad3);
    letGo(FAlbumAnalizer);
    letGo(FAlbumRegistor);
    letGo(FBoxCreator);
    TScreenForm::CloseScreenForm();
    return true;
}

// Registers the function through which the first menu opens this wizard, so the menu needs no
// knowledge of the form's class. It must run before the menu calls
// FirstMenuWizards::CreateDaichouForm.
void InstallCreateDaichouFormMaker() {
    FirstMenuWizards::CreateDaichouForm = [](QWidget* AOwner, const TDaichouWizardInputs& AInputs) {
        auto form = std::make_unique<TCreateDaichouForm>(AOwner);
        form->SetIsTarvisolPad3(AInputs.IsTarvisolPad3);
        form->SetDevicePnpId(AInputs.DevicePnpId);
        form->SetCommandBksPath(AInputs.CommandBksPath);
        // Taken before the form is moved into the result. The Completed query holds this plain
        // pointer, so it may be asked only while the form lives.
        TCreateDaichouForm* ledger = form.get();
        return TFirstMenuWizard{std::move(form), [ledger] { return ledger->Completed(); }, {}};
    };
}
