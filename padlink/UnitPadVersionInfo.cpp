/*
 * Finds a supported tablet over WPD and fills a TPadVersionInfo with its apps, firmware identity
 * and blackboard templates. GetPadVersionInfo identifies the device, then the model name picks the
 * second- or third-generation analysers. Each analyser runs through RunReader, so a failure
 * becomes a log entry and the ConnectError flag, while values stored before it stay. The parsing
 * steps write into the object, whose AddApkInfo picks out the version codes that the capability
 * questions use later. The object's recursive lock guards this state.
 */
#include "padlink/UnitPadVersionInfo.h"

#include "Log/UnitCorvelLogFile.h"
#include "WPD/WPDStorage.h"
#include "padlink/UnitPad3Utils.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitPadStorage.h"
#include "platform/CodePage.h"
#include "platform/DocumentGuard.h"
#include "platform/Json.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <QDomDocument>
#include <QtEndian>
#include <algorithm>

namespace {

namespace Text {
const char16_t* const XmlBroken = u"%s is not well-formed. (line %d, column %d: %s)";
const char16_t* const XmlRefused = u"%s %s.";
const char16_t* const NotAnObject = u"%s is not a JSON object.";
const char16_t* const DefaultBuildId = u"V01R24A";
const char16_t* const StepPad2Version = u"TPadVersionInfoUtils.AnalyzePad2Version";
const char16_t* const StepPad3Version = u"TPadVersionInfoUtils.AnalyzePad3Version";
const char16_t* const StepPad2Tmpl = u"TPadVersionInfoUtils.AnalyzePadTmplInfo";
const char16_t* const StepPad3Tmpl = u"TPadVersionInfoUtils.AnalyzePadTmplInfo2";
} // namespace Text

// Names in the second-generation version XML.
namespace Xml {
const QString ClientInfo = QStringLiteral("ClientInfo");
const QString Applications = QStringLiteral("Applications");
const QString App = QStringLiteral("app");
// Tags are compared through SameText, but attributes are looked up by QDomElement with regard to
// case, so the attribute names must keep this spelling.
const QString PackageName = QStringLiteral("packageName");
const QString VersionCode = QStringLiteral("versionCode");
const QString VersionName = QStringLiteral("versionName");
const QString DeviceInfo = QStringLiteral("DeviceInfo");
const QString Info = QStringLiteral("info");
const QString PadSerial = QStringLiteral("padserial");
const QString BuildId = QStringLiteral("build_id");
} // namespace Xml

// Members of the third-generation deviceInfo.
namespace DeviceJson {
const QString Device = QStringLiteral("device");
const QString Model = QStringLiteral("model");
const QString Serial = QStringLiteral("serial");
const QString BuildId = QStringLiteral("build_id");
const QString SdkVersion = QStringLiteral("sdk_version");
const QString Applications = QStringLiteral("applications");
const QString PackageName = QStringLiteral("packageName");
const QString VersionName = QStringLiteral("versionName");
const QString VersionCode = QStringLiteral("versionCode");
} // namespace DeviceJson

// The 14 built-in templates have the ids 0 to 13.
constexpr int32_t BuiltInTemplateCount = 14;
// Stands in for a missing, empty or unusable revision, and is the revision of the built-in entries
// ScanTemplates adds.
constexpr int32_t DefaultRevision = 1;
// Together with the next constant this splits the second generation without a gap: at 404
// NeedUpdateMessage is true and SupportNewKokubanColor false, at 405 the reverse. Moving one bound
// alone gives versions with both answers true or both false.
constexpr int32_t Pad2LastOldVersion = 404;
constexpr int32_t NewKokubanColorVersion = 405;
constexpr int32_t NewEizenVersion = 500;
constexpr int32_t FirmwareAppVersion = 523;
constexpr int32_t FirmwareUpdaterVersion = 14;

QString Text16(const char16_t* text) {
    return QString::fromUtf16(text);
}

bool ContainsText(const QStringList& list, const QString& text) {
    // Compares whole entries, not parts: kyt34 is found, KYT3 is not.
    return list.contains(text, Qt::CaseInsensitive);
}

// Whether every character of a text is an ASCII decimal digit.
template <typename Text> bool AllDigits(const Text& text) {
    // An empty text passes, since all_of holds for no elements, so both callers test for emptiness
    // first.
    return std::all_of(text.begin(), text.end(), [](auto c) { return c >= u'0' && c <= u'9'; });
}

// Case-insensitive ordinal order as the platform's CompareText gives it.
int CompareText(const QString& a, const QString& b) {
    return a.toUpper().compare(b.toUpper());
}

// --- tablet storage --------------------------------------------------------------------------------------

QString RequireFolder(const QString& folderId, const QString& folderName) {
    return PadStorage::RequireFolder<EPadVersionInfoError>(folderId, folderName);
}

QByteArray ReadTabletFile(TWPDStorage& storage, const QString& fileId, const QString& fileName) {
    return PadStorage::ReadFile<EPadVersionInfoError>(storage, fileId, fileName);
}

// Opens the tablet's storage and runs one reader on it; a failure is logged
// and marks the information instead of passing on.
template <typename Reader> void RunReader(TPadVersionInfo& info, const char16_t* step, Reader&& reader) {
    // Connecting lies inside the try block, so an exception from it is handled like one from
    // reading. The storage ends with this block; the reader must not keep the reference.
    try {
        const auto storage = PadStorage::Connect<EPadVersionInfoError>(info.DevicePnpId());
        reader(*storage);
    } catch (const std::exception& e) {
        AddErrorLog(Text16(step), e);
        // Only set here, not reset on success, so a later reader that succeeds does not hide an
        // earlier failure.
        info.SetConnectError(true);
    }
}

// The second-generation version file: the greatest "ClientInfo_" file of the
// version folder when that folder exists, else TarvisolPadVer.xml in the root.
QString FindPad2VersionFile(TWPDStorage& storage, const QString& rootId, QString& fileName) {
    const QString versionFolder = storage.FindSubFolderId(rootId, Pad2Layout::VersionFolder);
    // Once the version folder exists the root file is not looked at: a folder without a matching
    // file gives an empty id.
    if (versionFolder.isEmpty()) {
        fileName = Pad2Layout::VersionFile;
        return storage.FindSubFileId(rootId, Pad2Layout::VersionFile);
    }
    QString bestId;
    for (const auto& object : storage.ListupObjects(versionFolder)) {
        const QString& name = object->OriginalName();
        if (object->IsFolder() || !name.startsWith(Pad2Layout::ClientInfoPrefix, Qt::CaseInsensitive))
            continue;
        // The bestId test lets the first match in, whatever fileName held on entry. Names compare
        // as text, so the first differing character decides: ClientInfo_0012 beats
        // ClientInfo_0009.
        if (bestId.isEmpty() || CompareText(name, fileName) > 0) {
            bestId = object->ObjectId();
            fileName = name;
        }
    }
    return bestId;
}

// An exception ends here as revision 1. Passed on, it would stop the whole template scan and make
// RunReader set ConnectError.
int32_t ReadRevisionFile(TWPDStorage& storage, const QString& fileId) {
    try {
        QByteArray bytes;
        return PadStorage::TryReadFile(storage, fileId, bytes) == PadStorage::TReadResult::rrRead
                   ? TPadVersionInfoUtils::ReadRevision(bytes)
                   : DefaultRevision;
    } catch (const std::exception&) {
        return DefaultRevision;
    }
}

int32_t TemplateRevision(TWPDStorage& storage, const QString& templateFolderId) {
    // Also covers the search for the file, which lies outside ReadRevisionFile's own try block.
    try {
        const QString fileId = storage.FindSubFileId(templateFolderId, PadTemplateLayout::RevisionFile);
        return fileId.isEmpty() ? DefaultRevision : ReadRevisionFile(storage, fileId);
    } catch (const std::exception&) {
        return DefaultRevision;
    }
}

// A template folder's id: a non-negative decimal number.
bool ParseTemplateId(const QString& name, int32_t& id) {
    if (name.isEmpty() || !AllDigits(name))
        return false;
    bool ok = false;
    // The length is not limited before this, so toInt has to catch overflow: 2147483647 is taken,
    // 2147483648 refused. Leading zeros are accepted: 007 gives 7.
    id = name.toInt(&ok);
    return ok;
}

// The template folders of a template root (none when the root is missing),
// then the built-in templates the tablet holds no folder of.
void ScanTemplates(TWPDStorage& storage, const QString& templateRootId, TPadVersionInfo& info) {
    // Without a template root the built-in entries are not added either.
    if (templateRootId.isEmpty())
        return;
    for (const auto& object : storage.ListupObjects(templateRootId)) {
        const QString& name = object->OriginalName();
        int32_t id = 0;
        if (object->IsFolder()) {
            // A folder named 5 without the template file is passed over; id 5 then comes from the
            // loop below, with an empty object id and revision 1.
            if (ParseTemplateId(name, id) &&
                !storage.FindSubFileId(object->ObjectId(), PadTemplateLayout::TemplateFile).isEmpty())
                info.AddTmplInfo(std::make_unique<TPadTmplInfo>(
                    object->ObjectId(), id, TemplateRevision(storage, object->ObjectId())));
        } else if (SameText(name, PadTemplateLayout::RevisionFile)) {
            // A revision file directly in the root belongs to the list as a whole. Without one
            // PadTmplListRevision is left alone, so on a new object it stays 0, not the default 1.
            info.SetPadTmplListRevision(ReadRevisionFile(storage, object->ObjectId()));
        }
    }
    // Has to run after the folder scan: AddTmplInfo keeps the first entry of an id, so adding
    // these earlier would shut out the tablet's own folders. Folders 0, 5 and 20 leave 12 entries
    // to add, 1 to 4 and 6 to 13.
    for (int32_t id = 0; id < BuiltInTemplateCount; ++id)
        if (!info.FindTmplInfo(id))
            info.AddTmplInfo(std::make_unique<TPadTmplInfo>(QString(), id, DefaultRevision));
}

// --- parsing ---------------------------------------------------------------------------------------------

QDomElement FirstChildNamed(const QDomElement& parent, const QString& name) {
    // Looks at direct children only. A null parent gives a null element, so calls can be nested
    // without a check in between.
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        if (SameText(child.tagName(), name))
            return child;
    return {};
}

} // namespace

