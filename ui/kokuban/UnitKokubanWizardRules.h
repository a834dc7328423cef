#pragma once
// The decisions of the blackboard wizard that need no widget: where Back
// leads, which check refuses a public-standard bookshelf, which message a
// failed CSV tree import gets, the master download question and the
// reference number of a new general kouji.

#include "album/UnitOstrabelBookShelf.h"

#include <QString>
#include <cstdint>
#include <set>

class TKoujiItems;
class TCsvTreeImporter;
enum class TOrganizeInfoType;

// The wizard's modes; other wizards have modes of their own, so these live
// in the unit's namespace.
namespace KokubanWizardRules {

enum class TMainMode {
    mmNone,
    mmInitialize,
    mmSelectKijun,
    mmNoOstrabel,
    mmSelectKijunKouji,
    mmInportCSVTree,
    mmSelectOrganizeInfo,
    mmSelectData,
    mmKoujiName,
    mmUpdateTmpls,
    mmSelectKokuban,
    mmAddKokuban,
    mmNormalData,
    mmCalsData,
    mmDeviceError,
    mmAborted,
    mmFailed,
    mmFinished,
};
inline constexpr int MainModeCount = int(TMainMode::mmFinished) + 1;

} // namespace KokubanWizardRules

namespace KokubanWizardText {
inline const QString PadWorking =
    QStringLiteral("TarvisolPadが作業中です。\r\n作業が終わってから再度実行してください。");
inline const QString NewEizenRefused =
    QStringLiteral("指定の要領で黒板を作成できません。\r\nTarvisolPadをアップデートしてください。");
inline const QString OldEizenRefused = QStringLiteral(
    "『営繕工事電子納品要領(案)H14.11』は\r\n電子納品機能に対応していません。\r\n【一般工事】で作成してください。");
inline const QString SameNameExists = QStringLiteral(
    "同じ名称の工事がすでに登録されています。\r\n別の工事名にするか、TarvisolPadの工事を\r\n削除してください。");
inline const QString NameOver127Chars = QStringLiteral(
    "工事名が127文字以上あるため\r\nTarvisolPadに取り込むことが出来ません。\r\nOstrabelで工事名称を短く変更してください。");
inline const QString NameOver255Bytes = QStringLiteral(
    "工事名が256bytes以上あるため\r\nTarvisolPadに取り込むことが出来ません。\r\nOstrabelで工事名称を短く変更してください。");
inline const QString CsvNotFound = QStringLiteral("指定されたCSVファイルがみつかりません。");
inline const QString NothingSelected = QStringLiteral("撮影する写真情報が選択されていません。");
inline const QString UseOrganizeInfo =
    QStringLiteral("この本棚には写真整理情報があります。\r\n写真整理情報から黒板を作成しますか？");
inline const QString EnterKoujiName = QStringLiteral("工事名を入力してください。");
inline const QString KoujiListFailed = QStringLiteral(
    "工事情報の取得に失敗しました。\r\nTarvisolPadとの接続を確認してから\r\n再度実行してください。");
inline const QString Reading = QStringLiteral("読み込み中...端末の接続を外さないでください。");
inline const QString PreparingData = QStringLiteral("黒板データを準備しています...");
// The organize information.
inline const QString MasterImporting =
    QStringLiteral("Ostrabelから写真整理情報を読み込んでいます。\r\nしばらくお待ちください。");
inline const QString MasterImportFailed = QStringLiteral("写真整理情報の読込に失敗しました。");
inline const QString MasterImportAborted = QStringLiteral("写真整理情報の読込は中止されました。");
inline const QString NoOrganizeInfo = QStringLiteral(
    "写真整理情報が登録されていません。\r\nOstrabelで写真整理情報を登録してから\r\n再度実行してください。");
inline const QString CsvImporting = QStringLiteral("写真整理情報を読み込んでいます...");
inline const QString CsvNoOrganizeInfo = QStringLiteral("写真整理情報が登録されていません。");
inline const QString CsvImportAborted = QStringLiteral("写真整理情報の読み込みは中止されました。");
inline const QString CsvImportFailed = QStringLiteral("写真整理情報の読み込みに失敗しました。");
// The album program's kubun master could not be read: the user's file is not at fault.
inline const QString CsvMasterUnreadable = QStringLiteral(
    "写真整理情報の読み込みに失敗しました。\r\nOstrabelの写真区分のマスタを読み込めませんでした。\r\nOstrabelのインストールを確認してください。");
inline const QString MasterExists =
    QStringLiteral("写真整理情報がすでに設定されています。\r\n設定されているマスタをダウンロードしますか？");
inline const QString MasterMissing =
    QStringLiteral("写真整理情報が設定されていません。\r\n%1\r\nのマスタをダウンロードしますか？");
inline const QString CsvExporting = QStringLiteral("写真整理情報をCSV出力しています...");
inline const QString CsvExportAborted = QStringLiteral("写真整理情報のCSV出力は中止されました。");
inline const QString CsvExportFailed = QStringLiteral("写真整理情報のCSV出力に失敗しました。");
inline const QString CsvFilter = QStringLiteral("CSVファイル|*.csv");
inline const QString CsvFileName = QStringLiteral("master.csv");
// The templates.
inline const QString Downloading = QStringLiteral("黒板をダウンロードしています...");
inline const QString Downloaded = QStringLiteral("%1個の黒板をダウンロードしました。");
inline const QString DownloadAborted = QStringLiteral("ダウンロードは中止されました。");
inline const QString DownloadFailed = QStringLiteral("ダウンロードに失敗しました。");
} // namespace KokubanWizardText

