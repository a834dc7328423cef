/*
 * Builds a set of callbacks that decide under which hierarchy lines and album name a photo is
 * filed. The sorting type selects the path: box and normal types use the general album lines, the
 * other four the public-standard hierarchy, where the eizen flag shifts the levels. The callbacks
 * keep no state of their own; the box rule reads a set owned by the caller.
 */
#pragma once
// The registration plan's filing rules for the registration tests, written
// out from the rules of the plan: the general album lines (with the box
// rule), the public-standard hierarchy lines and album names. The box plan is
// a set of box names that have sub-boxes.

#include "album/UnitAlbumRegistor.h"
#include "kokuban/UnitMaxCountChecker.h"

#include <QString>
#include <array>
#include <set>

// The sorting types, in the plan's order.
enum class TAlbumRegistType {
    artNormal,
    artBox,
    artCalsKoushu,
    artCalsShubetu,
    artCalsKubun,
    artCalsSaibetu
};

namespace registtest {

inline QString AlbumText(const QString& name) {
    return name.isEmpty() ? QStringLiteral("無題") : name.trimmed();
}

// The set is captured as a plain pointer, so it must outlive the returned filing, and later
// changes to it take effect. With null no album counts as using a box.
inline TAlbumRegistor::TFiling Filing(const std::set<QString>* boxesWithSubBoxes = nullptr) {
    TAlbumRegistor::TFiling filing;
    filing.IsCals = [](TAlbumRegistType type) {
        return type != TAlbumRegistType::artNormal && type != TAlbumRegistType::artBox;
    };
    filing.IsBox = [](TAlbumRegistType type) { return type == TAlbumRegistType::artBox; };
    filing.BoxUsed = [boxesWithSubBoxes](const TBoxItems*, const QString& albumName) {
        return boxesWithSubBoxes && boxesWithSubBoxes->count(albumName) > 0;
    };
    // Without a box there is one line, the album. With one, album 舗装工 and third name 表層 give 舗装工
    // and 舗装工-表層; an empty third name gives 舗装工-無題. The limit is applied after joining, so it
    // covers the whole second line.
    filing.AlbumKaisouLines = [](const TKoujiInfoItem& item, bool useBox) {
        const QString album = AlbumText(item.AlbumName());
        if (!useBox)
            return QStringList{TMaxCountChecker::AdjustCharCount(album, 127)};
        return QStringList{
            TMaxCountChecker::AdjustZenkakuLength(album, 127),
            TMaxCountChecker::AdjustCharCount(album + u'-' + AlbumText(item.ThirdName()), 127)};
    };
    filing.CalsKaisouLines = [](const TKoujiInfoItem& item, TAlbumRegistType type, bool eizen) {
        const TOrganizeKaisouTexts texts = item.OrganizeKaisouTexts();
        // Index of the deepest filled level, or 0 when all are empty. It stands only for types
        // outside the four cases below, which overwrite it.
        int depth = 0;
        for (int i = 0; i < int(texts.size()); ++i)
            if (!texts[size_t(i)].isEmpty())
                depth = i;
        // These are indexes of the last line, not counts: artCalsSaibetu without eizen gives 4,
        // hence five lines, so texts must hold at least that many.
        switch (type) {
        case TAlbumRegistType::artCalsKoushu:
            depth = eizen ? 1 : 2;
            break;
        case TAlbumRegistType::artCalsShubetu:
            depth = eizen ? 2 : 3;
            break;
        case TAlbumRegistType::artCalsKubun:
            depth = eizen ? 0 : 1;
            break;
        case TAlbumRegistType::artCalsSaibetu:
            depth = eizen ? 2 : 4;
            break;
        default:
            break;
        }
        QStringList lines;
        // Empty levels get a placeholder instead of being skipped, so a line's position always
        // tells its level.
        for (int i = 0; i <= depth; ++i)
            lines << (texts[size_t(i)].isEmpty() ? QStringLiteral("（未設定）") : texts[size_t(i)]);
        return lines;
    };
    filing.CalsAlbumName = [](const TKoujiInfoItem& item, TAlbumRegistType type, bool eizen) {
        const auto text = [&](TOrganizeInfoType t, const QString& fallback) {
            const QString value = item.OrganizeInfoText(t);
            return value.isEmpty() ? fallback + QStringLiteral("無題") : value;
        };
        using T = TOrganizeInfoType;
        switch (type) {
        case TAlbumRegistType::artCalsKoushu:
            return eizen ? text(T::oitKubun, "施工状況") : text(T::oitKoushu, "工種");
        case TAlbumRegistType::artCalsShubetu:
            return eizen ? text(T::oitKoushu, "詳細") : text(T::oitShubetu, "種別");
        case TAlbumRegistType::artCalsKubun:
            return eizen ? text(T::oitDaibunrui, "工事種目") : text(T::oitKubun, "区分");
        default:
            // Reached by artCalsSaibetu, whatever eizen says. Each half falls back separately:
            // with only 細別 empty, the name ends in 細別無題.
            return text(T::oitShubetu, "種別") + u'-' + text(T::oitSaibetu, "細別");
        }
    };
    return filing;
}

} // namespace registtest