// --- TPadVersionInfo -------------------------------------------------------------------------------------

TPadVersionInfo::TPadVersionInfo(const QString& ADevicePnpId, const QString& ADeviceSerial,
                                 const QString& ADeviceModel, bool APad3Manage1Exists)
    : FDevicePnpId(ADevicePnpId), FDeviceSerial(ADeviceSerial), FDeviceModel(ADeviceModel),
      FIsPad3(TPadVersionInfoUtils::IsPad3Model(ADeviceModel)), FPad3Manage1Exists(APad3Manage1Exists) {}

TPadVersionInfo::~TPadVersionInfo() = default;

int32_t TPadVersionInfo::PadVersionCode() const {
    std::lock_guard lock(FLock);
    return FPadVersionCode;
}

QString TPadVersionInfo::PadVersionName() const {
    // The copy returned is made under the lock, so a later setter does not change what the caller
    // holds.
    std::lock_guard lock(FLock);
    return FPadVersionName;
}

QString TPadVersionInfo::PadModel() const {
    std::lock_guard lock(FLock);
    return FPadModel;
}

void TPadVersionInfo::SetPadModel(const QString& value) {
    std::lock_guard lock(FLock);
    FPadModel = value;
}

QString TPadVersionInfo::PadSerial() const {
    std::lock_guard lock(FLock);
    return FPadSerial;
}

