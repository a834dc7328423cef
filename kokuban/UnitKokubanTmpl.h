#pragma once
// Blackboard templates: the layout of one blackboard type on the 1002 x 752
// board (its fields and their boxes, the colours it supports, the pictures that
// draw it), read from the template XML. Types 0 to 13 are built in as
// resources; further types and newer revisions of the built-in ones come from
// the tablet or the web service into the template folder of the data root.
//
// The ordinal values of the enumerations here are stored in the blackboard
// records and JSON files: never reorder them.

#include "platform/Exceptions.h"
#include "platform/Variants.h"

#include <QDomDocument>
#include <QImage>
#include <QRecursiveMutex>
#include <QString>
#include <cstdint>
#include <vector>

// A template document that cannot be read, or a type without a template.
TARVISOL_EXCEPTION(EKokubanTmplError, Exception);

// "black" in the template XML is the green board.
enum class TKokubanColor : uint8_t { kcGreen, kcWhite, kcJetBlack, kcYellow };
inline constexpr int KokubanColorCount = 4;
// Whether the ordinal names a colour (records and JSON hold ordinals).
bool IsValidKokubanColor(int Ordinal);

// The set of colours a template supports.
class TKokubanColors {
public:
    TKokubanColors() = default;
    TKokubanColors(std::initializer_list<TKokubanColor> Colors);
    bool Contains(TKokubanColor Color) const { return (FBits & Bit(Color)) != 0; }
    void Include(TKokubanColor Color) { FBits = uint8_t(FBits | Bit(Color)); }
    void Exclude(TKokubanColor Color) { FBits = uint8_t(FBits & ~Bit(Color)); }
    bool IsEmpty() const { return FBits == 0; }
    friend bool operator==(TKokubanColors, TKokubanColors) = default;

private:
    static uint8_t Bit(TKokubanColor Color) { return uint8_t(1u << unsigned(Color)); }
    uint8_t FBits = 0;
};

enum class TKokubanHorzAlign { khalLeft, khalCenter, khalRight };
enum class TKokubanVertAlign { kvalTop, kvalCenter, kvalBottom };
enum class TKokubanFontSizeType { kfstSmall, kfstMiddle, kfstLarge, kfstBig };
enum class TKokubanEntryType { ketUnknow, ketTitle, ketValue };
enum class TKokubanFieldType {
    kftUnknow,
    kftKoujiName,
    kftAlbumName,
    kftCompany,
    kftDate,
    kftText,
    kftComment,
    kftCals
};

bool IsValidKokubanHorzAlign(int Ordinal);
bool IsValidKokubanVertAlign(int Ordinal);
bool IsValidKokubanFontSizeType(int Ordinal);
bool IsValidKokubanFieldType(int Ordinal);

// Font size and alignment of a text; the remarks alignment dialog and the
// blackboard grids start from InitKokubanTextInfo.
struct TKokubanTextInfo {
    TKokubanFontSizeType FontSize = TKokubanFontSizeType::kfstMiddle;
    TKokubanHorzAlign HorzAlign = TKokubanHorzAlign::khalLeft;
    TKokubanVertAlign VertAlign = TKokubanVertAlign::kvalTop;
};
void InitKokubanTextInfo(TKokubanTextInfo& Info); // middle, left, top

// The board every template box lies on.
inline constexpr int32_t KokubanBoardWidth = 1002;
inline constexpr int32_t KokubanBoardHeight = 752;

// One drawn box of a field, in board pixels.
struct TKokubanEntry {
    TKokubanEntryType EntryType = TKokubanEntryType::ketUnknow;
    bool Editable = false;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t MaxSize = 0; // maximum characters
    bool MlutiLine = false;
    int32_t MaxLines = 0;
    TKokubanHorzAlign HorzAlign = TKokubanHorzAlign::khalLeft;
    TKokubanVertAlign VertAlign = TKokubanVertAlign::kvalCenter;
    bool AdjustWidthByDate = false;

    // "title" (any case) gives ketTitle, anything else ketValue.
    static TKokubanEntryType StrToEntryType(const QString& Text);
};

// One field of a template with its boxes, the title box first.
class TKokubanField {
public:
    int32_t FieldIndex() const { return FFieldIndex; }
    TKokubanFieldType FieldType() const { return FFieldType; }
    const QString& FieldName() const { return FFieldName; }
    const QString& FieldTitle() const { return FFieldTitle; }
    const QString& FieldValue() const { return FFieldValue; }
    int EntryCount() const { return int(FEntries.size()); }
    // EListError when out of range.
    const TKokubanEntry& GetEntry(int Index) const;
    // Some entry is an editable title box.
    bool IsEditableTitle() const;

    // The template XML's field type names, compared without regard to case;
    // any other text is a text field.
    static TKokubanFieldType StrToFieldType(const QString& Text);
    // "koujiName", "albumName", "company", "date", "text", "comment", "cals";
    // "unknown" for kftUnknow.
    static QString FieldTypeString(TKokubanFieldType FieldType);
    // The field type of a CALS item name (exact match).
    static TKokubanFieldType CalsNameToFieldType(const QString& CalsName);

private:
    friend class TKokubanTmplReader;

    int32_t FFieldIndex = 0;
    TKokubanFieldType FFieldType = TKokubanFieldType::kftUnknow;
    QString FFieldName;
    QString FFieldTitle;
    QString FFieldValue;
    std::vector<TKokubanEntry> FEntries;
};

