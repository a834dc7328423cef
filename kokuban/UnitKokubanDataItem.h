#pragma once
// The data of one blackboard and its stream form, the blackboard data record
// (".kd") that the tablet app of both generations keeps per blackboard. The
// reader takes every record version from 1 to 16 (and reads later ones as 16);
// the writer always writes version 16. Old records carried thirteen fixed
// items; since version 11 a record carries one field data item per template
// field, and the writer still fills the fixed items from them so that old
// readers keep working.
//
// Records come from the tablet, the station and the PC's folders: the reader
// checks every count against the bytes left and refuses a bad record with
// EKokubanDataError. An unknown field type refuses the record, since it
// changes how the rest is read; an unknown alignment or colour (a later
// tablet app may add some) is read as its default and logged. A fixed item
// keeps the key the record stores for it; its place in the record says which
// item it is.

#include "kokuban/UnitKokubanTmpl.h"

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TJSONObject;

// A record that cannot be read, or a text too long to be written into one.
TARVISOL_EXCEPTION(EKokubanDataError, Exception);

// The blackboard time value: milliseconds since 1970-01-01 00:00 of the local
// wall time minus 9 hours (the local time is taken as Japan time whatever the
// machine's zone).
int64_t DateTimeToJstUnixMSec(TDateTime ADateTime);
TDateTime JstUnixMSecToDateTime(int64_t AValue);

// A coloured run of text: character positions and the colour value as the
// tablet gives it (carried unchanged).
struct TSpanData {
    int32_t StartOfSpan = 0;
    int32_t EndOfSpan = 0;
    int32_t ColorOfSpan = 0;
    bool Modified = false;
    friend bool operator==(const TSpanData& a, const TSpanData& b) {
        return a.StartOfSpan == b.StartOfSpan && a.EndOfSpan == b.EndOfSpan && a.ColorOfSpan == b.ColorOfSpan;
    }
};
using TSpanDataList = std::vector<TSpanData>;

// The place of the mamezu (the small drawing) on the board and its picture.
class TExternalImageData {
public:
    int32_t Left() const { return FLeft; }
    int32_t Top() const { return FTop; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    const QString& FilePath() const { return FFilePath; }
    void SetLeft(int32_t Value);
    void SetTop(int32_t Value);
    void SetWidth(int32_t Value);
    void SetHeight(int32_t Value);
    // Compared without regard to case.
    void SetFilePath(const QString& Value);
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }

private:
    friend class TKokubanDataReader;

    int32_t FLeft = 0;
    int32_t FTop = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    QString FFilePath;
    bool FModified = false;
};

// One fixed item of the old record layout. Its modified flag tells whether it
// changed during the object's life; nothing clears it.
class TDataItem {
public:
    TDataItem(QString Key, QString Title) : FKey(std::move(Key)), FTitle(std::move(Title)) {}
    const QString& Key() const { return FKey; }
    bool Use() const { return FUse; }
    const QString& Title() const { return FTitle; }
    const QString& Value() const { return FValue; }
    void SetUse(bool Value);
    void SetTitle(const QString& Value);
    void SetValue(const QString& Value);
    bool Modified() const { return FModified; }

private:
    friend class TKokubanDataReader;

    QString FKey;
    bool FUse = false;
    QString FTitle;
    QString FValue;
    bool FModified = false;
};

// One field data item: the texts of one template field.
class TDataItem2 {
public:
    TDataItem2(int32_t FieldIndex, QString Key, TKokubanFieldType FieldType);

