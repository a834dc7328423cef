#pragma once
// The connected tablet as the rest of the system sees it: which supported
// model, which storage layout generation (decided by the model name, never by
// probing folders), which apps with which version codes, which firmware build
// and which blackboard templates with which revisions, and the capabilities
// that follow from the tablet app's version code.

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

TARVISOL_EXCEPTION(EPadVersionInfoError, Exception);

// Package names of the tablet apps.
namespace PadPackage {
inline const QString Pad2App = QStringLiteral("jp.morvi.tarvisolpad");
inline const QString Pad3App = QStringLiteral("jp.morvi.tarvisolpad3");
inline const QString UpdaterApp = QStringLiteral("jp.morvi.tarvisolpadupdate");
} // namespace PadPackage

// One installed app.
class TPadApkInfo {
public:
    TPadApkInfo(QString PkgName, int32_t VerCode, QString VerName)
        : FPackageName(std::move(PkgName)), FVersionCode(VerCode), FVersionName(std::move(VerName)) {}

    const QString& PackageName() const { return FPackageName; }
    int32_t VersionCode() const { return FVersionCode; }
    const QString& VersionName() const { return FVersionName; }

private:
    QString FPackageName;
    int32_t FVersionCode;
    QString FVersionName;
};

// One blackboard template on the tablet. ObjectId is the template folder's
// object id, empty for a built-in template the tablet holds no folder of.
class TPadTmplInfo {
public:
    TPadTmplInfo(QString AObjectId, int32_t ATmplId, int32_t ARevision)
        : FObjectId(std::move(AObjectId)), FTmplId(ATmplId), FRevision(ARevision) {}

    const QString& ObjectId() const { return FObjectId; }
    int32_t TmplId() const { return FTmplId; }
    int32_t Revision() const { return FRevision; }
    QString TmplIdText() const { return QString::number(FTmplId); }

private:
    QString FObjectId;
    int32_t FTmplId;
    int32_t FRevision;
};

// Built on one thread, read from several afterwards; the object's lock
// serialises every field.
class TPadVersionInfo {
public:
    TPadVersionInfo(const QString& ADevicePnpId, const QString& ADeviceSerial, const QString& ADeviceModel,
                    bool APad3Manage1Exists);
    ~TPadVersionInfo();
    TPadVersionInfo(const TPadVersionInfo&) = delete;
    TPadVersionInfo& operator=(const TPadVersionInfo&) = delete;

    const QString& DevicePnpId() const { return FDevicePnpId; }
    const QString& DeviceSerial() const { return FDeviceSerial; }
    const QString& DeviceModel() const { return FDeviceModel; }
    bool Pad3Manage1Exists() const { return FPad3Manage1Exists; }

    // Version of the tablet app of the tablet's generation (0 until known).
    int32_t PadVersionCode() const;
    QString PadVersionName() const;

    // Identity as the tablet app reports it; PadBuildId is the firmware build.
    QString PadModel() const;
    void SetPadModel(const QString& value);
    QString PadSerial() const;
    void SetPadSerial(const QString& value);
    QString PadBuildId() const;
    void SetPadBuildId(const QString& value);
    int32_t PadSdkVersion() const;
    void SetPadSdkVersion(int32_t value);

    int32_t PadTmplListRevision() const;
    void SetPadTmplListRevision(int32_t value);
    // Set when a reader failed; what it had read before stays.
    bool ConnectError() const;
    void SetConnectError(bool value);

    bool IsTarvisolPad3() const { return FIsPad3; }
    bool IsTarvisolPad2() const { return !FIsPad3; }
    bool NeedUpdateMessage() const;
    bool SupportNewKokubanColor() const;
    bool SupportNewEizen() const;
    bool CanUpdateFirmware() const;

    // Takes the entry and gives its index; -1 (the entry is dropped) for none
    // or a package already listed. The tablet app of this tablet's generation
    // sets the app version, the updater app the updater version.
    int AddApkInfo(std::unique_ptr<TPadApkInfo> ApkInfo);
    // Without regard to case; nullptr when absent. Entries stay owned here.
    const TPadApkInfo* FindApkInfo(const QString& APackagename) const;
    std::vector<const TPadApkInfo*> GetAllApkInfos() const;
    void ClearApkInfos();

    // Keyed by the decimal id; -1 (the entry is dropped) for none or a duplicate.
    int AddTmplInfo(std::unique_ptr<TPadTmplInfo> TmplInfo);
    const TPadTmplInfo* FindTmplInfo(int32_t ATmplId) const;
    std::vector<const TPadTmplInfo*> GetAllTmplInfos() const;
    void ClearTmplInfos();

private:
    mutable std::recursive_mutex FLock;
    const QString FDevicePnpId;
    const QString FDeviceSerial;
    const QString FDeviceModel;
    int32_t FPadVersionCode = 0;
    QString FPadVersionName;
    QString FPadModel;
    QString FPadSerial;
    QString FPadBuildId;
    int32_t FPadSdkVersion = 0;
    int32_t FUpdaterVersionCode = 0;
    std::vector<std::unique_ptr<TPadApkInfo>> FApkList;
    int32_t FPadTmplListRevision = 0;
    std::vector<std::unique_ptr<TPadTmplInfo>> FTmplList;
    bool FConnectError = false;
    const bool FIsPad3;
    const bool FPad3Manage1Exists;
};

class TPadVersionInfoUtils {
public:
    TPadVersionInfoUtils() = delete;

    // The model lists, in their order; compared without regard to case.
    static const QStringList& SupportedModels();
    static const QStringList& Pad3Models();
    static const QStringList& Manage1Models();
    static bool IsSupportedModel(const QString& AModel);
    static bool IsPad3Model(const QString& AModel);
    static bool NeedsManage1(const QString& AModel);

    // The tablet of the given device, or else the first supported tablet found
    // walking the models from the last to the first; nullptr when none. The
    // caller owns the result.
    static std::unique_ptr<TPadVersionInfo> GetPadVersionInfo(const QString& ADevicePnpId, bool NeedTmpls);

    // Each opens its own storage for the device and sets ConnectError instead
    // of raising.
    static void AnalyzePad2Version(TPadVersionInfo& AInfo);
    static void AnalyzePad3Version(TPadVersionInfo& AInfo);
    static void AnalyzePadTmplInfo(TPadVersionInfo& AInfo);  // second generation
    static void AnalyzePadTmplInfo2(TPadVersionInfo& AInfo); // third generation

    // The parsing steps on a file's bytes; they raise on bad content.
    static void ReadPad2VersionXml(TPadVersionInfo& AInfo, const QByteArray& AXml);
    static void ReadPad3DeviceInfo(TPadVersionInfo& AInfo, const QByteArray& AJson);
    // A "revision" file's value; never fails (1 for anything unusable).
    static int32_t ReadRevision(const QByteArray& ABytes);
};
