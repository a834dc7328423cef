#pragma once
// The blackboard registration wizard: it reads the tablet's kouji list, lets
// the user choose the kind of kouji, the kouji itself (from the tablet, typed
// anew or from a bookshelf of the album program with its classification
// tree), brings the tablet's templates up to date, lets the user choose a
// template and a colour (and download more), and leads to the editing pages.
//
// Every mode is one row of the mode table: title, page, Back and Next, the
// work on entry and what Next does there.

#include "ui/UnitBaseForm.h"
#include "ui/kokuban/UnitKokubanWizardRules.h"

#include "album/UnitKoujiInfo.h"
#include "album/UnitKoujiMaster.h"
#include "album/UnitOstrabelBookShelf.h"
#include "kokuban/UnitKokubanTmpl.h"
#include "kokuban/UnitKokubanTmplCache.h"

#include <QImage>
#include <QPointer>
#include <functional>
#include <memory>

class TApplicationEvents;
class TKokubanSender;
struct TKokubanSendTarget;
struct TKokubanSendResult;
#include "platform/Thread.h"
#include <array>
class TKoujiNameGetter;
class TKoujiNameGetter2;
class TKoujiMasterImporter;
class TKokubanTmplUpdator;
class TTmplDownloader;
class TCsvTreeImporter;
class TCsvTreeExporter;

class TRegistKokubanForm : public TBaseForm {
    Q_OBJECT
public:
    using TMainMode = KokubanWizardRules::TMainMode;

    explicit TRegistKokubanForm(QWidget* parent = nullptr);
    ~TRegistKokubanForm() override;

    void FormCreate() override;

    // Set by the main window before the form is shown.
    const QString& DevicePnpId() const { return FDevicePnpId; }
    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    bool IsTarvisolPad3() const { return FIsTarvisolPad3; }
    void SetIsTarvisolPad3(bool Value) { FIsTarvisolPad3 = Value; }
    bool SupportNewKokubanColor() const { return FSupportNewKokubanColor; }
    // Lays the colour buttons out again.
    void SetSupportNewKokubanColor(bool Value);
    bool SupportNewEizen() const { return FSupportNewEizen; }
    void SetSupportNewEizen(bool Value) { FSupportNewEizen = Value; }
    const QString& CommandBksPath() const { return FCommandBksPath; }
    void SetCommandBksPath(const QString& Value) { FCommandBksPath = Value; }

    TMainMode Mode() const { return FMode; }
    // Enters the mode (the same mode again does nothing); a lost tablet while
    // entering leads to mmDeviceError.
    void SetMainMode(TMainMode AMode);
    QWidget* MainFrame() const { return FMainFrame; }
    template <class T> T* Page() const { return dynamic_cast<T*>(FMainFrame.data()); }

    // The state of the walk.
    TOstrabelKijunKind KijunKind() const { return FKijunKind; }
    bool IsCals() const { return FKijunKind == TOstrabelKijunKind::gkkCals; }
    const QString& KoujiName() const { return FKoujiName; }
    const QString& CompanyName() const { return FCompanyName; }
    const QString& BookShelfDirectory() const { return FBookShelfDirectory; }
    int32_t CalsReferenceNumber() const { return FCalsReferenceNumber; }
    bool IsEizenKouji() const;
    int32_t KokubanType() const { return FKokubanType; }
    TKokubanColor KokubanColor() const { return FKokubanColor; }
    bool ExistKokuban() const { return FExistKokuban; }
    bool UseNormalInfo() const { return FUseNormalInfo; }
    const QString& ErrorMessage() const { return FErrorMessage; }
    void SetErrorMessage(const QString& Value) { FErrorMessage = Value; }
    const TKoujiItems& KoujiItems() const { return *FKoujiItems; }
    TKoujiMasterItem* KoujiMasterRoot() const { return FKoujiMasterRoot.get(); }
    // The tree shared with a thread that reads it, so it outlives the form.
    std::shared_ptr<TKoujiMasterItem> SharedKoujiMasterRoot() const { return FKoujiMasterRoot; }
    const TKokubanTypes& DLKokubanTypes() const { return FDLKokubanTypes; }
    const TKokubanTypes& NotUseKokubanTypes() const { return FNotUseKokubanTypes; }

    // Whether the tablet is connected.
    bool PadIsPresent() const;

    // The colour buttons' routine: a colour the tablet does not know becomes green.
    void ChooseKokubanColor(TKokubanColor AColor);
    // The download button.
    void AddKokubanClick();

    // The organize information.
    void StartMasterImport();
    void StartCsvTreeImport(const QString& ACsvFilePath);
    void AskMasterDownload();

    // A key, seen before the focused control: Esc while the mamezu dialog is
    // open closes it unanswered. True when the key was taken.
    bool FormKeyDown(int AKey);

    // Whether a worker of the wizard runs now (any kind).
    bool WorkerRunning() const;
    TKokubanSender* Sender() const { return FSender.get(); }

    // Kept alive for the editing and sending units: a one-button message
    // whose closing runs AAfter, and a question.
    void ShowMessage(const QString& AText, std::function<void()> AAfter = {});
    void AskQuestion(const QString& AText, std::function<void(bool Yes)> AAnswer);

