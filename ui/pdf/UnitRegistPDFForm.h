#pragma once
// The drawings wizard: the user puts PDF drawings from the PC onto the
// connected tablet under one of its koujis, or takes drawings off the tablet
// into a folder of the PC. One page at a time; the kouji readers, the
// exporter, the analyzer and the importer work on their own threads.
//
// While the exporter or the importer runs, closing the window is put off
// until the thread has ended (the base's close rule).

#include "ui/UnitBaseForm.h"
#include "ui/UnitWizardModes.h"
#include "ui/pdf/UnitRegistPDFPages.h"

#include "album/UnitKoujiInfo.h"

#include <QPointer>
#include <memory>
#include <optional>

class TApplicationEvents;
class TKoujiNameGetter;
class TKoujiNameGetter2;
class TPDFAnalyzer;
class TPDFImporter;
class TPDFExporter;

namespace RegistPdfWizard {

enum class TMainMode {
    mmNone,
    mmSelectAction,
    mmSelectExportKouji,
    mmKoujiName,
    mmPDF,
    mmSelectImportKouji,
    mmSelectImportPDF,
    mmSelectDestFolder,
    mmImportPDF,
    mmDeviceError,
    mmAborted,
    mmFinished,
    mmFailed,
};

enum class TNextRule { Off, On, WhenActionChosen, WhenKoujiName, Unchanged };

struct TModeRow {
    TMainMode Mode;
    QString Title; // empty: the mode sets it, or keeps the one shown
    bool Alert;
    bool Back;
    TNextRule Next;
};
const TModeRow& ModeRow(TMainMode AMode);

// Back: Close ends the wizard, Stay does nothing.
enum class TBackStep { Stay, Close, Go };
struct TBack {
    TBackStep Step = TBackStep::Stay;
    TMainMode Target = TMainMode::mmNone;
    friend bool operator==(const TBack&, const TBack&) = default;
};
TBack BackMove(TMainMode AMode, bool AKoujiExists);

// What Next in the file page leads to.
enum class TExportCheck { NoFiles, AskCount, NoRoom, AskLowSpace };
inline constexpr int64_t SpareBytes = 1073741824;
// AFreeSpace is unknown while the storage was not measured: the tablet is not
// taken to be full then (the exporter stops when it runs out of room).
TExportCheck ExportCheck(int AFileCount, int64_t ATotalSize, std::optional<int64_t> AFreeSpace, bool AIsPad3);
QString ExportCountQuestion(int AFileCount, int64_t ATotalSize);
inline const QString NoDrawingsChosenText = QStringLiteral("図面が選択されていません。");
inline const QString NoRoomText =
    QStringLiteral("TarvisolPadの空き容量が不足しているため\r\n図面データを転送できません。"
                   "\r\n不要な工事や写真を削除して、\r\n空き容量を増やしてから再度お試しください。");
inline const QString LowSpaceQuestion =
    QStringLiteral("空き容量が1GBより少なくなってしまいます。\r\nこのまま登録しますか？");
inline const QString PadBusyText =
    QStringLiteral("TarvisolPadが作業中です。\r\n作業が終わってから再度実行してください。");

// The destination check after the paths are planned.
struct TDestCheck {
    int Count = 0;
    int64_t Size = 0;
    int LongestName = 0;
    bool TooLong = false; // a planned path of 260 or more characters
    bool Exists = false;  // a planned file exists already
};
TDestCheck CheckDestination(const std::vector<TPDFImportItem*>& ASelected);
QString PathTooLongText(int ALongestName);
inline const QString OverwriteQuestion = QStringLiteral(
    "保存先に同じ名前のファイルがあります。\r\nこのまま実行すると上書保存されます。\r\nよろしいですか？");
QString ImportCountQuestion(int ACount, int64_t ASize);

// The result page's title and text.
struct TFinishedText {
    QString Title;
    QString Text;
};
TFinishedText FinishedText(bool AExport, int ADoneCount, int AErrorCount);

} // namespace RegistPdfWizard

class TRegistPDFForm : public TBaseForm {
    Q_OBJECT
public:
    using TMainMode = RegistPdfWizard::TMainMode;

    explicit TRegistPDFForm(QWidget* parent = nullptr);
    ~TRegistPDFForm() override;

    QString DevicePnpId() const { return FDevicePnpId; }
    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    bool IsTarvisolPad3() const { return FIsTarvisolPad3; }
    void SetIsTarvisolPad3(bool Value) { FIsTarvisolPad3 = Value; }

    TMainMode Mode() const { return FMode; }
    QWidget* MainPage() const { return FMainPage.Page(); }
    TPdfActionType Action() const { return FAction; }
    QString KoujiName() const { return FKoujiName; }
    int32_t Pad3KoujiId() const { return FPad3KoujiId; }
    bool KoujiExists() const { return FKoujiExists; }
    TPDFFolder* ImportFolder() const { return FImportFolder; }
    int DoneCount() const { return FDoneCount; }
    int ErrorCount() const { return FErrorCount; }
    QString ErrorMessage() const { return FErrorMessage; }
    // A reader, the analyzer, the exporter or the importer runs.
    bool Working() const;

    // The last destination folder of an import in this run.
    static QString LastDestFolder();

    void SetMode(TMainMode AMode);
    void BackClicked(QObject* Sender) override;
    void NextClicked(QObject* Sender) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void EnterPage(TMainMode AMode);
    void CloseWizard();
    void ShowMessageThenClose(const QString& AText);
    bool PadPresent() const;
    bool PadBusy() const;

    void StartKoujiReader();
    // Sets a reader of either generation to this tablet and starts it; ASlot
    // is the form's reference to it.
    template <class TReader> void RunKoujiReader(TReader* AReader, QPointer<TReader>& ASlot);
    void KoujiFound(const QString& AName, int32_t AReferenceNumber, int32_t APad3KoujiId,
                    TDateTime ALastDate);
    void ReaderProgress(int AProgress, bool AEnd);
    void ReaderEnded(bool ACanceled);
    void RunExportCheck();
    void StartExport();
    void StartAnalyzer();
    void RunDestinationCheck();
    void StartImport();

    QString FDevicePnpId;
    bool FIsTarvisolPad3 = false;
    TMainMode FMode = TMainMode::mmNone;
    TWizardPageSlot FMainPage;
    TPdfActionType FAction = TPdfActionType::patNone;
    QString FKoujiName;
    QString FCompanyName;
    bool FKoujiExists = false;
    int32_t FPad3KoujiId = 0;
    TKoujiItems FKoujiItems;
    QPointer<TPDFExporter> FExporter;
    QPointer<TPDFAnalyzer> FAnalyzer;
    QPointer<TPDFImporter> FImporter;
    QPointer<TKoujiNameGetter> FReader;
    QPointer<TKoujiNameGetter2> FReader2;
    std::unique_ptr<TPDFFolder> FRootPdfFolder;
    TPDFFolder* FImportFolder = nullptr;
    int FDoneCount = 0;
    int FErrorCount = 0;
    bool FLastWasExport = true;
    QString FErrorMessage;
    TApplicationEvents* FIdle;
};