    int32_t FieldIndex() const { return FFieldIndex; }
    const QString& Key() const { return FKey; }
    TKokubanFieldType FieldType() const { return FFieldType; }

    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& Value);
    TSpanDataList& TitleSpans() { return FTitleSpans; }
    const TSpanDataList& TitleSpans() const { return FTitleSpans; }
    TKokubanHorzAlign TitleHAlign() const { return FTitleHAlign; }
    void SetTitleHAlign(TKokubanHorzAlign Value);
    TKokubanVertAlign TitleVAlign() const { return FTitleVAlign; }
    void SetTitleVAlign(TKokubanVertAlign Value);

    const QString& Value() const { return FValue; }
    void SetValue(const QString& Value);
    TSpanDataList& ValueSpans() { return FValueSpans; }
    const TSpanDataList& ValueSpans() const { return FValueSpans; }
    TKokubanHorzAlign ValueHAlign() const { return FValueHAlign; }
    void SetValueHAlign(TKokubanHorzAlign Value);
    TKokubanVertAlign ValueVAlign() const { return FValueVAlign; }
    void SetValueVAlign(TKokubanVertAlign Value);

    // Not stored in the record.
    bool IsEditableTitle() const { return FIsEditableTitle; }
    void SetIsEditableTitle(bool Value) { FIsEditableTitle = Value; }

    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }

private:
    friend class TKokubanDataReader;

    int32_t FFieldIndex;
    QString FKey;
    TKokubanFieldType FFieldType;
    QString FTitle;
    TSpanDataList FTitleSpans;
    TKokubanHorzAlign FTitleHAlign = TKokubanHorzAlign::khalLeft;
    TKokubanVertAlign FTitleVAlign = TKokubanVertAlign::kvalTop;
    QString FValue;
    TSpanDataList FValueSpans;
    TKokubanHorzAlign FValueHAlign = TKokubanHorzAlign::khalLeft;
    TKokubanVertAlign FValueVAlign = TKokubanVertAlign::kvalTop;
    bool FIsEditableTitle = false;
    bool FModified = false;
};

class TKokubanDataItem {
public:
    enum class TDataType { kdtNormal, kdtCals };

    // The version the writer writes.
    static constexpr int32_t CurrentVersion = 16;
    static constexpr int FixedItemCount = 13;

    // Version 16, kokuban version 2, the fixed items, an empty mamezu, middle
    // font size, a new created key, no field data items.
    TKokubanDataItem();
    ~TKokubanDataItem();
    TKokubanDataItem(const TKokubanDataItem&) = delete;
    TKokubanDataItem& operator=(const TKokubanDataItem&) = delete;

    // Reads one record from the stream's position, leaving the stream just past
    // it. A bad record raises EKokubanDataError and leaves the item as it was.
    void LoadFromStream(TStream& ST);
    // Writes the record in version 16. LastModified becomes ALastModified when
    // that is above 0, else the current time. A text that does not fit the
    // record raises EKokubanDataError before anything is written, and the
    // item stays as it was.
    void SaveToStream(TStream& ST, TDateTime ALastModified);
    void LoadFromFile(const QString& APath);
    // Saves with last-modified 0; the file is replaced only by a whole record.
    void SaveToFile(const QString& APath);

    int32_t Version() const { return FVersion; }
    int32_t KokubanVersion() const { return FKokubanVersion; }
    void SetKokubanVersion(int32_t Value);
    // True sets kokuban version 2, false 0.
    void SetNewKokubanVersion(bool Value);
    int32_t KokubanType() const { return FKokubanType; }
    // A different type, or any type while there are no field data items,
    // rebuilds the field data items from the type's template.
    void SetKokubanType(int32_t Value);
    TKokubanColor KokubanColor() const { return FKokubanColor; }
    void SetKokubanColor(TKokubanColor Value);
    int32_t KokubanAlpha() const { return FKokubanAlpha; }
    void SetKokubanAlpha(int32_t Value);
    bool UseDate() const { return FUseDate; }
    void SetUseDate(bool Value);
    bool UseConpanyName() const { return FUseConpanyName; }
    void SetUseConpanyName(bool Value);
    const QString& CompanyName() const { return FCompanyName; }
    void SetCompanyName(const QString& Value);
    int32_t KoujiImageIdOld() const { return FKoujiImageIdOld; }
    void SetKoujiImageIdOld(int32_t Value);
    int64_t KoujiImageId() const { return FKoujiImageId; }
    void SetKoujiImageId(int64_t Value);
    const QString& KoujiImagePath() const { return FKoujiImagePath; }
    void SetKoujiImagePath(const QString& Value);

