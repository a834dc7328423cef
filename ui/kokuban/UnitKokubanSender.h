#pragma once
// What the blackboard wizard does on its two editing pages around the
// exporter threads and the PDF list: Next asks and starts the exporter of
// the tablet's generation with the boards of the grid, its reports drive the
// wizard's progress overlay and end in a result for the wizard; a full
// tablet keeps the page with the space message, so the user can free space
// and press Next again (only the boards not yet sent go then). The PDF list
// goes through the save dialog to the PDF creator.

#include "kokuban/UnitKokubanDataItem.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TBaseForm;
class TCalsKokubanDataFrame;
class TCalsKokubanExporter;
class TKokubanDataFrame;
class TKokubanExporter;
class TKokubanExporter2;
class TKoujiMasterItem;
class TPDFCreator;

// The kouji and the tablet the boards go to.
struct TKokubanSendTarget {
    QString DevicePnpId;
    QString KoujiName;
    QString CompanyName;
    int32_t CalsReferenceNumber = 0;
    TKoujiMasterItem* KoujiMasterRoot = nullptr;
    TKokubanColor KokubanColor = TKokubanColor::kcGreen;
    int32_t KokubanType = 0;
    // The tablet has the third-generation layout.
    bool Pad3 = false;
};

// Where the wizard goes after an export.
enum class TKokubanSendEnd {
    ksFinished,    // every board arrived: the finished page
    ksPartly,      // some boards could not be made; the message was shown, the page stays
    ksStorageFull, // the space message was shown, the page stays
    ksNoImportFolder, // the tablet lacks the folder the app takes boards in from: told, the page stays
    ksAborted,     // the aborted page
    ksDeviceError, // the tablet went away: the device error page
    ksFailed,      // the failed page with ErrorMessage
};

struct TKokubanSendResult {
    TKokubanSendEnd End = TKokubanSendEnd::ksFinished;
    int RegistCount = 0;
    int ErrorCount = 0;
    QString ErrorMessage;
};

class TKokubanSender : public QObject {
    Q_OBJECT
public:
    static inline const QString ImportingMessage =
        QStringLiteral("TarvisolPadが黒板をインポートしています。\r\n黒板のインポートが終了してから\r\n再度実"
                       "行してください。");
    static inline const QString NoBoardMessage = QStringLiteral("新規に登録する黒板データがありません。");
    static inline const QString SendQuestion =
        QStringLiteral("TarvisolPadに%1枚の黒板情報を登録します。\r\nよろしいですか？");
    static inline const QString SendingTitle =
        QStringLiteral("%1枚の黒板情報を登録しています。\r\nしばらくお待ちください。");
    static inline const QString Pad3SpaceMessage =
        QStringLiteral("TarvisolPadの空き容量が不足しているため\r\n黒板データを転送できません。\r\n"
                       "不要な工事や写真を削除して、\r\n空き容量を増やしてから再度お試しください。");
    static inline const QString NoSpaceMessage =
        QStringLiteral("TarvisolPadの空き容量がありません。\r\n黒板を送るには（%1）の空きが必要です。");
    static inline const QString SpaceGoneMessage = QStringLiteral(
        "TarvisolPadの空き容量が無くなりました。\r\n残りの黒板を送るには（%1）の空きが必要です。");
    static inline const QString PartlyMessage =
        QStringLiteral("%1枚の黒板情報を登録しました。\r\n%2枚の黒板情報は登録できませんでした。");
    static inline const QString NoImportFolderMessage = QStringLiteral(
        "TarvisolPadに黒板の取り込みフォルダがないため\r\n黒板を送れませんでした。\r\n（%1）");
    static inline const QString StartFailedMessage = QStringLiteral("黒板情報の登録を開始できませんでした。");
    static inline const QString NoPdfBoardMessage = QStringLiteral("黒板内容を入力してください。");
    static inline const QString PdfDialogTitle = QStringLiteral("PDFの保存先を選択してください");
    static inline const QString PdfFilter = QStringLiteral("PDFファイル|*.pdf|全てのファイル|*.*");
    static inline const QString PdfFileHead = QStringLiteral("黒板プレビュー_");
    static inline const QString OverwriteQuestion =
        QStringLiteral("既に存在しているファイルは上書きされます\r\nよろしいですか？");
    static inline const QString OverwriteCaption = QStringLiteral("上書き保存の確認");
    static inline const QString PdfProgressTitle = QStringLiteral("PDFファイルを出力しています...");
    static inline const QString PdfDoneQuestion =
        QStringLiteral("PDFファイルの出力が完了しました。\r\n作成したPDFを表示しますか？");
    static inline const QString PdfAbortedMessage = QStringLiteral("PDFファイルの出力は中止されました。");
    static inline const QString PdfFailedMessage = QStringLiteral("PDFファイルの出力に失敗しました。");

