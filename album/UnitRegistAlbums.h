#pragma once
// The plan of target albums for the photos of one kouji: the hierarchy lines
// and album name each photo is filed under, the albums the user ticks for
// registration, and the per-kouji history of those ticks, kept between runs
// for each sorting type. The plan is built and changed on the UI thread; the
// registration thread uses the same line rules on its own groups of photos.

#include "album/UnitKoujiInfo.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QCollator;
class TBoxItems;

// How photos are filed. The last four are the public-standard (CALS) types.
enum class TAlbumRegistType {
    artNormal,
    artBox,
    artCalsKoushu,
    artCalsShubetu,
    artCalsKubun,
    artCalsSaibetu
};
inline constexpr int AlbumRegistTypeCount = 6;

bool IsCalsRegistType(TAlbumRegistType AType);

namespace RegistAlbumNames {
// The album text of a photo without album or third name.
inline const QString NoTitle = QStringLiteral("無題");
// A hierarchy level the photo leaves empty.
inline const QString NotSet = QStringLiteral("（未設定）");
inline const QString HistoryExt = QStringLiteral(".his_");
} // namespace RegistAlbumNames

// The hierarchy lines of a photo's album for the general types: its album
// name, and with a used box a second line "<album>-<third name>". Lines are
// cut to 127 characters.
QStringList GetAlbumKaisouLines(const TKoujiInfoItem& AItem, bool AUseBox);
// The hierarchy lines of a photo's album for a public-standard type: the
// photo's organize texts down to the type's depth, "（未設定）" for empty ones.
QStringList GetCalsKaisouLines(const TKoujiInfoItem& AItem, TAlbumRegistType AType, bool AIsEizen);
// The album name of a photo for a public-standard type; raises
// TRegistAlbums::EInnerError "not cals." for any other type.
QString GetCalsAlbumName(const TKoujiInfoItem& AItem, TAlbumRegistType AType, bool AIsEizen);
// The name of the box a photo's album is filed under: the album text (trimmed)
// with "無題" standing for the unnamed box. The plan shown to the user, the box
// plan and the registration all file a photo by this name.
QString AlbumBoxName(const QString& AAlbumName);
// The lines joined, each followed by CR LF.
QString JoinKaisouLines(const QStringList& ALines);
// The order of hierarchy texts: the order of the user's locale (or of
// ACollator), and where that sees two different texts as equal (half-width
// and full-width kana, ignorable characters), their UTF-16 code units, so
// two different albums never fall together.
int CompareKaisouText(const QString& A, const QString& B, const QCollator* ACollator = nullptr);

// One target album.
class TRegistAlbum {
public:
    TRegistAlbum(const QString& AKaisouText, const QString& AAlbumName);
    TRegistAlbum(const TRegistAlbum&) = delete;
    TRegistAlbum& operator=(const TRegistAlbum&) = delete;

    QStringList KaisouLines() const;
    // The lines, each followed by CR LF.
    QString KaisouText() const;
    // Line AIndex (from 0); empty beyond the last.
    QString GetKaisou(int AIndex) const;
    // The given name, else the last hierarchy line.
    QString AlbumName() const;
    QString BoxText() const;
    void MakeBoxText(TAlbumRegistType AType, bool AIsEizen);

    bool NeedRegist() const;
    void SetNeedRegist(bool Value);
    bool IsFirst() const;
    void SetIsFirst(bool Value);
    bool IsLast() const;
    void SetIsLast(bool Value);

    // Adds the photo once (the album does not own it).
    void AddItem(TKoujiInfoItem* AItem);
    std::vector<TKoujiInfoItem*> Items() const;
    // Every photo's NeedRegistAlbum becomes the album's NeedRegist.
    void SetNeedRegistData();

private:
    mutable QRecursiveMutex FLock;
    QStringList FKaisouLines;
    QString FAlbumName;
    QString FBoxText;
    bool FNeedRegist = true;
    bool FIsFirst = false;
    bool FIsLast = false;
    std::vector<TKoujiInfoItem*> FItems;
};

// One remembered album.
struct TRegistHistory {
    QString KaisouText;
    bool NeedRegist = false;
};

// The history file: int32 -1, the count, then per entry the length in
// UTF-16 units, the text and a NeedRegist byte. The older layout has no
// marker and counts bytes of text in the system code page. Little-endian.
class TRegistHistoryFile {
public:
    TARVISOL_EXCEPTION(EHistoryFileError, Exception);

    // Hands each entry to AEntry in file order. A count or length that the
    // bytes left cannot hold raises EHistoryFileError; the entries handed
    // over so far stay with the caller.
    static void Read(TStream& AStream, const std::function<void(const QString&, bool)>& AEntry);
    // The bytes of the newer layout.
    static QByteArray Write(const std::vector<TRegistHistory>& AEntries);
};

// The plan of one kouji.
class TRegistAlbums {
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);

    // ABoxItems (may be none) tells which boxes have sub-boxes; the plan does not own it.
    TRegistAlbums(const QString& AKoujiName, TAlbumRegistType AType, bool AIsEizenKouji,
                  const TBoxItems* ABoxItems);
    TRegistAlbums(const TRegistAlbums&) = delete;
    TRegistAlbums& operator=(const TRegistAlbums&) = delete;

    const QString& KoujiName() const { return FKoujiName; }
    TAlbumRegistType AlbumRegistType() const { return FAlbumRegistType; }
    bool IsEizenKouji() const { return FIsEizenKouji; }
    const TBoxItems* BoxItems() const { return FBoxItems; }

    // Files the photo under its album, making the album when it is new.
    void AddKoiujiInfoItem(TKoujiInfoItem* AItem);
    // Replaces the list by the albums in order; returns the count.
    int ListupAlbums(std::vector<TRegistAlbum*>& AList) const;
    bool HasRegistAlbum() const;
    // For every album: each photo's NeedRegistAlbum becomes the album's tick.
    void SetNeedRegistData();
    std::vector<TRegistHistory> Histories() const;

    // The ticks of the albums into the history file, keeping the entries of
    // albums not in the plan. Never raises; failures go to the log.
    void SaveHistory();
    // The history file's entries, and the albums ticked as they remember.
    // Never raises; failures go to the log.
    void LoadHistory();

    // The history file of a kouji and sorting type.
    static QString HistoryFileName(const QString& AKoujiName, TAlbumRegistType AType);

private:
    bool UsesBox(const TKoujiInfoItem& AItem) const;
    TRegistHistory& FindHistory(const QString& AKaisouText);
    // Adds the entries read from a file to the empty history.
    void MergeHistories(std::vector<TRegistHistory> AEntries);

    mutable QRecursiveMutex FLock;
    QString FKoujiName;
    TAlbumRegistType FAlbumRegistType;
    bool FIsEizenKouji;
    const TBoxItems* FBoxItems;
    std::vector<std::unique_ptr<TRegistAlbum>> FAlbums;
    std::vector<TRegistHistory> FHistories;
};

// The plan of a kouji's photos, in list order, with the remembered ticks; the
// caller owns it.
std::unique_ptr<TRegistAlbums> CreateRegistAlbums(const QString& AKoujiName,
                                                  const std::vector<TKoujiInfoItem*>& AItems,
                                                  TAlbumRegistType AType, const TBoxItems* ABoxItems,
                                                  bool AIsEizenKouji);