void TPadVersionInfo::SetPadSerial(const QString& value) {
    std::lock_guard lock(FLock);
    FPadSerial = value;
}

QString TPadVersionInfo::PadBuildId() const {
    std::lock_guard lock(FLock);
    return FPadBuildId;
}

void TPadVersionInfo::SetPadBuildId(const QString& value) {
    std::lock_guard lock(FLock);
    FPadBuildId = value;
}

int32_t TPadVersionInfo::PadSdkVersion() const {
    std::lock_guard lock(FLock);
    return FPadSdkVersion;
}

void TPadVersionInfo::SetPadSdkVersion(int32_t value) {
    std::lock_guard lock(FLock);
    FPadSdkVersion = value;
}

int32_t TPadVersionInfo::PadTmplListRevision() const {
    std::lock_guard lock(FLock);
    return FPadTmplListRevision;
}

void TPadVersionInfo::SetPadTmplListRevision(int32_t value) {
    std::lock_guard lock(FLock);
    FPadTmplListRevision = value;
}

bool TPadVersionInfo::ConnectError() const {
    std::lock_guard lock(FLock);
    return FConnectError;
}

void TPadVersionInfo::SetConnectError(bool value) {
    std::lock_guard lock(FLock);
    FConnectError = value;
}

bool TPadVersionInfo::NeedUpdateMessage() const {
    // The version code is 0 until an app entry supplies it, so a second-generation tablet whose
    // app was not found also answers true.
    return IsTarvisolPad2() && PadVersionCode() <= Pad2LastOldVersion;
}