    // The fixed items in record order ("name", "kind", "locate", "comment",
    // "designSize", "realSize", "observer", "exInfo5" ... "exInfo10").
    TDataItem& GetFixedItem(int Index);
    const TDataItem& GetFixedItem(int Index) const;

    TExternalImageData& ExternalImageData() { return FExternalImageData; }
    const TExternalImageData& ExternalImageData() const { return FExternalImageData; }
    bool ExternalImageRegisted() const { return FExternalImageRegisted; }
    void SetExternalImageRegisted(bool Value);
    TKokubanFontSizeType KokubanFontSizeType() const { return FKokubanFontSizeType; }
    void SetKokubanFontSizeType(TKokubanFontSizeType Value);

    const QString& CreatedKey() const { return FCreatedKey; }

    // The remarks of the old layout: spans and alignments.
    TSpanDataList& RemarksSpans() { return FRemarksSpans; }
    const TSpanDataList& RemarksSpans() const { return FRemarksSpans; }
    TKokubanHorzAlign RemarksHAlign() const { return FRemarksHAlign; }
    void SetRemarksHAlign(TKokubanHorzAlign Value);
    TKokubanVertAlign RemarksVAlign() const { return FRemarksVAlign; }
    void SetRemarksVAlign(TKokubanVertAlign Value);

    // The field data items in template order.
    int DataCount() const { return int(FDataItems.size()); }
    // EListError when out of range.
    TDataItem2* GetDataItem(int Index) const;
    // The first item whose key matches without regard to case, or nullptr.
    TDataItem2* GetDataItem(const QString& Key) const;
    TDataItem2* KoujiNameItem() const { return FKoujiNameItem; }
    TDataItem2* AlbumNameItem() const { return FAlbumNameItem; }

    // The value of the kouji-name item (empty, and writes ignored, without one).
    QString KoujiName() const;
    void SetKoujiName(const QString& Value);
    // The value of the album-name item.
    QString KoujiKind() const;
    void SetKoujiKind(const QString& Value);
    // Title and value of a field data item by key; a missing key reads empty
    // and ignores writes.
    QString GetTitle(const QString& Key) const;
    void SetTitle(const QString& Key, const QString& Value);
    QString GetValue(const QString& Key) const;
    void SetValue(const QString& Key, const QString& Value);

    TDateTime LastModified() const { return FLastModified; }
    void SetLastModified(TDateTime Value);
    TDateTime RegistDate() const { return FRegistDate; }
    void SetRegistDate(TDateTime Value);
    TDataType DataType() const { return FDataType; }
    void SetDataType(TDataType Value);

    // The item's own flag, the mamezu's or any field data item's.
    bool Modified() const;
    // Clears the flags of the item, its mamezu and its field data items (not
    // those of the fixed items).
    void ResetModified();
    // A new registration time, unique within the process.
    void ResetRegistDate();

    // Appends the board's members of the blackboard JSON: "type", "color",
    // "fSize", "cAt", "uAt" (both a new registration time) and "items".
    void AddJsonMembers(TJSONObject& AObject);

private:
    friend class TKokubanDataReader;

    struct TNoKey {};
    explicit TKokubanDataItem(TNoKey);
    TKokubanDataItem& operator=(TKokubanDataItem&&) = default;

