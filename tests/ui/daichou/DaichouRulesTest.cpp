/*
 * Checks the decisions behind the ledger wizard through plain function calls, with no form shown,
 * no tablet and no album program. The first test reads the form's static mode table. The others
 * pass a mode, a sorting type, flags, PC names or a count to the Daichou functions and compare the
 * mode, action, flag or text that comes back. No state is shared, so the tests can run in any
 * order.
 */
#include "ui/daichou/UnitCreateDaichou.h"
#include "ui/daichou/UnitCreateDaichouRules.h"

#include <gtest/gtest.h>

namespace {

using Daichou::TBackAction;
using Daichou::TMainMode;
using enum Daichou::TMainMode;
using enum TAlbumRegistType;

TBackAction Close() {
    return {TBackAction::TKind::baClose, mmNone};
}
TBackAction Go(TMainMode m) {
    return {TBackAction::TKind::baMode, m};
}

TEST(DaichouRules, TheModeTableHasOneRowPerModeInOrder) {
    // The cast relies on the modes being numbered from 0 without gaps. If ModeRow(TMainMode(4))
    // gave the row of mode 5, the comparison would fail at i = 4.
    for (int i = 0; i < Daichou::MainModeCount; ++i) {
        const auto& row = TCreateDaichouForm::ModeRow(TMainMode(i));
        EXPECT_EQ(int(row.Mode), i) << Daichou::MainModeName(TMainMode(i)).toStdString();
        EXPECT_NE(row.Enter, nullptr);
    }
    // Titles with full-width periods, alert titles and modes that keep the title.
    EXPECT_EQ(QString::fromUtf16(TCreateDaichouForm::ModeRow(mmRegistAlbum).Title), "台帳を作成しています．．．");
    // This title ends in ASCII periods, unlike the one above, so the two endings are not
    // interchangeable.
    EXPECT_EQ(QString::fromUtf16(TCreateDaichouForm::ModeRow(mmSelectBookShelfNormal).Title),
              "Ostrabelを起動しています...");
    EXPECT_TRUE(TCreateDaichouForm::ModeRow(mmBookShelfUsed).Alert);
    // Compared as a pointer, because fromUtf16 would turn null into an empty string and hide the
    // difference from an empty title.
    EXPECT_EQ(TCreateDaichouForm::ModeRow(mmDeviceError).Title, nullptr);
    // The modes nothing enters only remove the page.
    EXPECT_EQ(TCreateDaichouForm::ModeRow(mmConfirmSameRegistType).Back, -1);
    EXPECT_EQ(TCreateDaichouForm::ModeRow(mmSelectKouji).Next, -1); // set by the chosen kouji
}

TEST(DaichouRules, BackLeadsWhereTheWalkCameFrom) {
    struct Case {
        TMainMode mode;
        TAlbumRegistType type;
        bool cals;
        bool selectAlbums;
        TBackAction expected;
    };
    // Where one mode has several rows, the type or the flags decide. From mmSelectRegistAlbum,
    // artBox leads to mmSelectBox, the other types to mmSelectRegistType. From
    // mmConfirmBookShelfCals, selectAlbums = true leads to mmSelectRegistAlbum, false skips that
    // page. The last two rows expect the default action, neither a close nor a named mode.
    const Case cases[] = {
        {mmNoOstrabel, artNormal, false, false, Close()},
        {mmSelectKouji, artNormal, false, false, Close()},
        {mmFinished, artNormal, false, false, Close()},
        {mmCreateBoxAborted, artBox, false, false, Close()},
        {mmSelectRegistType, artNormal, false, false, Go(mmSelectKouji)},
        {mmRegistError, artCalsKubun, true, false, Go(mmSelectKouji)},
        {mmSelectBox, artBox, false, false, Go(mmSelectRegistType)},
        {mmSelectBookShelfCals, artCalsKoushu, true, false, Go(mmSelectRegistType)},
        {mmSelectRegistAlbum, artBox, false, true, Go(mmSelectBox)},
        {mmSelectRegistAlbum, artCalsShubetu, true, true, Go(mmSelectRegistType)},
        {mmSelectRegistAlbum, artNormal, false, true, Go(mmSelectRegistType)},
        {mmConfirmBookShelfCals, artCalsKoushu, true, true, Go(mmSelectRegistAlbum)},
        {mmConfirmBookShelfCals, artCalsKoushu, true, false, Go(mmSelectRegistType)},
        {mmBookShelfUsed, artCalsSaibetu, true, false, Go(mmSelectBookShelfCals)},
        {mmLockBookShelfFailed, artBox, false, false, Go(mmSelectKouji)},
        {mmRegistAlbum, artNormal, false, false, TBackAction{}},
        {mmInport, artNormal, false, false, TBackAction{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Daichou::MainModeName(c.mode).toStdString());
        EXPECT_EQ(Daichou::BackAction(c.mode, c.type, c.cals, c.selectAlbums), c.expected);
    }
}

TEST(DaichouRules, TheStepAfterTheImportFollowsTheSortingType) {
    EXPECT_EQ(Daichou::ModeAfterImport(artNormal, false), mmSelectBookShelfNormal);
    EXPECT_EQ(Daichou::ModeAfterImport(artNormal, true), mmSelectRegistAlbum);
    // Custom sorting stops at the box page first; ModeAfterBox then makes the choice that
    // artNormal gets right after the import.
    EXPECT_EQ(Daichou::ModeAfterImport(artBox, false), mmSelectBox);
    EXPECT_EQ(Daichou::ModeAfterImport(artCalsKubun, false), mmConfirmBookShelfCals);
    EXPECT_EQ(Daichou::ModeAfterImport(artCalsKubun, true), mmSelectRegistAlbum);
    EXPECT_EQ(Daichou::ModeAfterBox(false), mmSelectBookShelfNormal);
    EXPECT_EQ(Daichou::ModeAfterBox(true), mmSelectRegistAlbum);
    // Box creation's inputs.
    EXPECT_FALSE(Daichou::BoxCreatorUsesBox(artCalsKubun));
    EXPECT_FALSE(Daichou::BoxCreatorUsesBox(artNormal));
    EXPECT_TRUE(Daichou::BoxCreatorUsesBox(artCalsSaibetu));
    // The two answers are independent: artCalsSaibetu gives true for both, artCalsKoushu false for
    // this one.
    EXPECT_TRUE(Daichou::BoxCreatorBoxIsKoushu(artCalsSaibetu));
    EXPECT_FALSE(Daichou::BoxCreatorBoxIsKoushu(artCalsKoushu));
}

// The first name wins: with A-PC and B-PC only A-PC appears. The second is used when the first is
// empty, and with both empty the text has no PC line.
TEST(DaichouRules, TheInUsePageNamesThePcThatHoldsTheBookShelf) {
    EXPECT_TRUE(Daichou::BookShelfInUseText("A-PC", "B-PC").contains("本棚を開いているPC : A-PC"));
    EXPECT_FALSE(Daichou::BookShelfInUseText("A-PC", "B-PC").contains("B-PC"));
    EXPECT_TRUE(Daichou::BookShelfInUseText("", "B-PC").contains("ロックしているPC : B-PC"));
    EXPECT_EQ(Daichou::BookShelfInUseText("", ""),
              "他のPCで開いている本棚に台帳を作成することはできません。\r\n"
              "本棚を開いているPCでOstrabelを終了させてから実行してください。");
}

TEST(DaichouRules, UnreadPhotosAreCountedInTheNote) {
    // Zero gives an empty text, not a sentence about 0 photos.
    EXPECT_EQ(Daichou::UnreadPhotosText(0), "");
    EXPECT_TRUE(Daichou::UnreadPhotosText(3).startsWith("3枚の写真を端末から読み込めませんでした。"));
}

} // namespace