bool TPadVersionInfo::SupportNewKokubanColor() const {
    // The bounds apply to second-generation version codes only; a third-generation tablet answers
    // true even while its code is still 0.
    return IsTarvisolPad3() || PadVersionCode() >= NewKokubanColorVersion;
}

bool TPadVersionInfo::SupportNewEizen() const {
    return IsTarvisolPad3() || PadVersionCode() >= NewEizenVersion;
}

bool TPadVersionInfo::CanUpdateFirmware() const {
    // One lock covers both codes, so they come from the same state. While either is still 0 the
    // answer is false.
    std::lock_guard lock(FLock);
    return FPadVersionCode >= FirmwareAppVersion && FUpdaterVersionCode >= FirmwareUpdaterVersion;
}

int TPadVersionInfo::AddApkInfo(std::unique_ptr<TPadApkInfo> ApkInfo) {
    if (!ApkInfo)
        return -1;
    // Held from the duplicate check to the push_back, so two callers cannot both add the same
    // package. FindApkInfo locks again on the same thread, which is why FLock has to be recursive.
    std::lock_guard lock(FLock);
    if (FindApkInfo(ApkInfo->PackageName()))
        return -1;
    const QString& package = ApkInfo->PackageName();
    // Only the app of the tablet's own generation tells what the tablet can do.
    const QString& ownApp = FIsPad3 ? PadPackage::Pad3App : PadPackage::Pad2App;
    // Reached only by a package not yet listed, so its first entry decides: a second one with a
    // higher code changes nothing.
    if (SameText(package, ownApp)) {
        FPadVersionCode = ApkInfo->VersionCode();
        FPadVersionName = ApkInfo->VersionName();
    } else if (SameText(package, PadPackage::UpdaterApp)) {
        FUpdaterVersionCode = ApkInfo->VersionCode();
    }
    // The move leaves ApkInfo null, so its codes have to be read before this.
    FApkList.push_back(std::move(ApkInfo));
    return int(FApkList.size()) - 1;
}

// The pointer outlives the lock: it holds until ClearApkInfos or the destructor frees the entry.
// Later additions leave it valid, since a growing vector moves the owning pointers, not the
// entries.
const TPadApkInfo* TPadVersionInfo::FindApkInfo(const QString& APackagename) const {
    std::lock_guard lock(FLock);
    for (const auto& info : FApkList)
        if (SameText(info->PackageName(), APackagename))
            return info.get();
    return nullptr;
}

std::vector<const TPadApkInfo*> TPadVersionInfo::GetAllApkInfos() const {
    std::lock_guard lock(FLock);
    std::vector<const TPadApkInfo*> all;
    for (const auto& info : FApkList)
        all.push_back(info.get());
    return all;
}

// Pointers handed out earlier must not be used after this. The version codes and name taken from
// the entries stay.
void TPadVersionInfo::ClearApkInfos() {
    std::lock_guard lock(FLock);
    FApkList.clear();
}

int TPadVersionInfo::AddTmplInfo(std::unique_ptr<TPadTmplInfo> TmplInfo) {
    if (!TmplInfo)
        return -1;
    std::lock_guard lock(FLock);
    // The key is the number, not the folder name, so folders 3 and 03 collide and the one listed
    // first wins. As in AddApkInfo, the nested call needs the recursive lock.
    if (FindTmplInfo(TmplInfo->TmplId()))
        return -1;
    FTmplList.push_back(std::move(TmplInfo));
    return int(FTmplList.size()) - 1;
}

const TPadTmplInfo* TPadVersionInfo::FindTmplInfo(int32_t ATmplId) const {
    std::lock_guard lock(FLock);
    for (const auto& info : FTmplList)
        if (info->TmplId() == ATmplId)
            return info.get();
    return nullptr;
}

