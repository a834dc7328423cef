#pragma once
// What the web service offers for the connected tablet: a newer desktop
// program, tablet apps with what they depend on, firmware for the tablet's
// build and blackboard templates newer than the tablet's. RequestUpdaterInfo
// sends the tablet's identity and app versions and turns the answer into a
// TUpdaterInfo, from which the downloads, the firmware update and the
// transfer to the tablet work. The request blocks its caller.

#include "padlink/UnitUpdateSettings.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TPadVersionInfo;

// An app that an offered app needs.
class TDipendentInfo {
public:
    TDipendentInfo(QString APackageName, int32_t AVersionCode)
        : FPackageName(std::move(APackageName)), FVersionCode(AVersionCode) {}
    const QString& PackageName() const { return FPackageName; }
    int32_t VersionCode() const { return FVersionCode; }

private:
    QString FPackageName;
    int32_t FVersionCode;
};

// The plain file name a download address gives: the part after its last "/",
// cut before its last "?" unless that is its first character, then made one
// safe name by the tablet facade's plain-name rule (no folder, no "..").
QString UpdateFileNameOfUrl(const QString& AUrl);

// One offered tablet app. The download and the transfer to the tablet mark it
// from other threads; every field they write is guarded by the entry's lock.
class TApkInfo {
public:
    TApkInfo(QString APackageName, QString AVersionName, int32_t AVersionCode, QString ADownloadUrl);
    virtual ~TApkInfo();
    TApkInfo(const TApkInfo&) = delete;
    TApkInfo& operator=(const TApkInfo&) = delete;

    // The offer.
    int32_t VersionCode() const { return FVersionCode; }
    const QString& VersionName() const { return FVersionName; }
    const QString& PackageName() const { return FPackageName; }
    const QString& Url() const { return FUrl; }

    // What the tablet has: code 0 when it lacks the app.
    int32_t ExistsVersionCode() const;
    void SetExistsVersionCode(int32_t Value);
    QString ExistsVersionName() const;
    void SetExistsVersionName(const QString& Value);

    QString DownloadPath() const;
    void SetDownloadPath(const QString& Value);
    bool Downloaded() const;
    void SetDownloaded(bool Value);
    bool Updated() const;
    void SetUpdated(bool Value);

    void AddDipendentInfo(const QString& APackageName, int32_t AVersionCode);
    // The dependencies in order; they stay owned by the entry.
    std::vector<const TDipendentInfo*> GetDipendentInfoArray() const;

    // The tablet's version is below the offered one.
    bool NeedUpdate() const;
    // The name the package is stored under on the PC and the tablet.
    QString ApkFileName() const { return UpdateFileNameOfUrl(FUrl); }

protected:
    mutable std::mutex FLock;

private:
    const int32_t FVersionCode;
    const QString FVersionName;
    const QString FPackageName;
    const QString FUrl;
    int32_t FExistsVersionCode = 0;
    QString FExistsVersionName;
    QString FDownloadPath;
    bool FDownloaded = false;
    bool FUpdated = false;
    std::vector<std::unique_ptr<TDipendentInfo>> FDipendentInfos;
};

// A companion package of a firmware update, with the MD5 hex digest it must have.
class TSubApkInfo : public TApkInfo {
public:
    using TApkInfo::TApkInfo;
    QString Hash() const;
    void SetHash(const QString& Value);

private:
    QString FHash;
};

// One offered blackboard template newer than the tablet's. Every offered
// template, newer or not, also joins the process-wide cache of offered
// templates (TTmplCacheItem), marked Downloaded when the tablet holds it.
class TTmplInfo {
public:
    TTmplInfo(int32_t ATmplId, int32_t ARevision, QString AXmlUrl, QString AThumbsUrl)
        : FTmplId(ATmplId), FRevision(ARevision), FTmplUrl(std::move(AXmlUrl)),
          FThumbsUrl(std::move(AThumbsUrl)) {}

    int32_t TmplId() const { return FTmplId; }
    int32_t Revision() const { return FRevision; }
    QString TmplIdText() const { return QString::number(FTmplId); }
    const QString& TmplUrl() const { return FTmplUrl; }
    const QString& ThumbsUrl() const { return FThumbsUrl; }

    bool Downloaded() const;
    void SetDownloaded(bool Value);
    QString DownloadDirectory() const;
    void SetDownloadDirectory(const QString& Value);

private:
    mutable std::mutex FLock;
    const int32_t FTmplId;
    const int32_t FRevision;
    const QString FTmplUrl;
    const QString FThumbsUrl;
    bool FDownloaded = false;
    QString FDownloadDirectory;
};

class TUpdaterInfo {
public:
    TUpdaterInfo(bool ANeedUpdate, QString ASeverVersion, QString AUpdaterUrl, bool ARegistryParamEnabled);
    ~TUpdaterInfo();
    TUpdaterInfo(const TUpdaterInfo&) = delete;
    TUpdaterInfo& operator=(const TUpdaterInfo&) = delete;