namespace KokubanWizardRules {

// What Back does in a mode.
struct TBackStep {
    enum class TKind { Nothing, Close, Enter };
    TKind Kind = TKind::Nothing;
    TMainMode Mode = TMainMode::mmNone;
    bool operator==(const TBackStep&) const = default;
};
TBackStep BackStep(TMainMode AMode, TOstrabelKijunKind AKind, bool AUseCsvTree, bool AUseNormalInfo,
                   bool AExistKokuban);

// The tablet's list holds a kouji of exactly that name with another
// reference number.
bool SameNameWithOtherNumber(const TKoujiItems* AItems, const QString& AKoujiName, int32_t AReferenceNumber);

// The first check a public-standard bookshelf fails, as its message; empty
// when it passes them all.
QString CalsBookShelfRefusal(const QString& AKoujiName, int32_t AKijunNo, bool ASupportNewEizen,
                             const TKoujiItems* AItems);

// Why a CSV tree import failed, as the importer tells it.
struct TCsvTreeFailure {
    bool LimitOver = false;
    std::set<TOrganizeInfoType> EmptyDataTypes;
    bool MultipleRootExists = false;
    bool OpenErrorRaised = false;
    bool TextLengthError = false;
    int MaxTextLength = 0;
    bool KubunErrorRaised = false;
    QString KubunNames;
    bool MasterReadErrorRaised = false;
    std::set<TOrganizeInfoType> TooLongDataTypes;
    int MaxInfoLength = 0;
};
TCsvTreeFailure CsvTreeFailureOf(const TCsvTreeImporter& AImporter);
// The message of the first matching condition.
QString CsvTreeFailedMessage(const TCsvTreeFailure& AFailure, bool AIsEizen);

// The master download question for an imported tree with or without children.
QString MasterDownloadQuestion(bool AHasChildren, int32_t AKijunNo);

// The reference number of a new general kouji: 9 when the bookshelf written
// last is general civil works, else 76.
int32_t DefaultReferenceNumber();
// The reference number a general kouji typed by hand is remembered under:
// the number the tablet's kouji list will give it back with. The
// second-generation tablet keeps no number for a general kouji (its list
// gives 0); the third keeps the one sent, that of a kouji of the same name
// (ignoring case) already listed, else the default.
int32_t TypedKoujiReferenceNumber(const TKoujiItems* AItems, const QString& AKoujiName, bool APad3);

} // namespace KokubanWizardRules