std::vector<const TPadTmplInfo*> TPadVersionInfo::GetAllTmplInfos() const {
    std::lock_guard lock(FLock);
    std::vector<const TPadTmplInfo*> all;
    for (const auto& info : FTmplList)
        all.push_back(info.get());
    return all;
}

// Ends the life of the pointers given out by FindTmplInfo and GetAllTmplInfos.
void TPadVersionInfo::ClearTmplInfos() {
    std::lock_guard lock(FLock);
    FTmplList.clear();
}

// --- TPadVersionInfoUtils --------------------------------------------------------------------------------

const QStringList& TPadVersionInfoUtils::SupportedModels() {
    // The order sets the search priority: GetPadVersionInfo walks it backwards, so KYT34 is tried
    // first and K00F last. A model in either of the other two lists must stand here too, or
    // Identify refuses it.
    static const QStringList models = {"K00F",     "K010",  "M555",  "A8001",    "A8002",
                                       "NS800-G1", "KYT32", "KYT33", "NS800-N2", "KYT34"};
    return models;
}

const QStringList& TPadVersionInfoUtils::Pad3Models() {
    // A supported model not listed here counts as second generation; at present these are K00F,
    // K010 and M555.
    static const QStringList models = {"A8001", "A8002", "NS800-G1", "KYT32", "KYT33", "NS800-N2", "KYT34"};
    return models;
}

const QStringList& TPadVersionInfoUtils::Manage1Models() {
    static const QStringList models = {"NS800-N2", "KYT34"};
    return models;
}

bool TPadVersionInfoUtils::IsSupportedModel(const QString& AModel) {
    return ContainsText(SupportedModels(), AModel);
}

bool TPadVersionInfoUtils::IsPad3Model(const QString& AModel) {
    return ContainsText(Pad3Models(), AModel);
}

bool TPadVersionInfoUtils::NeedsManage1(const QString& AModel) {
    return ContainsText(Manage1Models(), AModel);
}

namespace {

// A device record as a supported tablet, or nullptr.
std::unique_ptr<TPadVersionInfo> Identify(const TWPDDeviceInfoRec& device) {
    // Without a PnP id the record is of no use, since RunReader opens the storage by that id.
    if (device.FPnpId.isEmpty() || !TPadVersionInfoUtils::IsSupportedModel(device.FModel))
        return nullptr;
    // The marker is looked up only for models that need it. Past the check below, true also means
    // that it was found, so the same value can be handed on as APad3Manage1Exists.
    const bool needsMarker = TPadVersionInfoUtils::NeedsManage1(device.FModel);
    if (needsMarker && !TPad3Utils::Pad3Manage1Exists(device.FPnpId))
        return nullptr;
    return std::make_unique<TPadVersionInfo>(device.FPnpId, device.FSerialNumber, device.FModel, needsMarker);
}

} // namespace

std::unique_ptr<TPadVersionInfo> TPadVersionInfoUtils::GetPadVersionInfo(const QString& ADevicePnpId,
                                                                         bool NeedTmpls) {
    std::unique_ptr<TPadVersionInfo> info;
    if (!ADevicePnpId.isEmpty())
        info = Identify(TWPDStorage::GetDeviceInfo(ADevicePnpId));
    const QStringList& models = SupportedModels();
    // Also runs when an id was given but that device was refused, so the result can be another
    // tablet; a caller that needs that very device must compare DevicePnpId.
    for (auto model = models.rbegin(); !info && model != models.rend(); ++model)
        info = Identify(TWPDStorage::FindDeviceFromModelName(*model));
    if (!info)
        return nullptr;

    // A failed version step does not stop the template step, and the object is returned either
    // way. A non-null result says only that a tablet was identified; ConnectError tells whether
    // the reading worked.
    if (info->IsTarvisolPad3()) {
        AnalyzePad3Version(*info);
        if (NeedTmpls)
            AnalyzePadTmplInfo2(*info);
    } else {
        AnalyzePad2Version(*info);
        if (NeedTmpls)
            AnalyzePadTmplInfo(*info);
    }
    return info;
}

