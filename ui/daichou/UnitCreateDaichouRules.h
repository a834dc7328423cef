#pragma once
// The ledger wizard's decisions as plain values: its modes, where Back and the
// end of the photo import lead, which album install is used, the texts of the
// in-use page and of a partly read import, and the box plan of a kouji.

#include "album/UnitBoxItems.h"
#include "album/UnitKoujiInfo.h"
#include "album/UnitRegistAlbums.h"

#include <QString>
#include <vector>

class TOstrabelAppItem;

namespace Daichou {

enum class TMainMode {
    mmNone,
    mmFirst,
    mmNoOstrabel,
    mmInport,
    mmInportFailed,
    mmAborted,
    mmDeviceError,
    mmSelectKouji,
    mmSelectRegistType,
    mmConfirmSameRegistType,
    mmRegistBookShelf,
    mmSelectBox,
    mmSelectRegistAlbum,
    mmSelectBookShelfNormal,
    mmConfirmBookShelfCals,
    mmSelectBookShelfCals,
    mmBookShelfError,
    mmBookShelfUsed,
    mmLockBookShelfFailed,
    mmRegistAlbum,
    mmRegistError,
    mmRegistAborted,
    mmCreateBox,
    mmCreateBoxError,
    mmCreateBoxAborted,
    mmFinished,
    mmClose
};
inline constexpr int MainModeCount = 27;
QString MainModeName(TMainMode AMode);

// What Back does in a mode: nothing, close the wizard, or enter a mode.
struct TBackAction {
    enum class TKind { baNothing, baClose, baMode } Kind = TKind::baNothing;
    TMainMode Mode = TMainMode::mmNone;
    bool operator==(const TBackAction&) const = default;
};
TBackAction BackAction(TMainMode AMode, TAlbumRegistType AType, bool AIsCalsKouji, bool AUseSelectRegistAlbum);

// Where the wizard goes once the kouji's photos are on the PC; mmSelectBox
// stands for the box plan and its album analysis first.
TMainMode ModeAfterImport(TAlbumRegistType AType, bool AUseSelectRegistAlbum);
// Where Next on the box page leads.
TMainMode ModeAfterBox(bool AUseSelectRegistAlbum);

// The install with the highest major version (the earliest of equals), from
// the installs in their ranked order; none when no install has version 15 or later.
TOstrabelAppItem* ChooseOstrabelApp(const std::vector<TOstrabelAppItem*>& AItems);
inline constexpr int32_t OldestOstrabelMajorVersion = 15;

// The text of the in-use page.
QString BookShelfInUseText(const QString& AUsingPC, const QString& ALockingPC);

// The builder's time so far as the overlay shows it: minutes and seconds.
QString ElapsedText(int64_t AElapsedMs);

// The note after an import that read only some photos; empty when all were read.
QString UnreadPhotosText(int AFailedPhotoCount);

// The box plan of a custom-sorted kouji: one box per album name of the photos
// (in photo order), with one child per third name.
void BuildBoxPlan(const std::vector<TKoujiInfoItem*>& AItems, TBoxItems& ABoxItems);

// The sorting type taken on the standard page and the CALS type test.
TAlbumRegistType StandardRegistType(bool AUseBox);
bool IsCalsChoice(TAlbumRegistType AType);
// Box creation's inputs by type.
bool BoxCreatorUsesBox(TAlbumRegistType AType);
bool BoxCreatorBoxIsKoushu(TAlbumRegistType AType);

// The message texts.
namespace Text {
inline const QString NoPhotoYet = QStringLiteral(
    "まだ写真が1枚も撮影されていません。\r\n端末で写真を撮影したあとに、\r\n写真の自動仕分け・台帳の作成が可能です。");
inline const QString KoujiListFailed = QStringLiteral("工事一覧の読み込みに失敗しました。\r\n\r\n(%1)");
inline const QString UnknownKijun = QStringLiteral(
    "写真が転送先のOstrabelに無い要領で\r\n撮影されているため、台帳を作成できません。\r\n要領に対応しているOstrabelへ\r\n台帳を作成してください。");
inline const QString NoKoujiPhoto = QStringLiteral("工事の写真が見つかりません。");
inline const QString NotSupported = QStringLiteral(
    "未対応の写真があるため、Tarvisolコネクトを\r\n最新版にする必要があります。\r\nTarvisolコネクトをアップデートしてください。");
inline const QString PadWorking = QStringLiteral("TarvisolPadが作業中です。\r\n作業が終わってから再度実行してください。");
inline const QString SeveralBookShelves =
    QStringLiteral("同じ名前の本棚が複数見つかりました。\r\n本棚一覧から選択してください。");
inline const QString NoBookShelf = QStringLiteral("同じ名前の本棚が見つかりません。\r\n本棚一覧から選択してください。");
inline const QString OtherKijun = QStringLiteral(
    "黒板作成時の要領と、選択している\r\n本棚の要領が異なります。\r\n「%1」\r\nの要領の本棚を選択してください。");
inline const QString RegistFailed = QStringLiteral("Ostrabelを一旦終了させてから再度試してみてください。\r\n\r\n(%1)");
inline const QString TooLongAlbumName =
    QStringLiteral("アルバム名が127文字を超えています。\r\n128文字目以降のアルバム名は表示されません。");
inline const QString AskBookShelf = QStringLiteral("「%1」を選択してください。");
inline const QString AskAnyBookShelf = QStringLiteral("台帳を追加する本棚を選択してください。");
inline const QString Finished = QStringLiteral("台帳の作成が完了しました。Tarvisolコネクトを終了します。");
inline const QString FinishedSelect =
    QStringLiteral("台帳の作成が完了しました。Tarvisolコネクトを終了します。\r\n「%1」を選択してください。");
// While the album builder outlasts the longest wait, on the full-screen overlay.
inline const QString BuilderStillWorking = QStringLiteral("Ostrabelがアルバムを作成しています...（%1経過）");
inline const QString StopWaiting = QStringLiteral("待つのをやめる");
inline const QString StoppingWait = QStringLiteral("作業を中止しています...");
inline const QString BuilderRunsOn = QStringLiteral(
    "Ostrabelはアルバムの作成を続けています。\r\n作成が終わってから再度試してみてください。");
// A registration into a bookshelf that a builder left running still writes into.
inline const QString BuilderStillBuilding = QStringLiteral(
    "Ostrabelが本棚「%1」に\r\nアルバムを作成しています。\r\n作成が終わってから再度試してみてください。");
inline const QString CloseAlbumProgramFailed =
    QStringLiteral("Ostrabelを終了できませんでした。\r\nOstrabelを終了させてから再度実行してください。\r\n\r\n(%1)");
} // namespace Text

} // namespace Daichou