    explicit TKokubanSender(TBaseForm* AForm);
    ~TKokubanSender() override;

    // Next on the blackboard grid page and on the CALS page.
    void SendNormal(const TKokubanSendTarget& ATarget, TKokubanDataFrame& AFrame);
    void SendCals(const TKokubanSendTarget& ATarget, TCalsKokubanDataFrame& AFrame);
    // An exporter of any kind runs.
    bool Sending() const;

    // The end of an export, after the overlay is hidden and any message of
    // the page shown.
    std::function<void(const TKokubanSendResult& AResult)> OnSent;
    // Every end of an export: the kouji was just used.
    std::function<void(const QString& AKoujiName, int32_t AReferenceNumber)> OnKoujiUsed;

    // The PDF list of the page's boards. ACompanyName empty: the company
    // remembered for the kouji.
    void MakePdfList(const TKokubanSendTarget& ATarget, TKokubanDataFrame* ANormal,
                     TCalsKokubanDataFrame* ACals, bool AIsCalsKind);
    bool MakingPdf() const;
    const QStringList& SavedPDFFileList() const { return FSavedPDFFileList; }
    // The files of a finished list are opened one after the other, until one
    // does not open (the user was told): false then.
    std::function<bool(const QString& AFile)> OpenFile;

    // The mamezu button: the chosen pictures go to the page's free rows.
    void AddMamezu(TKokubanDataFrame* ANormal, TCalsKokubanDataFrame* ACals);
    // The remarks layout button: the layout chosen goes to the page.
    void EditTextLayout(TKokubanDataFrame* ANormal, TCalsKokubanDataFrame* ACals);
    // Esc: closes the mamezu dialog without an answer; false when none was up.
    static bool CloseMamezuDialogOnEscape();

    // The space need as the messages write it.
    static QString SizeText(int64_t ABytes);
    static QString SpaceMessage(int64_t ANeed, bool ANothingSent);
    // The folder the next PDF list's dialog opens in (empty before the first).
    static QString& LastPdfFolder();

private:
    void AskAndStart(int ACount, std::function<void()> AStart);
    void Message(const QString& AText);
    void StartNormal(const TKokubanSendTarget& ATarget, std::vector<TKokubanData*> ABoards, bool APad3);
    void StartCals(const TKokubanSendTarget& ATarget);
    // Runs a start step; a failure is shown and logged and the mark released.
    bool Guarded(const std::function<void()>& AStep);
    void Ended(const TKokubanSendResult& AResult, int32_t AReferenceNumber);
    // An exporter's report: started and interim move the overlay; an end marks
    // the kouji used and hides it, and answers true.
    bool ExportReport(bool AStarted, bool AInterim, int AProgress, int ATotal, const QString& AKouji,
                      int32_t AReference);
    // How an exporter that reports its own end ended.
    struct TExportEnd {
        bool Aborted = false;
        bool Failed = false;
        bool Connected = false;
        bool StorageFull = false;
        int RegistCount = 0;
        int ErrorCount = 0;
        QString SpaceMessage;
        QString ErrorMessage;
        // The class of a second-generation exporter, whose folders may be missing.
        QString Pad2Exporter;
    };
    void ExportEnded(const TExportEnd& AEnd, const QString& APnp, int32_t AReference);
    // An exporter of the second generation that could not open the tablet's
    // folders while the tablet is there: the folder missing is told and
    // logged. False when none is missing.
    bool ImportFolderMissing(const QString& APnp, const QString& AExporter);
    // Opens the files from AIndex on, 100 ms apart.
    void OpenPdfFiles(const QStringList& AFiles, int AIndex);
    void StartPdf(const TKokubanSendTarget& ATarget, const QString& APath, TKokubanDataFrame* ANormal,
                  TCalsKokubanDataFrame* ACals, bool AIsCalsKind);
    // The company the user gave for the kouji: the one typed now, else the
    // one remembered from an earlier visit.
    static QString GivenCompanyName(const TKokubanSendTarget& ATarget);

    TBaseForm* FForm;
    QPointer<TKokubanExporter> FExporterPad2;
    QPointer<TKokubanExporter2> FExporterPad3;
    QPointer<TCalsKokubanExporter> FCalsKokubanExporter;
    QPointer<TPDFCreator> FPDFCreator;
    // The boards in the exporter's hands, kept until it ends.
    std::vector<TKokubanData*> FBoards;
    std::vector<TKokubanDataItem*> FPdfItems;
    std::vector<TKokubanData*> FPdfBoards;
    QStringList FSavedPDFFileList;
    bool FAsking = false;
};