    TApplicationEvents* ApplicationEvents1;
    TPaintBox* PBGreen;
    TPaintBox* PBWhite;
    TPaintBox* PBBlack;
    TPaintBox* PBYellow;
    TPaintBox* PBAddKokuban;
    TPaintBox* PBAddMamezu;
    TPaintBox* PBPdf;
    TPaintBox* PBText;

protected:
    void LoadSkin() override;
    void FreeSkin() override;
    void LayoutTitle() override;
    void LayoutControls() override;
    void BackClicked(QObject* Sender) override;
    void NextClicked(QObject* Sender) override;
    bool FormCloseQuery() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TModeRow;
    static const TModeRow& RowOf(TMainMode AMode);
    void EnterMode(TMainMode AMode);
    void PlaceColourButtons();
    void SetupColourButton(TPaintBox* ABox, TKokubanColor AColor);
    void EndReport();
    void LetWorkersGo();

    // Page makers and works of the mode table.
    QWidget* MakeSelectKijunPage();
    QWidget* MakeNoOstrabelPage();
    QWidget* MakeSelectBksPage();
    QWidget* MakeInportCsvTreePage();
    QWidget* MakeSelectOrganizeInfoPage();
    QWidget* MakeSelectDataPage();
    QWidget* MakeKoujiNamePage();
    QWidget* MakeSelectKokubanPage();
    QWidget* MakeAddKokubanPage();
    QWidget* MakeNormalDataPage();
    QWidget* MakeCalsDataPage();
    QWidget* MakeAbortedPage();
    QWidget* MakeFailedPage();
    QWidget* MakeFinishedPage();
    void InitializeWork(QWidget* APage);
    void SelectKijunWork(QWidget* APage);
    void UpdateTmplsWork(QWidget* APage);
    void SelectKokubanWork(QWidget* APage);
    void NormalDataWork(QWidget* APage);
    void CalsDataWork(QWidget* APage);
    void DeviceErrorWork(QWidget* APage);

    // What Next does in each mode.
    void SelectKijunNext();
    void SelectKijunKoujiNext();
    void InportCsvTreeNext();
    void SelectOrganizeInfoNext();
    void SelectDataNext();
    void KoujiNameNext();
    void SelectKokubanNext();
    void AddKokubanNext();
    void NormalDataNext();
    void CalsDataNext();
    void FinishedNext();
    // The editing pages' own buttons.
    void AddMamezuClick();
    void PdfClick();
    void TextAlignClick();
    TKokubanSendTarget SendTarget() const;
    void Sent(const TKokubanSendResult& AResult);
    // An export ended: the kouji was just used.
    void KoujiUsed(const QString& AKoujiName, int32_t AReferenceNumber);

    // The walk's threads.
    void ReadKoujiList();
    void KoujiListRead(bool ACanceled, bool AFailed);
    void ApplyCommandBookShelf();
    void MasterImportReport(int AType, int AProgress);
    void CsvTreeImportReport(int AType, int AProgress);
    void CsvTreeExportReport(int AType, int AProgress);
    void StartCsvTreeExport(const QString& APath);
    void DownloadReport(int AType, int AProgress);

    QString FDevicePnpId;
    bool FIsTarvisolPad3 = false;
    bool FSupportNewKokubanColor = false;
    bool FSupportNewEizen = false;
    QString FCommandBksPath;

    TMainMode FMode = TMainMode::mmNone;
    QPointer<QWidget> FMainFrame;
    TOstrabelKijunKind FKijunKind = TOstrabelKijunKind::gkkUnknown;
    QString FKoujiName;
    QString FCompanyName;
    QString FBookShelfDirectory;
    int32_t FCalsReferenceNumber = 0;
    int32_t FKokubanType = 0;
    TKokubanColor FKokubanColor = TKokubanColor::kcGreen;
    bool FExistKokuban = false;
    bool FUseNormalInfo = false;
    std::unique_ptr<TKoujiItems> FKoujiItems;
    std::shared_ptr<TKoujiMasterItem> FKoujiMasterRoot;
    TKokubanTypes FDLKokubanTypes;
    TKokubanTypes FNotUseKokubanTypes;
    std::unique_ptr<TOstrabelBookShelf> FCommandBks;
    QString FErrorMessage;
    bool FFirstInitialized = false;
    bool FKoujiListFailed = false;
    bool FMasterImportEnded = false;

    // One reference per kind of worker; cleared by its termination handler.
    QPointer<TThread> FKoujiNameGetter;
    QPointer<TThread> FKoujiNameGetter2;
    QPointer<TThread> FKoujiMasterImporter;
    QPointer<TThread> FKokubanTmplUpdator;
    QPointer<TThread> FTmplDownloader;
    QPointer<TThread> FCsvTreeInporter;
    QPointer<TThread> FCsvTreeExporter;
    // The exporters and the PDF list of the editing pages.
    std::unique_ptr<TKokubanSender> FSender;

    struct TColourButton {
        TPaintBox* Box;
        TKokubanColor Color;
        QImage Normal;
        QImage Selected;
        TBtnStates States;
    };
    std::array<TColourButton, 4> FColourButtons;
    QImage FAddMamezuBmp, FAddMamezuBmpD, FDlKokubanN, FDlKokubanD, FPreviewN, FPreviewD, FTextAlignBmp;
    bool FAddKokubanDown = false;
    bool FAddMamezuDown = false;
    bool FPdfDown = false;
    bool FTextDown = false;
};

// What the main window hands a new wizard.
struct TRegistKokubanInputs {
    QString DevicePnpId;
    bool IsTarvisolPad3 = false;
    bool SupportNewKokubanColor = false;
    bool SupportNewEizen = false;
    QString CommandBksPath;
};
// Makes the wizard with those inputs; the caller shows it (ShowWizardModal) and frees it.
std::unique_ptr<TRegistKokubanForm> CreateRegistKokubanForm(const TRegistKokubanInputs& AInputs,
                                                            QWidget* AParent = nullptr);