void TPadVersionInfoUtils::AnalyzePad2Version(TPadVersionInfo& AInfo) {
    RunReader(AInfo, Text::StepPad2Version, [&](TWPDStorage& storage) {
        const QString root = RequireFolder(storage.FindRootFolderId(Pad2Layout::TarvisolPadFolder),
                                           Pad2Layout::TarvisolPadFolder);
        // The PC hands app updates over in this folder.
        if (storage.FindSubFolderId(root, Pad2Layout::UpdateFolder).isEmpty())
            storage.CreateNewFolder(root, Pad2Layout::UpdateFolder);

        QString fileName;
        const QString fileId = FindPad2VersionFile(storage, root, fileName);
        // A missing or empty version file is no failure: the step ends, ConnectError is left alone
        // and the version code keeps its value.
        if (fileId.isEmpty())
            return;
        const QByteArray xml = ReadTabletFile(storage, fileId, fileName);
        if (!xml.isEmpty())
            ReadPad2VersionXml(AInfo, xml);
    });
}

void TPadVersionInfoUtils::AnalyzePad3Version(TPadVersionInfo& AInfo) {
    RunReader(AInfo, Text::StepPad3Version, [&](TWPDStorage& storage) {
        const QString root =
            RequireFolder(storage.FindRootFolderId(Pad3Layout::TarvisolFolder), Pad3Layout::TarvisolFolder);
        const QString device =
            RequireFolder(storage.FindSubFolderId(root, Pad3Layout::DeviceFolder), Pad3Layout::DeviceFolder);
        const QString fileId = storage.FindSubFileId(device, Pad3Layout::DeviceInfoFile);
        if (fileId.isEmpty())
            return;
        const QByteArray json = ReadTabletFile(storage, fileId, Pad3Layout::DeviceInfoFile);
        if (!json.isEmpty())
            ReadPad3DeviceInfo(AInfo, json);
    });
}

void TPadVersionInfoUtils::AnalyzePadTmplInfo(TPadVersionInfo& AInfo) {
    RunReader(AInfo, Text::StepPad2Tmpl, [&](TWPDStorage& storage) {
        const QString dcim =
            RequireFolder(storage.FindRootFolderId(Pad2Layout::DcimFolder), Pad2Layout::DcimFolder);
        const QString camera =
            RequireFolder(storage.FindSubFolderId(dcim, Pad2Layout::CameraFolder), Pad2Layout::CameraFolder);
        // The template folder does not go through RequireFolder: an empty id reaches
        // ScanTemplates, which then adds nothing, so a tablet without that folder is not marked as
        // failed.
        ScanTemplates(storage, storage.FindSubFolderId(camera, Pad2Layout::TemplateFolder), AInfo);
    });
}

void TPadVersionInfoUtils::AnalyzePadTmplInfo2(TPadVersionInfo& AInfo) {
    RunReader(AInfo, Text::StepPad3Tmpl, [&](TWPDStorage& storage) {
        const QString root =
            RequireFolder(storage.FindRootFolderId(Pad3Layout::TarvisolFolder), Pad3Layout::TarvisolFolder);
        ScanTemplates(storage, storage.FindSubFolderId(root, Pad3Layout::TemplateFolder), AInfo);
    });
}

