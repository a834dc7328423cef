/*
 * Works out the ledger wizard's routes, choices and texts from the arguments alone; the only
 * static data is a constant name table, and only BuildBoxPlan changes an object of the caller's.
 * Forward and backward routes are separate functions that must agree: ModeAfterImport and
 * ModeAfterBox pick the next page, and BackAction undoes that choice from the same sorting type
 * and album-selection flag. IsCalsChoice is the shared test that splits CALS sorting from the rest
 * in both directions.
 */
#include "ui/daichou/UnitCreateDaichouRules.h"

#include "album/UnitOstrabelApplications.h"

#include <QMetaEnum>
#include <algorithm>
#include <array>

namespace Daichou {

// The mode's value is the index, so the names must stand in the order of the enum: mmSelectKouji
// has value 7 and takes names[7]. A mode added or moved in the enum needs the same change here and
// in MainModeCount.
QString MainModeName(TMainMode AMode) {
    static const std::array<const char*, MainModeCount> names = {
        "mmNone", "mmFirst", "mmNoOstrabel", "mmInport", "mmInportFailed", "mmAborted", "mmDeviceError",
        "mmSelectKouji", "mmSelectRegistType", "mmConfirmSameRegistType", "mmRegistBookShelf", "mmSelectBox",
        "mmSelectRegistAlbum", "mmSelectBookShelfNormal", "mmConfirmBookShelfCals", "mmSelectBookShelfCals",
        "mmBookShelfError", "mmBookShelfUsed", "mmLockBookShelfFailed", "mmRegistAlbum", "mmRegistError",
        "mmRegistAborted", "mmCreateBox", "mmCreateBoxError", "mmCreateBoxAborted", "mmFinished", "mmClose"};
    return QString::fromLatin1(names[size_t(AMode)]);
}

TBackAction BackAction(TMainMode AMode, TAlbumRegistType AType, bool AIsCalsKouji, bool AUseSelectRegistAlbum) {
    using enum TMainMode;
    const auto close = TBackAction{TBackAction::TKind::baClose, mmNone};
    const auto go = [](TMainMode m) { return TBackAction{TBackAction::TKind::baMode, m}; };
    switch (AMode) {
    case mmNoOstrabel:
    case mmInportFailed:
    case mmAborted:
    case mmDeviceError:
    case mmSelectKouji:
    case mmCreateBoxError:
    case mmCreateBoxAborted:
    case mmFinished:
        return close;
    case mmSelectRegistType:
    case mmBookShelfError:
    case mmRegistError:
    case mmRegistAborted:
        return go(mmSelectKouji);
    case mmSelectBox:
    case mmSelectBookShelfCals:
        return go(mmSelectRegistType);
    case mmSelectRegistAlbum:
        // The box page is passed only by artBox on a kouji that is not CALS; with a CALS kouji,
        // even artBox goes back to the type page.
        return go(!AIsCalsKouji && AType == TAlbumRegistType::artBox ? mmSelectBox : mmSelectRegistType);
    case mmConfirmBookShelfCals:
        return go(AUseSelectRegistAlbum ? mmSelectRegistAlbum : mmSelectRegistType);
    case mmBookShelfUsed:
    case mmLockBookShelfFailed:
        // A CALS choice returns to its bookshelf list so another one can be picked; other types
        // start again at the kouji list.
        return go(IsCalsChoice(AType) ? mmSelectBookShelfCals : mmSelectKouji);
    // Modes not listed, such as mmInport, mmRegistAlbum and mmCreateBox, get baNothing, so Back
    // has no effect there.
    default:
        return {};
    }
}

TMainMode ModeAfterImport(TAlbumRegistType AType, bool AUseSelectRegistAlbum) {
    using enum TMainMode;
    // Tested before the flag, because the box page comes first whatever AUseSelectRegistAlbum
    // says; ModeAfterBox applies the flag afterwards.
    if (AType == TAlbumRegistType::artBox)
        return mmSelectBox;
    if (IsCalsChoice(AType))
        return AUseSelectRegistAlbum ? mmSelectRegistAlbum : mmConfirmBookShelfCals;
    return AUseSelectRegistAlbum ? mmSelectRegistAlbum : mmSelectBookShelfNormal;
}

TMainMode ModeAfterBox(bool AUseSelectRegistAlbum) {
    return AUseSelectRegistAlbum ? TMainMode::mmSelectRegistAlbum : TMainMode::mmSelectBookShelfNormal;
}

TOstrabelAppItem* ChooseOstrabelApp(const std::vector<TOstrabelAppItem*>& AItems) {
    TOstrabelAppItem* chosen = nullptr;
    for (TOstrabelAppItem* item : AItems)
        if (!chosen || item->MajorVersion() > chosen->MajorVersion())
            chosen = item;
    // Checking the highest version is enough, since every other one is equal or lower. An empty
    // list ends here too.
    if (!chosen || chosen->MajorVersion() < OldestOstrabelMajorVersion)
        return nullptr;
    return chosen;
}

QString BookShelfInUseText(const QString& AUsingPC, const QString& ALockingPC) {
    // The PC that has the bookshelf open takes precedence: when both names are given, the locking
    // PC is not mentioned. With neither, the general text without a PC name is returned.
    if (!AUsingPC.isEmpty())
        return QStringLiteral(
                   "他のPCで開いている本棚に台帳を作成することはできません。\r\n本棚を開いているPCでOstrabelを終了させてから実行してください。\r\n\r\n本棚を開いているPC : %1\r\n\r\n\r\n（本棚を開いているPCでOstrabelを終了させてもこのメッセージが表示される場合には\r\n本棚を開いてからOstrabelを終了させてください。）")
            .arg(AUsingPC);
    if (!ALockingPC.isEmpty())
        return QStringLiteral(
                   "他のPCで本棚をロックしているため台帳を作成することができません。\r\n本棚をロックしているPCでOstrabelを終了させてから実行してください。\r\n\r\nロックしているPC : %1\r\n\r\n\r\n（ロックしているPCでOstrabelを終了させてもこのメッセージが表示される場合には\r\nロックしているPCで本棚を開いてからOstrabelを終了させてください。）")
            .arg(ALockingPC);
    return QStringLiteral(
        "他のPCで開いている本棚に台帳を作成することはできません。\r\n本棚を開いているPCでOstrabelを終了させてから実行してください。");
}

QString ElapsedText(int64_t AElapsedMs) {
    // A negative time counts as zero and part seconds are dropped: 125999 ms becomes 125 seconds,
    // shown as 2分05秒. Minutes are not carried into hours, so one hour reads 60分00秒.
    const int64_t seconds = std::max<int64_t>(0, AElapsedMs) / 1000;
    return QStringLiteral("%1分%2秒").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}

QString UnreadPhotosText(int AFailedPhotoCount) {
    if (AFailedPhotoCount <= 0)
        return {};
    return QStringLiteral("%1枚の写真を端末から読み込めませんでした。\r\n読み込めた写真で台帳を作成します。\r\n"
                          "読み込めなかった写真はログに記録されています。")
        .arg(AFailedPhotoCount);
}

// Replaces whatever plan ABoxItems held; with no photos it ends up empty. The sort works on a copy
// of the pointers, so the caller's order stays as it was, and photos that compare equal keep their
// given order.
void BuildBoxPlan(const std::vector<TKoujiInfoItem*>& AItems, TBoxItems& ABoxItems) {
    ABoxItems.Clear();
    std::vector<TKoujiInfoItem*> items = AItems;
    std::stable_sort(items.begin(), items.end(), [](const TKoujiInfoItem* a, const TKoujiInfoItem* b) {
        return TKoujiInfoItem::CompareByKoujiAlbumThirdDate(a, b) < 0;
    });
    TBoxItem* box = nullptr;
    for (const TKoujiInfoItem* item : items) {
        const QString name = AlbumBoxName(item->AlbumName());
        // Sorted photos of one box mostly follow each other, so the lookup runs only when the name
        // changes. The comparison uses the name from AlbumBoxName, not the raw album name, so it
        // matches what the box was looked up by.
        if (!box || box->Name() != name)
            box = ABoxItems.FindItem(name, true);
        box->FindChild(item->ThirdName(), true);
    }
}

TAlbumRegistType StandardRegistType(bool AUseBox) {
    return AUseBox ? TAlbumRegistType::artBox : TAlbumRegistType::artNormal;
}

bool IsCalsChoice(TAlbumRegistType AType) {
    using enum TAlbumRegistType;
    return AType == artCalsKoushu || AType == artCalsShubetu || AType == artCalsKubun || AType == artCalsSaibetu;
}

// Not the same set as IsCalsChoice: artBox is added and artCalsKubun is left out, so artCalsKubun
// and artNormal give false.
bool BoxCreatorUsesBox(TAlbumRegistType AType) {
    using enum TAlbumRegistType;
    return AType == artBox || AType == artCalsKoushu || AType == artCalsShubetu || AType == artCalsSaibetu;
}

// True for artCalsSaibetu alone, a type for which BoxCreatorUsesBox is also true; keep that so if
// either list changes.
bool BoxCreatorBoxIsKoushu(TAlbumRegistType AType) {
    return AType == TAlbumRegistType::artCalsSaibetu;
}

} // namespace Daichou
