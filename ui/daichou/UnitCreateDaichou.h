#pragma once
// The ledger wizard: lists the tablet's koujis, copies the photos of the
// chosen kouji to the PC, lets the user choose how they are sorted into
// albums, finds the target bookshelf of the album program, registers the
// photos and puts the bookshelf in order.
//
// Every mode is one row of the mode table, which SetMainMode reads. The work
// runs in worker threads; the form keeps one reference per kind and hears only
// the worker it refers to. Closing lets every worker go: none reaches the form
// afterwards, and a bookshelf the wizard locked is unlocked once its worker ends.

#include "ui/UnitApplicationEvents.h"
#include "ui/UnitBaseForm.h"
#include "ui/daichou/UnitCreateDaichouRules.h"

#include "album/UnitAlbumAnalizer.h"
#include "album/UnitAlbumRegistor.h"
#include "album/UnitBoxCreator.h"
#include "album/UnitMMAlbumBuilder.h"
#include "album/UnitOstrabelBookShelf.h"
#include "padlink/UnitKoujiNameGetter.h"
#include "padlink/UnitKoujiNameGetter2.h"
#include "padlink/UnitWPDFileImporter.h"
#include "padlink/UnitWPDFileImporter2.h"
#include "platform/WindowMessages.h"

#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>
#include <type_traits>

class TOstrabelAppItem;

class TCreateDaichouForm : public TBaseForm {
    Q_OBJECT
public:
    using TMainMode = Daichou::TMainMode;

    // One row of the mode table: the title (alert or plain; none keeps it),
    // Back and Next (-1 keeps them), and the work on entry.
    struct TModeRow {
        TMainMode Mode;
        const char16_t* Title;
        bool Alert;
        int8_t Back;
        int8_t Next;
        void (TCreateDaichouForm::*Enter)();
    };
    static const TModeRow& ModeRow(TMainMode AMode);

    static constexpr QSize ClientSize{1024, 684};

    explicit TCreateDaichouForm(QWidget* parent = nullptr);
    ~TCreateDaichouForm() override;

    void FormCreate() override;

    QString DevicePnpId() const { return FDevicePnpId; }
    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    bool IsTarvisolPad3() const { return FIsPad3; }
    void SetIsTarvisolPad3(bool Value) { FIsPad3 = Value; }
    QString CommandBksPath() const { return FCommandBksPath; }
    void SetCommandBksPath(const QString& Value) { FCommandBksPath = Value; }
    bool Completed() const { return FCompleted; }

    TMainMode MainMode() const { return FMainMode; }
    QWidget* MainFrame() const { return FMainFrame; }
    void SetMainMode(TMainMode AMode);
    void PostMainMode(TMainMode AMode);

    TKoujiItems& KoujiItems() { return *FKoujiItems; }
    TKoujiItem* KoujiItem() const { return FKoujiItem; }
    TBoxItems& BoxItems() { return *FBoxItems; }
    TAlbumRegistType AlbumRegistType() const { return FAlbumRegistType; }
    QString BookShelfName() const { return FBookShelfName; }
    QString BookShelfDataPath() const { return FBookShelfDataPath; }
    QString ErrorMessage() const { return FErrorMessage; }
    // The bookshelf the wizard holds locked now; empty when none.
    QString LockedBookShelfPath() const { return FLockedBookShelfPath; }
    // Whether a worker of any kind runs for the form now.
    bool WorkerRunning() const;
    QThread* KoujiListReader() const;
    QThread* PhotoImporter() const;
    QThread* AlbumAnalizer() const { return FAlbumAnalizer; }
    QThread* AlbumRegistor() const { return FAlbumRegistor; }
    QThread* BoxCreator() const { return FBoxCreator; }
    // On the full-screen overlay while the album builder outlasts the longest
    // wait: stops waiting for it (the builder runs on); none before.
    QPushButton* StopWaitButton() const { return FStopWaitButton; }

    // The answers of the page buttons, as the buttons call them.
    void NextClicked(QObject* Sender) override;
    void BackClicked(QObject* Sender) override;

protected:
    bool FormCloseQuery() override;
    // A close stops the registration: its threads are told to end (the
    // album program is left as the registration leaves it).
    bool CloseWaitsForTransfer() const override { return false; }
    void showEvent(QShowEvent* event) override;

private:
    // Work on entering a mode.
    void EnterNone();
    void EnterFirst();
    void EnterNoOstrabel();
    void EnterInport();
    void EnterInportFailed();
    void EnterAborted();
    void EnterDeviceError();
    void EnterSelectKouji();
    void EnterSelectRegistType();
    void EnterSelectBox();
    void EnterSelectRegistAlbum();
    void EnterSelectBookShelfNormal();
    void EnterConfirmBookShelfCals();
    void EnterSelectBookShelfCals();
    void EnterBookShelfError();
    void EnterBookShelfUsed();
    void EnterRegistAlbum();
    void EnterRegistError();
    void EnterRegistAborted();
    void EnterCreateBox();
    void EnterCreateBoxError();
    void EnterCreateBoxAborted();
    void EnterFinished();
    void EnterClose();