void TPadVersionInfoUtils::ReadPad2VersionXml(TPadVersionInfo& AInfo, const QByteArray& AXml) {
    // Has to come before setContent, so that a refused document does not reach the parser.
    const DocumentGuard::TXmlRefusal refusal = DocumentGuard::CheckXml(AXml);
    if (refusal != DocumentGuard::TXmlRefusal::xrNone)
        throw EPadVersionInfoError(
            Format(Text::XmlRefused, {Pad2Layout::VersionFile, DocumentGuard::RefusalText(refusal)}));
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!document.setContent(AXml, &error, &line, &column))
        throw EPadVersionInfoError(Format(Text::XmlBroken, {Pad2Layout::VersionFile, line, column, error}));
    const QDomElement root = document.documentElement();
    if (!root.hasChildNodes())
        return;

    // The root may be the app list itself or a ClientInfo around it. Another root gives a null
    // element, and the loop below makes no pass.
    const QDomElement applications = SameText(root.tagName(), Xml::Applications) ? root
                                     : SameText(root.tagName(), Xml::ClientInfo)
                                         ? FirstChildNamed(root, Xml::Applications)
                                         : QDomElement();
    for (QDomElement app = applications.firstChildElement(); !app.isNull(); app = app.nextSiblingElement()) {
        if (!SameText(app.tagName(), Xml::App))
            continue;
        const QString packageName = app.attribute(Xml::PackageName);
        const QString versionName = app.attribute(Xml::VersionName);
        // A missing attribute becomes -1 and fails the check below, while a given 0 passes.
        const int32_t versionCode =
            app.hasAttribute(Xml::VersionCode) ? StrToInt(app.attribute(Xml::VersionCode)) : -1;
        if (!packageName.isEmpty() && !versionName.isEmpty() && versionCode >= 0)
            AInfo.AddApkInfo(std::make_unique<TPadApkInfo>(packageName, versionCode, versionName));
    }

    // If either element is missing, serial and build id stay as they were; the default build id is
    // not set then.
    const QDomElement info = FirstChildNamed(FirstChildNamed(root, Xml::DeviceInfo), Xml::Info);
    if (info.isNull())
        return;
    if (info.hasAttribute(Xml::PadSerial))
        AInfo.SetPadSerial(info.attribute(Xml::PadSerial));
    // The default replaces an absent attribute only; one present but empty is stored as empty.
    AInfo.SetPadBuildId(info.hasAttribute(Xml::BuildId) ? info.attribute(Xml::BuildId)
                                                        : Text16(Text::DefaultBuildId));
}

void TPadVersionInfoUtils::ReadPad3DeviceInfo(TPadVersionInfo& AInfo, const QByteArray& AJson) {
    // Owns the whole tree. The pointers used below lead into it, so it has to outlive them.
    const std::unique_ptr<TJSONValue> value = TJSONValue::ParseJSONValueOrThrow(AJson);
    const auto* root = dynamic_cast<const TJSONObject*>(value.get());
    if (!root)
        throw EPadVersionInfoError(Format(Text::NotAnObject, {Pad3Layout::DeviceInfoFile}));

    const TJSONObject* device = root->GetObject(DeviceJson::Device);
    // Does not affect the generation, which the constructor fixed from the WPD model name.
    AInfo.SetPadModel(JsonStringMember(device, DeviceJson::Model));
    AInfo.SetPadSerial(JsonStringMember(device, DeviceJson::Serial));
    AInfo.SetPadBuildId(JsonStringMember(device, DeviceJson::BuildId));
    AInfo.SetPadSdkVersion(JsonIntMember(device, DeviceJson::SdkVersion));

    const TJSONArray* applications = root->GetArray(DeviceJson::Applications);
    // The null test sits in the condition, so a null list means no passes, not an error. Elements
    // that are not objects are skipped in the same quiet way.
    for (int i = 0; applications && i < applications->Count(); ++i) {
        const auto* app = dynamic_cast<const TJSONObject*>(applications->Items(i));
        if (!app)
            continue;
        const QString packageName = JsonStringMember(app, DeviceJson::PackageName);
        const int32_t versionCode = JsonIntMember(app, DeviceJson::VersionCode);
        if (packageName.isEmpty() || versionCode < 0)
            continue;
        AInfo.AddApkInfo(std::make_unique<TPadApkInfo>(packageName, versionCode,
                                                       JsonStringMember(app, DeviceJson::VersionName)));
    }
}

int32_t TPadVersionInfoUtils::ReadRevision(const QByteArray& ABytes) {
    if (ABytes.isEmpty())
        return DefaultRevision;
    // The system writes revisions as decimal text, so digits are read as text
    // whatever their number; four other bytes are the tablet's binary form.
    if (AllDigits(ABytes)) {
        // Four digits are the doubtful case: the text 1234 gives 1234, where the binary reading
        // would give 0x31323334. Digits beyond 32 bits, such as 9999999999, give 1.
        bool ok = false;
        const int32_t value = ABytes.toInt(&ok);
        return ok ? value : DefaultRevision;
    }
    // Most significant byte first: the bytes 00 00 01 02 give 258.
    if (ABytes.size() == 4)
        return qFromBigEndian<int32_t>(ABytes.constData());
    // One to three bytes with a non-digit among them are too short for the binary form, so they
    // get a last try as text.
    if (ABytes.size() < 4)
        return StrToIntDef(AnsiToUnicode(ABytes), DefaultRevision);
    return DefaultRevision;
}