// The sizes of the board pictures.
enum class TKokubanImageSize { kisLarge, kisMiddle, kisSmall };

using TKokubanTypes = std::vector<int32_t>;

// The type's folder in the template folder of the data root, and its XML file.
QString GetKokubanTmplTypeFolder(int32_t KokubanType);
QString GetKokubanTmplXmlPath(int32_t KokubanType);
// The board picture of a colour and size in a type folder: "black.jpg",
// "white_m.jpg", "jetBlack_s.jpg" ...
QString GetKokubanTmplImageFileName(TKokubanColor Color, TKokubanImageSize Size);

// Reads template XML bytes into a document. A document with a document type
// declaration is refused, so no entity of any kind is expanded or fetched, and
// so is one nested far deeper than any template. Raises EKokubanTmplError
// naming Source when the bytes are no such document.
QDomDocument ReadKokubanTmplDocument(const QByteArray& Bytes, const QString& Source);

class TKokubanTmpl {
public:
    // Parses a loaded document. A missing required number or Boolean raises
    // EVariantTypeCastError; boxes are clamped onto the board.
    explicit TKokubanTmpl(const QDomDocument& XML);
    // Reads the file and remembers its folder.
    explicit TKokubanTmpl(const QString& XMLPath);
    // The template of a type: built in or downloaded by the source rule (see
    // CheckUseInnerTmpl). Raises EKokubanTmplError for a type of 14 or higher
    // without a downloaded template.
    explicit TKokubanTmpl(int32_t KokubanType);

    int TmplVersion() const { return FTmplVersion; }
    int32_t KokubanType() const { return FKokubanType; }
    TKokubanColors SupportColors() const { return FSupportColors; }
    // The addresses of one colour's pictures; empty when not given.
    QString GetFrontImageUrl(TKokubanColor Color) const;
    QString GetBackImageUrl(TKokubanColor Color) const;

    int FieldCount() const { return int(FFields.size()); }
    // EListError when out of range.
    const TKokubanField& GetField(int Index) const;

    bool MamezuExists() const { return FMamezuExists; }
    int32_t MamezuLeft() const { return FMamezuLeft; }
    int32_t MamezuTop() const { return FMamezuTop; }
    int32_t MamezuWidth() const { return FMamezuWidth; }
    int32_t MamezuHeight() const { return FMamezuHeight; }

    // The folder of the file the template was read from; empty for a resource
    // or a document.
    const QString& FolderPath() const { return FFolderPath; }

    // The board pictures of a type in one colour: large and middle 500 x 375,
    // small 200 x 150 for the built-in ones. A new bitmap, or a null one when
    // there is none. The built-in picture when the built-in template wins,
    // else the type folder's picture file, else the built-in picture of a
    // built-in type. A picture file that cannot be decoded raises
    // EInvalidGraphic; a built-in one gives no picture.
    static QImage GetKokubanLargeImage(int32_t KokubanType, TKokubanColor KokubanColor);
    static QImage GetKokubanMiddleImage(int32_t KokubanType, TKokubanColor KokubanColor);
    static QImage GetKokubanSmallImage(int32_t KokubanType, TKokubanColor KokubanColor);
    QImage CreateKokubanLargeImage(TKokubanColor KokubanColor) const;
    QImage CreateKokubanMiddleImage(TKokubanColor KokubanColor) const;
    QImage CreateKokubanSmallImage(TKokubanColor KokubanColor) const;

    // Decides per built-in type whether the built-in template wins: it does
    // unless a downloaded template of the same or a higher version exists.
    // Until this has run a downloaded template always wins.
    static void CheckUseInnerTmpl();
    // The types whose folder in the template folder has a decimal name and
    // holds "template.xml", ascending.
    static TKokubanTypes ListupDownloadedTmpls();

    // Tests start from the state of a fresh process (no built-in flag set).
    static void ResetUseInnerTmplForTesting();

private:
    friend class TKokubanTmplReader;

    TKokubanTmpl() = default;
    static bool GetUseInnerTmpl(int32_t AType);
    static QImage GetKokubanImage(int32_t AType, TKokubanColor AColor, TKokubanImageSize ASize);

    struct TColorUrls {
        QString Front;
        QString Back;
    };

    int FTmplVersion = 1;
    int32_t FKokubanType = 0;
    TKokubanColors FSupportColors;
    TColorUrls FUrls[KokubanColorCount];
    std::vector<TKokubanField> FFields;
    bool FMamezuExists = false;
    int32_t FMamezuLeft = 0;
    int32_t FMamezuTop = 0;
    int32_t FMamezuWidth = 0;
    int32_t FMamezuHeight = 0;
    QString FFolderPath;
};

// The built-in types.
inline constexpr int32_t InnerKokubanTypeCount = 14;

// A sorted set of type numbers, safe to share between threads.
class TKokubanTypeList {
public:
    TKokubanTypeList() = default;
    TKokubanTypeList(const TKokubanTypeList&) = delete;
    TKokubanTypeList& operator=(const TKokubanTypeList&) = delete;

    void Add(int32_t AType);
    void AddTypes(const TKokubanTypes& ATypes);
    void Clear();
    bool HasKokubanType(int32_t AKokubanType) const;
    // A copy, ascending.
    TKokubanTypes AllTypes() const;

private:
    // The place of AType, and whether it is there; the lock is held.
    bool Find(int32_t AType, size_t& Index) const;

    mutable QRecursiveMutex FLock;
    TKokubanTypes FTypes;
};
