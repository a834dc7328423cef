#pragma once
// The album program's bookshelves and albums on disk. Under the data folder of
// the install in use every sub-folder is a bookshelf ("BKSPROF.DAT" names it,
// "KOUJI.XML" holds its kouji data); inside a bookshelf every sub-folder is an
// album ("MMalbum" names it, "kphotoInf.ini" holds its hierarchy lines).
// Folders are always walked in name order.

#include "platform/DateUtils.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

// The delivery standard of a bookshelf.
enum class TOstrabelKijunType {
    gktUnknown,
    gktNormalDoboku,
    gktNormalKenchiku,
    gktKokudoDobokuK,
    gktKokudoDenkiK,
    gktKokudoKikaiK,
    gktKokudoDobokuS,
    gktKokudoDenkiS,
    gktKokudoKikaiS,
    gktKokudoEizen,
    gktNourinDobokuK,
    gktNourinDenkiK,
    gktNourinKikaiK,
    gktNourinDobokuS,
    gktNourinDenkiS,
    gktNourinKikaiS,
    gktKousokuDobokuK,
    gktKousokuDenkiK,
    gktKousokuKikaiK,
    gktKousokuDobokuS,
    gktKousokuDenkiS,
    gktKousokuKikaiS,
    gktKousokuNexco
};
using TOstrabelKijunTypes = std::set<TOstrabelKijunType>;

enum class TOstrabelKijunGroup { gkgUnknown, gkgNormal, gkgKokudo, gkgNourin, gkgKousoku };
using TOstrabelKijunGroups = std::set<TOstrabelKijunGroup>;

enum class TOstrabelBookShelfType { gbstDoboku, gbstKenchiku };

// General against public-standard koujis (the blackboard wizard's choice).
enum class TOstrabelKijunKind { gkkUnknown, gkkNormal, gkkCals };

namespace BookShelfNames {
inline const QString BksProf = QStringLiteral("BKSPROF.DAT");
inline const QString KoujiXml = QStringLiteral("KOUJI.XML");
inline const QString MMAlbum = QStringLiteral("MMalbum");
inline const QString KPhotoInf = QStringLiteral("kphotoInf.ini");
inline const QString KPhotoInfSection = QStringLiteral("ALBUMXML");
inline const QString NewAlbumName = QStringLiteral("新しいアルバム");
inline const QString TrashAlbumName = QStringLiteral("削除した画像");
inline const QString BookShelfFolderHead = QStringLiteral("data");
} // namespace BookShelfNames

class TOstrabelBookShelf;
using TOstrabelBookShelfList = std::vector<std::unique_ptr<TOstrabelBookShelf>>;

// One bookshelf folder.
class TOstrabelBookShelf {
public:
    // Takes the folder; reads nothing.
    explicit TOstrabelBookShelf(const QString& ADirectoryPath);
    TOstrabelBookShelf(const TOstrabelBookShelf&) = delete;
    TOstrabelBookShelf& operator=(const TOstrabelBookShelf&) = delete;

    // Reads "BKSPROF.DAT", then "KOUJI.XML" of the folder it names. Missing
    // files leave the values empty; other file errors pass to the caller.
    void LoadData();

    const QString& BookShelfName() const { return FBookShelfName; }
    const QString& DataFolderPath() const { return FDataFolderPath; }
    int32_t DataFolderNum() const { return FDataFolderNum; }
    int32_t KijunNo() const { return FKijunNo; }
    int32_t Nendo() const { return FNendo; }
    const QString& KoujiId() const { return FKoujiId; }
    const QString& Hachusha() const { return FHachusha; }
    const QString& Juchuusha() const { return FJuchuusha; }
    TDateTime StartDT() const { return FStartDT; }
    TDateTime FinishDT() const { return FFinishDT; }
    QString KijunName() const { return NumberToKijunName(FKijunNo); }
    TOstrabelKijunType KijunType() const { return NumberToKijunType(FKijunNo); }
    TOstrabelKijunGroup KijunGroup() const { return NumberToKijunGroup(FKijunNo); }

    // The first album (in name order) whose name equals AAlbumName after both
    // are mapped to full-width characters (any album when AAlbumName is empty)
    // and whose hierarchy lines are AKaisouLines; empty when none.
    QString FindAlbumPath(const QString& AAlbumName, const QStringList& AKaisouLines) const;
    // The same test; the matching album whose "MMalbum" was written last.
    QString FindLastAlbumPath(const QString& AAlbumName, const QStringList& AKaisouLines) const;

