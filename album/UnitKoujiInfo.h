#pragma once
// The photos of the tablet with their kouji, blackboard fields and organize
// texts, grouped into koujis. Filled by the photo import on a worker thread,
// read afterwards by the wizards and the album registration; each object
// guards itself with its own lock.

#include "album/UnitOrganizeInfo.h"
#include "kokuban/UnitKokubanTmpl.h"
#include "platform/DateUtils.h"

#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

// One blackboard field of a photo; read-only after creation.
class TKoujiInfoField {
public:
    TKoujiInfoField(int32_t AIndex, TKokubanFieldType AType, const QString& AName, const QString& ATitle,
                    const QString& AValue);

    int32_t FieldIndex() const { return FFieldIndex; }
    TKokubanFieldType FieldType() const { return FFieldType; }
    const QString& FieldName() const { return FFieldName; }
    const QString& FieldTitle() const { return FFieldTitle; }
    const QString& FieldValue() const { return FFieldValue; }
    // A second copy of the value given at creation.
    const QString& Dummy() const { return FDummy; }

private:
    int32_t FFieldIndex;
    TKokubanFieldType FFieldType;
    QString FFieldName;
    QString FFieldTitle;
    QString FFieldValue;
    QString FDummy;
};

// One photo.
class TKoujiInfoItem {
public:
    TKoujiInfoItem() = default;
    TKoujiInfoItem(const TKoujiInfoItem&) = delete;
    TKoujiInfoItem& operator=(const TKoujiInfoItem&) = delete;

    // Takes the field. A kouji-name or album-name field, or a text field at
    // index 2 (the third name), becomes the field of that kind; a later one
    // replaces the earlier.
    void AddField(std::unique_ptr<TKoujiInfoField> AField);
    // The fields by FieldIndex (the item keeps them).
    std::vector<const TKoujiInfoField*> GetAllFieldArray() const;
    bool Empty() const;

    // Every CR, LF and TAB removed.
    static QString AdjustKoujiName(const QString& AKoujiName);
    // The kouji-name field's value; without line breaks and tabs unless the
    // photo is a public-standard one.
    QString KoujiName() const;
    // The album-name and third-name fields' values, always without line breaks and tabs.
    QString AlbumName() const;
    QString ThirdName() const;

    bool IsCals() const;
    void SetIsCals(bool Value);
    // The blackboard template type; -1 when none.
    int32_t KokubanType() const;
    void SetKokubanType(int32_t Value);
    TOrganizeInfoTexts OrganizeInfoTexts() const;
    void SetOrganizeInfoTexts(const TOrganizeInfoTexts& Value);
    QString OrganizeInfoText(TOrganizeInfoType AType) const;
    void SetOrganizeInfoText(TOrganizeInfoType AType, const QString& Value);
    TOrganizeKaisouTexts OrganizeKaisouTexts() const;
    int32_t ReferenceNumber() const;
    void SetReferenceNumber(int32_t Value);
    QString Path() const;
    void SetPath(const QString& Value);
    int32_t Size() const;
    void SetSize(int32_t Value);
    // The date the photos are ordered by.
    TDateTime Date() const;
    void SetDate(TDateTime Value);
    TDateTime ExifDate() const;
    void SetExifDate(TDateTime Value);
    bool Selected() const;
    void SetSelected(bool Value);
    bool NeedRegistAlbum() const;
    void SetNeedRegistAlbum(bool Value);
    bool IsRepresentative() const;
    void SetIsRepresentative(bool Value);
    bool IsFrequencyOfSubmission() const;
    void SetIsFrequencyOfSubmission(bool Value);

    // Orderings of photo lists: negative, 0 or positive. Texts by UTF-16 code units.
    static int CompareByDate(const TKoujiInfoItem* A, const TKoujiInfoItem* B);
    static int CompareByKoujiAlbumDate(const TKoujiInfoItem* A, const TKoujiInfoItem* B);
    static int CompareByKoujiAlbumThirdDate(const TKoujiInfoItem* A, const TKoujiInfoItem* B);

private:
    QString FieldValueOf(const TKoujiInfoField* AField) const;

