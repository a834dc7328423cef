#pragma once
// The organize information of a public-standard photo: its blackboard entries,
// its organize texts (the album hierarchy and the photo title) and two flags,
// read from the organize-information XML that the tablet's blackboard JSON
// turns into.

#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QDomDocument;

enum class TOrganizeInfoType { oitDaibunrui, oitKubun, oitKoushu, oitShubetu, oitSaibetu, oitPhotoTitle };
inline constexpr int OrganizeInfoTypeCount = 6;
inline constexpr int OrganizeKaisouCount = 5;
// Six texts indexed by TOrganizeInfoType; the first five are the hierarchy levels.
using TOrganizeInfoTexts = std::array<QString, OrganizeInfoTypeCount>;
using TOrganizeKaisouTexts = std::array<QString, OrganizeKaisouCount>;

// The organize text an organize name stands for: a Latin name without regard
// to case ("daibunrui", "kubun", "kousyu", "syubetu", "saibetu",
// "pictureTitle") or the Japanese one exactly ("写真-大分類" ...). False for
// any other name.
bool OrganizeNameToType(const QString& AName, TOrganizeInfoType& AType);
// The first five texts.
TOrganizeKaisouTexts OrganizeKaisouTextsOf(const TOrganizeInfoTexts& ATexts);
// Every CR, LF and TAB removed, as organize texts other than the photo title are kept.
QString RemoveLineBreaksAndTabs(const QString& AText);

class TOrganizeInfo {
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);
    // A document of a newer version than this system reads.
    TARVISOL_EXCEPTION(ENotSupportXml, EInnerError);

    // One blackboard entry.
    struct TKokubanInfo {
        int32_t Index = -1;
        QString Name;
        QString TypeText;
        QString Title;
        QString Value;
    };

    TOrganizeInfo() = default;
    TOrganizeInfo(const TOrganizeInfo&) = delete;
    TOrganizeInfo& operator=(const TOrganizeInfo&) = delete;

    // Reads the document element's attributes and its "cals" or "normal" data
    // element. Raises ENotSupportXml for a version above 4.
    void LoadFromXml(const QDomDocument& ADocument);

    int32_t Version() const { return FVersion; }
    int32_t KokubanType() const { return FKokubanType; }
    int32_t KokubanColor() const { return FKokubanColor; }
    int32_t ReferenceNumber() const { return FReferenceNumber; }
    bool IsCals() const { return FIsCals; }
    const TOrganizeInfoTexts& OrganizeInfoTexts() const { return FOrganizeInfoTexts; }
    TOrganizeKaisouTexts OrganizeKaisouTexts() const { return OrganizeKaisouTextsOf(FOrganizeInfoTexts); }
    bool IsRepresentative() const { return FIsRepresentative; }
    bool IsFrequencyOfSubmission() const { return FIsFrequencyOfSubmission; }
    // The value of the entry named "工事名"; empty without it.
    QString KoujiName() const;
    // The entries by Index ascending (the object keeps them).
    std::vector<const TKokubanInfo*> ListupKokubanInfos() const;
    int KokubanInfoCount() const { return int(FKokubanInfos.size()); }

private:
    void AddKokubanInfo(TKokubanInfo AInfo);
    const TKokubanInfo* FindKokubanInfo(const QString& AName) const;

    int32_t FVersion = 0;
    int32_t FKokubanType = 0;
    int32_t FKokubanColor = 0;
    int32_t FReferenceNumber = 0;
    bool FIsCals = false;
    TOrganizeInfoTexts FOrganizeInfoTexts;
    bool FIsRepresentative = false;
    bool FIsFrequencyOfSubmission = false;
    std::vector<std::unique_ptr<TKokubanInfo>> FKokubanInfos; // sorted by name, without regard to case
};

class TOrganizeInfoUtils {
public:
    // The organize-information document of the tablet's blackboard JSON (UTF-8);
    // none for an empty text or one that does not convert.
    static std::unique_ptr<QDomDocument> CreateXmlFromJson(const QByteArray& AJsonUtf8);
    // Size bytes at Offset of the stream as blackboard JSON; none for an empty stream.
    static std::unique_ptr<QDomDocument> LoadXmlFromStream(TStream& AStream, int64_t AOffset, int64_t ASize);
    // The whole JSON file; none when it is missing.
    static std::unique_ptr<QDomDocument> LoadXmlFromFile(const QString& AJsonPath);
    // A new organize information read from the document; none for no document.
    static std::unique_ptr<TOrganizeInfo> CreateOrganizeInfoFromXml(const QDomDocument* ADocument);
    static std::unique_ptr<TOrganizeInfo> CreateOrganizeInfoFromStream(TStream& AStream, int64_t AOffset,
                                                                       int64_t ASize);
};