    // The kijun table.
    static QString NumberToKijunName(int32_t ANumber);
    static TOstrabelKijunType NumberToKijunType(int32_t ANumber);
    static TOstrabelKijunGroup NumberToKijunGroup(int32_t ANumber);
    static TOstrabelKijunGroup KijunTypeToKijunGroup(TOstrabelKijunType AType);
    static bool IsCals(int32_t ANumber);
    static bool IsEizen(int32_t ANumber);
    static bool IsOldEizen(int32_t ANumber);
    static bool IsNewEizen(int32_t ANumber);
    static bool IsNexco(int32_t ANumber);
    static bool IsNormalDoboku(int32_t ANumber);
    static bool IsNormalKentiku(int32_t ANumber);

    // The bookshelves of the use item's data folder that the match accepts,
    // loaded, in folder order. A bookshelf that fails to load is reported on
    // the debug output and left out.
    using TMatchFunc = std::function<bool(const TOstrabelBookShelf&)>;
    static void ListupBookShelf(const TMatchFunc& AMatch, TOstrabelBookShelfList& BksList);
    static void ListupBookShelfByGroups(const TOstrabelKijunGroups& AGroups, TOstrabelBookShelfList& BksList);
    static void ListupBookShelfByKijunAndName(int32_t AKijunNo, const QString& AName,
                                              TOstrabelBookShelfList& BksList);
    static void ListupBookShelfAll(TOstrabelBookShelfList& BksList);

private:
    QString FindAlbum(const QString& AAlbumName, const QStringList& AKaisouLines, bool ALatest) const;
    void LoadBksProf();
    void LoadKoujiXml();

    QString FBookShelfName;
    QString FDataFolderPath;
    int32_t FDataFolderNum = 0;
    int32_t FKijunNo = 0;
    int32_t FNendo = 0;
    QString FKoujiId;
    QString FHachusha;
    QString FJuchuusha;
    TDateTime FStartDT = 0;
    TDateTime FFinishDT = 0;
};

// One album folder.
class TOstrabelAlbum {
public:
    // Clears the album and reads "MMalbum" and "kphotoInf.ini" of the folder.
    void LoadAlbumData(const QString& APath);
    void Clear();

    const QString& AlbumName() const { return FAlbumName; }
    // The last-write time of "MMalbum"; 0 when it is missing.
    TDateTime LastModified() const { return FLastModified; }
    bool IsUnicode() const { return FIsUnicode; }
    const QStringList& KaisouLines() const { return FKoujiKaisouLines; }
    // Line AIndex (from 0); empty beyond the last.
    QString GetKaisouLine(int AIndex) const;

    // Whether the album's hierarchy lines are exactly ALines.
    bool IsSameKaisou(const QStringList& ALines) const;
    bool IsTrash() const;

    // Writes the name into the name field of the album folder's "MMalbum" in
    // the file's layout: UTF-16LE cut to 127 units (never inside a surrogate
    // pair) behind the marker, else the system code page cut to 255 bytes
    // (never inside a double-byte character); nothing else of the file
    // changes. False, with nothing written, when the file is missing, too short
    // to hold the name field or cannot be written.
    static bool SetAlbumNameToMMAlbum(const QString& AAlbumPath, const QString& AName);

private:
    void LoadMMAlbum(const QString& AFileName);
    void LoadKPhotoInf(const QString& AFileName);

    QString FAlbumName;
    TDateTime FLastModified = 0;
    bool FIsUnicode = false;
    QStringList FKoujiKaisouLines;
};

// A text as the album program's XML files hold it in an element: "&", "<"
// and ">" as entities, so no text can add elements.
QString EscapeXmlText(const QString& AText);
// The use item's data folder; empty without a use item.
QString GetUseAppDataPath();
// The full paths of the folder's sub-folders, in name order.
QStringList ListSubFolders(const QString& AFolder);
// The folder of the first bookshelf whose trimmed name equals the trimmed name.
QString FindBookShelfDataPath(const QString& ABookShelfName);
// The names of all bookshelves, in folder order, empty names included.
QStringList ListupBookShelfNames();
// Whether some bookshelf has the name, both mapped to half-width and trimmed.
bool BookShelfNameExists(const QString& ABookShelfName);
// The bookshelf whose "KOUJI.XML" was written last: its name, its kind and
// kijun-number text ("9" for general civil works, else "76"). True when a
// non-empty name was found.
bool FindLatestBookShelf(TOstrabelBookShelfType& AType, QString& AName, QString& AKijunNoText);
// Creates a bookshelf folder "data<n>" with "KOUJI.XML" (and the photo-tag
// block when tag names are given) and "BKSPROF.DAT". Returns the name, also
// when such a bookshelf exists already; empty when it could not be made (the
// half-made folder is removed) or the name is empty or blank.
QString CreateBookShelf(const QString& ABookShelfName, const QString& AKijunNoText,
                        const QStringList* APhotoTagNames = nullptr);
// The first album named "削除した画像".
QString FindTrashAlbum(const QString& ABookShelfPath);
// The first album whose hierarchy lines are ALines.
QString FindSameKaisouAlbum(const QString& ABookShelfPath, const QStringList& ALines);