    // Replaces the field data items by those of the type's template.
    void RebuildFromTmpl(int32_t AType);
    // Takes the field data items; the last item of each name field type
    // becomes the kouji-name or album-name item.
    void AdoptDataItems(std::vector<std::unique_ptr<TDataItem2>> AItems);
    // Fills the field data items of a record older than version 11 from its
    // fixed items.
    void FillFromFixedItems();
    // The remarks of the old layout as the writer fills them.
    struct TRemarks {
        TSpanDataList Spans;
        TKokubanHorzAlign HAlign;
        TKokubanVertAlign VAlign;
    };
    // Copies the field data items into fixed items and remarks (copies of the
    // item's own, taken over only once the record is written).
    void CopyToFixedItems(std::vector<TDataItem>& AFixedItems, TRemarks& ARemarks) const;

    int32_t FVersion = CurrentVersion;
    int32_t FKokubanVersion = 2;
    int32_t FKokubanType = 0;
    TKokubanColor FKokubanColor = TKokubanColor::kcGreen;
    int32_t FKokubanAlpha = 0;
    bool FUseDate = false;
    bool FUseConpanyName = false;
    QString FCompanyName;
    int32_t FKoujiImageIdOld = 0;
    int64_t FKoujiImageId = 0;
    QString FKoujiImagePath;
    std::vector<TDataItem> FFixedItems;
    TExternalImageData FExternalImageData;
    bool FExternalImageRegisted = false;
    TKokubanFontSizeType FKokubanFontSizeType = TKokubanFontSizeType::kfstMiddle;
    QString FCreatedKey;
    TSpanDataList FRemarksSpans;
    TKokubanHorzAlign FRemarksHAlign = TKokubanHorzAlign::khalLeft;
    TKokubanVertAlign FRemarksVAlign = TKokubanVertAlign::kvalTop;
    std::vector<std::unique_ptr<TDataItem2>> FDataItems;
    TDataItem2* FKoujiNameItem = nullptr;
    TDataItem2* FAlbumNameItem = nullptr;
    TDateTime FLastModified = 0;
    TDateTime FRegistDate = 0;
    TDataType FDataType = TDataType::kdtNormal;
    bool FModified = false;
};

enum class TKokubanDataType { kdtNew, kdtRemote, kdtLocal };

// A data item as the blackboard grids and the second-generation exporter hold
// it. The system itself only makes new entries.
class TKokubanData {
public:
    explicit TKokubanData(std::unique_ptr<TKokubanDataItem> DataItem);

    TKokubanDataType KokubanDataType() const { return FKokubanDataType; }
    const QString& Path() const { return FPath; }
    void SetPath(const QString& Value) { FPath = Value; }
    const QString& ParentId() const { return FParentId; }
    void SetParentId(const QString& Value) { FParentId = Value; }
    const QString& ObjectID() const { return FObjectID; }
    void SetObjectID(const QString& Value) { FObjectID = Value; }
    // The object's name on the tablet.
    const QString& ObjectName() const { return FObjectName; }
    void SetObjectName(const QString& Value) { FObjectName = Value; }
    TKokubanDataItem* KokubanDataItem() const { return FKokubanDataItem.get(); }
    bool Delete() const { return FDelete; }
    void SetDelete(bool Value) { FDelete = Value; }

    // Marked for deletion, or its data item is modified.
    bool Modified() const;
    // Through to the data item; empty, -1, kcGreen and empty without one.
    QString KoujiName() const;
    int32_t KokubanType() const;
    TKokubanColor KokubanColor() const;
    QString CreatedKey() const;
    // Clears Delete and the data item's flags.
    void ResetModified();

    // A combined index of type and colour: type = index mod 14, colour =
    // index div 14 (kcGreen for an index that names no colour).
    static int32_t KokubanIndexToType(int32_t Index);
    static TKokubanColor KokubanIndexToColor(int32_t Index);

private:
    TKokubanDataType FKokubanDataType = TKokubanDataType::kdtNew;
    QString FPath;
    QString FParentId;
    QString FObjectID;
    QString FObjectName;
    std::unique_ptr<TKokubanDataItem> FKokubanDataItem;
    bool FDelete = false;
};
