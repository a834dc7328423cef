/*
 * Checks the mapping between half-width and full-width text with tables of literal pairs. The
 * first table holds texts that survive a round trip, the second holds texts where at least one
 * direction leaves characters as they are.
 */
#include "platform/WidthMapping.h"

#include <gtest/gtest.h>

namespace {

TEST(WidthMapping, MapsBothWays) {
    struct Case {
        const char* what;
        QString half;
        QString full;
    };
    // Lengths may differ between the columns: half-width ｶﾞ is two characters and joins into the
    // single ガ, which splits into two again on the way back.
    const Case cases[] = {
        {"letters, digits and signs", "Abc 09!~\\\"'", "Ａｂｃ\u3000０９！～＼＂＇"},
        {"katakana", "ｱｲｳｴｵｦﾝｧｯｰ", "アイウエオヲンァッー"},
        {"voiced and semi-voiced kana", "ｶﾞｷﾞﾄﾞﾊﾞﾊﾟﾎﾟｳﾞ", "ガギドバパポヴ"},
        {"punctuation and marks", "｡｢｣､･ﾞﾟ", "。「」、・゛゜"},
        {"currency signs", "¥¢£¬", "￥￠￡￢"},
        {"an empty text", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MapToFullWidth(c.half), c.full);
        EXPECT_EQ(MapToHalfWidth(c.full), c.half);
    }
}

TEST(WidthMapping, LeavesCharactersWithoutAnotherFormAlone) {
    struct Case {
        const char* what;
        QString text;
        QString full;
        QString half;
    };
    // Joining needs a half-width kana: a full-width カ before a half-width mark becomes カ゛ and not
    // ガ. ア and マ have no form for the mark after them, so the mark stays separate there too.
    const Case cases[] = {
        {"hiragana and kanji", "ひらがな漢字", "ひらがな漢字", "ひらがな漢字"},
        {"a mark that cannot join the kana before it", "ｱﾞﾏﾟ", "ア゛マ゜", "ｱﾞﾏﾟ"},
        {"kana without a half-width form", "ヵヶヮ", "ヵヶヮ", "ヵヶヮ"},
        {"a full-width kana before a half-width mark", "カﾞ", "カ゛", "ｶﾞ"},
        {"characters beyond the basic plane", "𠮷", "𠮷", "𠮷"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MapToFullWidth(c.text), c.full);
        EXPECT_EQ(MapToHalfWidth(c.text), c.half);
    }
}

} // namespace