    static TMainMode ModeAfterFailedEntry(TMainMode AMode);
    void EntryFailed(TMainMode AMode, const QString& AMessage);

    // Starts a worker held in AField through the form's start routine: it
    // frees itself, and its end, when the field still holds it, clears the
    // field and runs AEnded. AEnd: where the worker ends for the wizard.
    template <class TWorker>
    void StartWorker(QPointer<TWorker>& AField, TWorker* AWorker,
                     const std::type_identity_t<std::function<void(TWorker*)>>& AEnded = {},
                     TWorkerEnd AEnd = TWorkerEnd::weTermination);
    void ApplicationEvents1Idle(QObject* Sender, bool& Done);
    void ShowMessage(const QString& AText, TConfirmDialogCallback ACallback = {});
    void CloseWizard();
    void EndProgressReport();
    bool TabletPresent() const;
    bool TabletBusy() const;
    bool IsCalsKouji() const;

    // The kouji list.
    void StartKoujiListReader();
    void AddKouji(const QString& AName, int32_t AReferenceNumber, bool AIsCals, int32_t APad3KoujiId,
                  TDateTime ALastModified, bool ATrimBlanks);
    void KoujiListEnded(bool ACanceled, bool AFailed, const QString& AError);
    void TakeCommandBookShelf();
    void LoadCommandBookShelf();

    // The sorting type and the photo import.
    void NextOnSelectKouji();
    void NextOnSelectRegistType();
    void StartPhotoImport();
    void StartPad3Import();
    void StartPad2Import();
    void ImportFinished(int AFailedPhotoCount);
    void GoOnAfterImport();
    void StartAlbumAnalizer();

    // The album side.
    bool RunStandardBookShelf();
    void NextOnConfirmBookShelfCals();
    void NextOnSelectBookShelfCals();
    void CheckBookShelfInUse();
    void StartRegistration();
    void RegistrationReport(TAlbumRegistor* Sender, TAlbumRegistor::TCallbackType AType, int32_t AProgress);
    void BuilderStillWorking(QThread* AWaitingThread, int64_t AElapsedMs);
    void EndBuilderStillWorking();
    void StopWaitingForBuilder();
    void StartBoxCreator();
    void UnlockBookShelf();
    void BringToFront();
    void RestoreWindow();
    // Handles events and waits in 100 ms steps while the condition holds, at
    // most ATries times; false when it still holds.
    bool WaitWhile(const std::function<bool()>& ACondition, int ATries);

    TApplicationEvents* ApplicationEvents1;
    TMainMode FMainMode = TMainMode::mmNone;
    QPointer<QWidget> FMainFrame;
    TMainMode FNextMode = TMainMode::mmNone;
    bool FNextModeExists = false;
    bool FCompleted = false;
    QString FDevicePnpId;
    TOstrabelAppItem* FOstrabelApp = nullptr;
    QPointer<TKoujiNameGetter> FKoujiNameGetterPad2;
    QPointer<TKoujiNameGetter2> FKoujiNameGetterPad3;
    QPointer<TWPDFileImporter> FFileImporterPad2;
    QPointer<TWPDFileImporter2> FFileImporterPad3;
    // Shared with a registration that may outlive a closed form.
    std::shared_ptr<TKoujiItems> FKoujiItems;
    TKoujiItem* FKoujiItem = nullptr;
    bool FNeedChangeAlbumRegistType = false;
    TAlbumRegistType FAlbumRegistType = TAlbumRegistType::artNormal;
    TWindowHandle FBookShelfHandle;
    TOstrabelBookShelfType FBookShelfType = TOstrabelBookShelfType::gbstKenchiku;
    QString FBookShelfName;
    int32_t FBookShelfReferenceNumber = 0;
    QString FBookShelfDataPath;
    int32_t FNewAlbumCount = 0;
    QPointer<TAlbumRegistor> FAlbumRegistor;
    std::shared_ptr<TBoxItems> FBoxItems;
    QPointer<TBoxCreator> FBoxCreator;
    QPointer<TAlbumAnalizer> FAlbumAnalizer;
    QString FErrorMessage;
    QString FUsingPC;
    QString FLockingPC;
    QString FCommandBksPath;
    std::unique_ptr<TOstrabelBookShelf> FCommandBks;
    bool FIsPad3 = false;

    // A failure report of the current kouji-list reader.
    bool FKoujiListFailed = false;
    QString FKoujiListError;
    // The bookshelf this wizard locked for its registration and box creation.
    QString FLockedBookShelfPath;
    bool FClosing = false;
    // The user stopped waiting for the album builder of the current registration.
    bool FBuilderWaitStopped = false;
    QPointer<QPushButton> FStopWaitButton;
    QString FScreenMessage2;
    // Last, so it goes first: no word of the builder reaches a form being destroyed.
    std::unique_ptr<TMMAlbumBuilder::TStillWorkingWatch> FBuilderWatch;
};