    mutable QRecursiveMutex FLock;
    std::vector<std::unique_ptr<TKoujiInfoField>> FFields;
    const TKoujiInfoField* FKoujiNameField = nullptr;
    const TKoujiInfoField* FAlbumNameField = nullptr;
    const TKoujiInfoField* FThirdNameField = nullptr;
    bool FIsCals = false;
    int32_t FKokubanType = -1;
    TOrganizeInfoTexts FOrganizeInfoTexts;
    int32_t FReferenceNumber = 0;
    QString FPath;
    int32_t FSize = 0;
    TDateTime FDate = 0;
    TDateTime FExifDate = 0;
    bool FSelected = false;
    bool FNeedRegistAlbum = false;
    bool FIsRepresentative = false;
    bool FIsFrequencyOfSubmission = false;
};

// One kouji with its photos.
class TKoujiItem {
public:
    TKoujiItem(const QString& AKoujiName, int32_t AReferenceNumber, int32_t APad3KoujiId);
    TKoujiItem(const TKoujiItem&) = delete;
    TKoujiItem& operator=(const TKoujiItem&) = delete;

    const QString& KoujiName() const { return FKoujiName; }
    int32_t ReferenceNumber() const { return FReferenceNumber; }
    // The kouji id of the third-generation tablet; 0 otherwise.
    int32_t Pad3KoujiId() const { return FPad3KoujiId; }
    QString CompanyName() const;
    void SetCompanyName(const QString& Value);
    TDateTime LastDate() const;
    void SetLastDate(TDateTime Value);

    // Takes the photo; LastDate follows a later photo date. False for none.
    bool AddItem(std::unique_ptr<TKoujiInfoItem> AItem);
    // Append the photos (all, the selected ones, or the selected ones when
    // there are any and else all) to the list; return the list's count.
    int GetAllItems(std::vector<TKoujiInfoItem*>& AList) const;
    int GetSelectedItems(std::vector<TKoujiInfoItem*>& AList) const;
    int GetUseItems(std::vector<TKoujiInfoItem*>& AList) const;
    bool HasSelectedItem() const;
    int ItemCount() const;
    void Clear();
    // The field titles of the latest photo among the use items, in field
    // order, at most AMaxCount.
    QStringList GetKoujiInfoTitles(int AMaxCount) const;

    // Newest LastDate first.
    static int CompareByLastDate(const TKoujiItem* A, const TKoujiItem* B);

private:
    mutable QRecursiveMutex FLock;
    QString FKoujiName;
    int32_t FReferenceNumber;
    int32_t FPad3KoujiId;
    QString FCompanyName;
    TDateTime FLastDate = 0;
    std::vector<std::unique_ptr<TKoujiInfoItem>> FItems;
};

// All koujis, sorted by name (UTF-16 code units), reference number and kouji id.
class TKoujiItems {
public:
    TKoujiItems() = default;
    TKoujiItems(const TKoujiItems&) = delete;
    TKoujiItems& operator=(const TKoujiItems&) = delete;

    // For a public-standard reference number the name loses its CR and LF
    // first. Creates the kouji when it is missing and ACanCreate; else none.
    TKoujiItem* FindKoujiItem(const QString& AKoujiName, int32_t AReferenceNumber, int32_t APad3KoujiId,
                              bool ACanCreate);
    // The first kouji of that name and reference number, whatever its kouji id.
    TKoujiItem* FindKoujiItemWithoutPad3KoujiId(const QString& AKoujiName, int32_t AReferenceNumber) const;
    // Replaces the list's contents by all koujis in order; returns the count.
    int ListupKoujiItems(std::vector<TKoujiItem*>& AList) const;
    int KoujiCount() const;
    void Clear();

private:
    mutable QRecursiveMutex FLock;
    std::vector<std::unique_ptr<TKoujiItem>> FItems;
};