    // A newer desktop program, its version and its installer's address.
    bool NeedUpdate() const { return FNeedUpdate; }
    const QString& ServerVersion() const { return FServerVersion; }
    const QString& UpdaterUrl() const { return FUpdaterUrl; }
    // The answer lets the machine-wide update mode apply.
    bool RegistryParamEnabled() const { return FRegistryParamEnabled; }
    // The normal mode unless the answer lets the machine's setting decide.
    TUpdateType UpdateType() const;

    // The page the main window shows about an app update, and its size.
    const QString& ApkUpdateDisplayUrl() const { return FApkUpdateDisplayUrl; }
    int32_t ApkUpdateDisplayWidth() const { return FApkUpdateDisplayWidth; }
    int32_t ApkUpdateDisplayHeight() const { return FApkUpdateDisplayHeight; }
    void SetApkUpdateDisplay(const QString& AUrl, int32_t AWidth, int32_t AHeight);

    // Offered apps in answer order; a second entry of a package is kept too.
    // Gives the index, -1 for none.
    int AddApkInfo(std::unique_ptr<TApkInfo> ApkInfo);
    std::vector<TApkInfo*> GetAllApkInfos() const;
    // Without regard to case; the first entry of the package, nullptr when none.
    TApkInfo* FindApkInfo(const QString& APackagename) const;
    bool NeedUpdateApk() const;
    // Some offered app was downloaded and its file is there.
    bool ApkDownloaded() const;

    // Companion packages of a firmware update; the answer has no member for
    // them, so the list stays empty unless a caller fills it.
    int AddSubApkInfo(std::unique_ptr<TSubApkInfo> ApkInfo);
    std::vector<TSubApkInfo*> GetAllSubApkInfos() const;
    bool NeedUpdateSubApk() const;

    // A second-generation tablet's dependency information, which the transfer
    // stores on the tablet as uploadedFiles.xml.
    const QString& UpdateXmlText() const { return FUpdateXmlText; }
    void SetUpdateXmlText(const QString& Value) { FUpdateXmlText = Value; }

    int32_t TmplListRevision() const { return FTmplListRevision; }
    void SetTmplListRevision(int32_t Value) { FTmplListRevision = Value; }
    // Offered templates; a second entry of an id is kept too. -1 for none.
    int AddTmplInfo(std::unique_ptr<TTmplInfo> TmplInfo);
    std::vector<TTmplInfo*> GetAllTmplInfos() const;
    bool NeedUpdateTmpl() const;
    bool TmplDownloaded() const;
    bool HasTmplInfos() const { return TmplDownloaded(); }

    // The firmware offered for the tablet's build, its address and MD5 hex digest.
    const QString& FirmVersion() const { return FFirmVersion; }
    const QString& FirmUrl() const { return FFirmUrl; }
    const QString& FirmHash() const { return FFirmHash; }
    void SetFirmVersion(const QString& Value) { FFirmVersion = Value; }
    void SetFirmware(const QString& AUrl, const QString& AHash);
    bool NeedFirmUpdate() const;

    // The second-generation tablet app was offered and reached the tablet.
    bool IsTarvisoPadUpdated() const;

private:
    const bool FNeedUpdate;
    const QString FServerVersion;
    const QString FUpdaterUrl;
    const bool FRegistryParamEnabled;
    QString FApkUpdateDisplayUrl;
    int32_t FApkUpdateDisplayWidth = 0;
    int32_t FApkUpdateDisplayHeight = 0;
    std::vector<std::unique_ptr<TApkInfo>> FApkInfos;
    std::vector<std::unique_ptr<TSubApkInfo>> FSubApkInfos;
    QString FUpdateXmlText;
    int32_t FTmplListRevision = 0;
    std::vector<std::unique_ptr<TTmplInfo>> FTmplInfos;
    QString FFirmVersion;
    QString FFirmUrl;
    QString FFirmHash;
};

// Sends the tablet's identity and app versions to the web service. Gives a
// new object owned by the caller, or nullptr for no tablet, a failed request,
// an answer code other than 200 or an answer without "connect_info".
std::unique_ptr<TUpdaterInfo> RequestUpdaterInfo(const TPadVersionInfo* APadVersionInfo);

// The steps of the request, for the callers that need one of them alone.
namespace UpdaterInfoRequest {

inline const QString Path = QStringLiteral("/connect/tarvpad/getinfo");

// The client identifier: the adapter address given, or the fixed stand-in
// "10:10:10:10:10:10" when there is none.
QString ClientIdOf(const QString& AMacAddress);
// The request body in the system's JSON form.
QString MakeRequestBody(const TPadVersionInfo& AInfo, const QString& AConnectVersion,
                        const QString& AClientId);
// The header lines: the JSON content type and the API key.
QString MakeRequestHeader(const QString& AApiKey);
// The answer text as update information, or nullptr (see RequestUpdaterInfo).
std::unique_ptr<TUpdaterInfo> ParseAnswer(const QString& AAnswer, const TPadVersionInfo& AInfo);

} // namespace UpdaterInfoRequest
