/*
 * Asks the web service what it offers for a tablet and turns the JSON answer into one
 * TUpdaterInfo. RequestUpdaterInfo builds body and header, posts them and hands the text to
 * ParseAnswer, which requires the connect section and passes the optional app, firmware and
 * template sections to one reader each. The readers compare offers with the TPadVersionInfo of the
 * tablet and copy what they need, so the result does not refer back to it. TUpdaterInfo owns its
 * entries and lends out raw pointers. App and template entries guard their changing fields with
 * their own lock, while the lists that hold them have none.
 */
#include "padlink/UnitUpdaterInfo.h"

#include "foundation/UnitMacAddress.h"
#include "foundation/UnitWebSettings.h"
#include "foundation/UnitWinInetUtils.h"
#include "kokuban/UnitKokubanTmplCache.h"
#include "padlink/UnitPadVersionInfo.h"

#include "Log/UnitCorvelLogFile.h"
#include "VersionInfo/UnitVersionInfo.h"
#include "WPD/WPDStorage.h"
#include "platform/CommandLine.h"
#include "platform/Json.h"
#include "platform/SysUtils.h"

#include <QFileInfo>

namespace {

const QString NoAdapterClientId = QStringLiteral("10:10:10:10:10:10");
const QString Pad3TypeSuffix = QStringLiteral("_pad3");
const QString ConnectType = QStringLiteral("18");
const QString ContentTypeHeader = QStringLiteral("Content-type:application/json");
const QString ApiKeyHeader = QStringLiteral("x-api-key:");
const QString LogCategory = QStringLiteral("RequestUpdaterInfo");
// Compared with the "code" member inside the JSON answer, not with the HTTP status.
constexpr int32_t SuccessCode = 200;

// Members of the request.
namespace Request {
const QString ConnectVersion = QStringLiteral("connect_version");
const QString DeviceId = QStringLiteral("device_id");
const QString DeviceType = QStringLiteral("device_type");
const QString ClientId = QStringLiteral("client_id");
const QString ConnectType = QStringLiteral("connect_type");
const QString ApkVersionCodeList = QStringLiteral("apk_versioncode_list");
const QString VersionCode = QStringLiteral("version_code");
} // namespace Request

// Members of the answer.
namespace Answer {
const QString Code = QStringLiteral("code");
const QString ConnectInfo = QStringLiteral("connect_info");
const QString HasUpdate = QStringLiteral("has_update");
const QString LatestVersion = QStringLiteral("latest_version");
const QString DownloadUrl = QStringLiteral("download_url");
const QString RegistryParamEnabled = QStringLiteral("registry_param_enabled");
const QString ApkInfo = QStringLiteral("apk_info");
const QString UpdateInfo = QStringLiteral("update_info");
const QString Url = QStringLiteral("url");
const QString Width = QStringLiteral("width");
const QString Height = QStringLiteral("height");
const QString UpdateList = QStringLiteral("update_list");
const QString PackageName = QStringLiteral("package_name");
const QString VersionName = QStringLiteral("version_name");
const QString LatestVersionCode = QStringLiteral("latest_versioncode");
const QString DependencyInfo = QStringLiteral("dependency_info");
// Dependency entries spell their members in camel case, unlike the "package_name" and
// "latest_versioncode" of the offered apps, so the two sets of names cannot be shared.
const QString DependencyPackageName = QStringLiteral("packageName");
const QString DependencyVersionCode = QStringLiteral("versionCode");
const QString FirmwareInfo = QStringLiteral("firmware_info");
const QString CanUpdateVersionList = QStringLiteral("can_update_version_list");
const QString Hash = QStringLiteral("hash");
const QString KokubanInfo = QStringLiteral("kokuban_info");
const QString TemplateListRevision = QStringLiteral("template_list_revision");
const QString TemplateList = QStringLiteral("template_list");
const QString Id = QStringLiteral("id");
const QString Revision = QStringLiteral("revision");
const QString TemplateUrl = QStringLiteral("template_url");
const QString ThumbnailUrl = QStringLiteral("thumbnail_url");
} // namespace Answer

// Lends the entries out in list order. The pointers stay owned by the list and must not be used
// after the TUpdaterInfo is gone; the vector itself is a snapshot that later additions do not
// reach.
template <typename T> std::vector<T*> References(const std::vector<std::unique_ptr<T>>& list) {
    std::vector<T*> references;
    references.reserve(list.size());
    for (const auto& entry : list)
        references.push_back(entry.get());
    return references;
}

// Expects an object keyed by offered package, each value being an array of needed packages. For
// example {"app.a": [{"packageName": "lib.b", "versionCode": 7}]} adds lib.b with version 7 to the
// entry of app.a. The apps must already be in info, since they are looked up there.
void ReadDependencies(TUpdaterInfo& info, const TJSONObject& dependencies) {
    for (int i = 0; i < dependencies.Count(); ++i) {
        const TJSONPair& member = dependencies.Pairs(i);
        const auto* list = dynamic_cast<const TJSONArray*>(member.JsonValue());
        // A value that is not an array, or a package that was not offered, is skipped. When a
        // package was offered twice, its first entry receives the dependencies.
        TApkInfo* apk = list ? info.FindApkInfo(member.Name()) : nullptr;
        if (!apk)
            continue;
        for (int j = 0; j < list->Count(); ++j) {
            const auto* entry = dynamic_cast<const TJSONObject*>(list->Items(j));
            const QString package = JsonStringMember(entry, Answer::DependencyPackageName);
            const int32_t versionCode = JsonIntMember(entry, Answer::DependencyVersionCode);
            // An entry without a package name or with a negative version code is dropped; version
            // 0 is accepted.
            if (!package.isEmpty() && versionCode >= 0)
                apk->AddDipendentInfo(package, versionCode);
        }
    }
}

void ReadApkInfo(TUpdaterInfo& info, const TJSONObject& apkInfo, const TPadVersionInfo& pad) {
    if (const TJSONObject* display = apkInfo.GetObject(Answer::UpdateInfo))
        info.SetApkUpdateDisplay(JsonStringMember(display, Answer::Url),
                                 JsonIntMember(display, Answer::Width),
                                 JsonIntMember(display, Answer::Height));
    // The apps are added before the dependencies are read, because ReadDependencies attaches them
    // to entries it finds in info. In the reverse order every lookup would fail and the
    // dependencies would be lost.
    if (const TJSONArray* list = apkInfo.GetArray(Answer::UpdateList)) {
        for (int i = 0; i < list->Count(); ++i) {
            const auto* entry = dynamic_cast<const TJSONObject*>(list->Items(i));
            if (!entry)
                continue;
            auto apk = std::make_unique<TApkInfo>(JsonStringMember(entry, Answer::PackageName),
                                                  JsonStringMember(entry, Answer::VersionName),
                                                  JsonIntMember(entry, Answer::LatestVersionCode),
                                                  JsonStringMember(entry, Answer::DownloadUrl));
            // The installed version is copied into the offer so that NeedUpdate can compare the
            // two later without the tablet. An app the tablet lacks keeps the default code 0,
            // which is below any positive offer.
            if (const TPadApkInfo* installed = pad.FindApkInfo(apk->PackageName())) {
                apk->SetExistsVersionCode(installed->VersionCode());
                apk->SetExistsVersionName(installed->VersionName());
            }
            info.AddApkInfo(std::move(apk));
        }
    }
    // This member comes in two forms: an object, read the same way for every tablet, or a text
    // whose meaning depends on the tablet generation.
    const TJSONValue* dependencies = apkInfo.GetValue(Answer::DependencyInfo);
    if (const auto* object = dynamic_cast<const TJSONObject*>(dependencies)) {
        ReadDependencies(info, *object);
    } else if (const TJSONString* text = apkInfo.GetString(Answer::DependencyInfo)) {
        // For this generation the text is itself JSON and is parsed a second time; a text that
        // yields no object adds no dependencies.
        if (pad.IsTarvisolPad3()) {
            if (const auto parsed = ParseJSONObject(text->Value().toUtf8()))
                ReadDependencies(info, *parsed);
        } else {
            // Kept as it came, without parsing, because it is passed on to the tablet as a file.
            info.SetUpdateXmlText(text->Value());
        }
    }
}

// Takes the offered version first, then looks for the tablet's build among those that can update.
// A build that is not listed leaves address and digest empty, so NeedFirmUpdate answers false even
// though a version is set.
void ReadFirmwareInfo(TUpdaterInfo& info, const TJSONObject& firmware, const TPadVersionInfo& pad) {
    info.SetFirmVersion(JsonStringMember(&firmware, Answer::LatestVersion));
    const TJSONObject* builds = firmware.GetObject(Answer::CanUpdateVersionList);
    if (!builds)
        return;
    const QString buildId = pad.PadBuildId();
    for (int i = 0; i < builds->Count(); ++i) {
        const TJSONPair& member = builds->Pairs(i);
        // The member names are build ids, compared without regard to case; the first match wins
        // and ends the search.
        if (!SameText(member.Name(), buildId))
            continue;
        const auto* build = dynamic_cast<const TJSONObject*>(member.JsonValue());
        info.SetFirmware(JsonStringMember(build, Answer::Url), JsonStringMember(build, Answer::Hash));
        return;
    }
}

// Splits the offered templates two ways: those the tablet should renew go into info, while the
// cache receives the rest as well.
void ReadKokubanInfo(TUpdaterInfo& info, const TJSONObject& kokuban, const TPadVersionInfo& pad) {
    info.SetTmplListRevision(JsonIntMember(&kokuban, Answer::TemplateListRevision));
    const TJSONArray* list = kokuban.GetArray(Answer::TemplateList);
    // A missing list is tested in the loop condition, so the list revision above is still stored
    // when no templates come with it.
    for (int i = 0; list && i < list->Count(); ++i) {
        const auto* entry = dynamic_cast<const TJSONObject*>(list->Items(i));
        const int32_t id = JsonIntMember(entry, Answer::Id);
        if (!entry || id < 0)
            continue;
        const int32_t revision = JsonIntMember(entry, Answer::Revision);
        const QString xmlUrl = JsonStringMember(entry, Answer::TemplateUrl);
        const QString thumbsUrl = JsonStringMember(entry, Answer::ThumbnailUrl);
        const TPadTmplInfo* held = pad.FindTmplInfo(id);
        // Only a template the tablet already holds in a lower revision is queued. Held 3 and
        // offered 4 is added; held 4 and offered 4 is not, nor is a template the tablet does not
        // hold, which reaches the cache alone.
        if (held && held->Revision() < revision)
            info.AddTmplInfo(std::make_unique<TTmplInfo>(id, revision, xmlUrl, thumbsUrl));
        // Every offer joins the run's cache, which the template choice shows.
        if (TTmplCacheItem* item = FindTmplCacheItem(id, revision, xmlUrl, thumbsUrl, true))
            item->SetDownloaded(held != nullptr);
    }
}

} // namespace

// --- file names ------------------------------------------------------------------------------------------

QString UpdateFileNameOfUrl(const QString& AUrl) {
    // Without a "/" lastIndexOf gives -1, so mid starts at 0 and keeps the whole text.
    // "files/app.apk?v=3" becomes "app.apk?v=3" here and "app.apk" after the cut below.
    QString name = AUrl.mid(AUrl.lastIndexOf(u'/') + 1);
    const qsizetype question = name.lastIndexOf(u'?');
    if (question > 0)
        name = name.left(question);
    return TWPDStorage::PlainFileName(name);
}

// --- TApkInfo --------------------------------------------------------------------------------------------

TApkInfo::TApkInfo(QString APackageName, QString AVersionName, int32_t AVersionCode, QString ADownloadUrl)
    : FVersionCode(AVersionCode), FVersionName(std::move(AVersionName)),
      FPackageName(std::move(APackageName)), FUrl(std::move(ADownloadUrl)) {}

TApkInfo::~TApkInfo() = default;

int32_t TApkInfo::ExistsVersionCode() const {
    std::lock_guard lock(FLock);
    return FExistsVersionCode;
}

void TApkInfo::SetExistsVersionCode(int32_t Value) {
    std::lock_guard lock(FLock);
    FExistsVersionCode = Value;
}

QString TApkInfo::ExistsVersionName() const {
    std::lock_guard lock(FLock);
    return FExistsVersionName;
}

void TApkInfo::SetExistsVersionName(const QString& Value) {
    std::lock_guard lock(FLock);
    FExistsVersionName = Value;
}

// Returned by value: a reference would let the caller read the string after the lock is released,
// while another thread may be writing it.
QString TApkInfo::DownloadPath() const {
    std::lock_guard lock(FLock);
    return FDownloadPath;
}

void TApkInfo::SetDownloadPath(const QString& Value) {
    std::lock_guard lock(FLock);
    FDownloadPath = Value;
}

bool TApkInfo::Downloaded() const {
    std::lock_guard lock(FLock);
    return FDownloaded;
}

// Path and flag are set under separate locks, so a reader may see one change before the other. A
// writer that sets the path first lets whoever sees the flag find the path as well.
void TApkInfo::SetDownloaded(bool Value) {
    std::lock_guard lock(FLock);
    FDownloaded = Value;
}

bool TApkInfo::Updated() const {
    std::lock_guard lock(FLock);
    return FUpdated;
}

void TApkInfo::SetUpdated(bool Value) {
    std::lock_guard lock(FLock);
    FUpdated = Value;
}

// Each dependency is allocated on its own, so pointers handed out by GetDipendentInfoArray stay
// valid when the vector grows.
void TApkInfo::AddDipendentInfo(const QString& APackageName, int32_t AVersionCode) {
    std::lock_guard lock(FLock);
    FDipendentInfos.push_back(std::make_unique<TDipendentInfo>(APackageName, AVersionCode));
}

std::vector<const TDipendentInfo*> TApkInfo::GetDipendentInfoArray() const {
    std::lock_guard lock(FLock);
    std::vector<const TDipendentInfo*> infos;
    for (const auto& info : FDipendentInfos)
        infos.push_back(info.get());
    return infos;
}

// Reads the installed code through the locking getter, so it must not be called with FLock held:
// the mutex is not recursive. FVersionCode is const and needs no lock. Installed 0 and offered 5
// gives true; equal codes give false.
bool TApkInfo::NeedUpdate() const {
    return ExistsVersionCode() < FVersionCode;
}

// Uses the lock inherited from TApkInfo, so the digest and the base fields share one mutex.
QString TSubApkInfo::Hash() const {
    std::lock_guard lock(FLock);
    return FHash;
}

void TSubApkInfo::SetHash(const QString& Value) {
    std::lock_guard lock(FLock);
    FHash = Value;
}

// --- TTmplInfo -------------------------------------------------------------------------------------------

bool TTmplInfo::Downloaded() const {
    std::lock_guard lock(FLock);
    return FDownloaded;
}

void TTmplInfo::SetDownloaded(bool Value) {
    std::lock_guard lock(FLock);
    FDownloaded = Value;
}

// A copy taken under the lock, for the same reason as TApkInfo's download path.
QString TTmplInfo::DownloadDirectory() const {
    std::lock_guard lock(FLock);
    return FDownloadDirectory;
}

void TTmplInfo::SetDownloadDirectory(const QString& Value) {
    std::lock_guard lock(FLock);
    FDownloadDirectory = Value;
}

// --- TUpdaterInfo ----------------------------------------------------------------------------------------

TUpdaterInfo::TUpdaterInfo(bool ANeedUpdate, QString ASeverVersion, QString AUpdaterUrl,
                           bool ARegistryParamEnabled)
    : FNeedUpdate(ANeedUpdate), FServerVersion(std::move(ASeverVersion)), FUpdaterUrl(std::move(AUpdaterUrl)),
      FRegistryParamEnabled(ARegistryParamEnabled) {}

TUpdaterInfo::~TUpdaterInfo() = default;

// The machine setting is read anew on each call, so a change to it takes effect without another
// request. When the answer does not enable it, the setting is not read at all.
TUpdateType TUpdaterInfo::UpdateType() const {
    return FRegistryParamEnabled ? UpdateSettings::ReadUpdateMode() : TUpdateType::utNormal;
}

void TUpdaterInfo::SetApkUpdateDisplay(const QString& AUrl, int32_t AWidth, int32_t AHeight) {
    FApkUpdateDisplayUrl = AUrl;
    FApkUpdateDisplayWidth = AWidth;
    FApkUpdateDisplayHeight = AHeight;
}

// Takes ownership. Entries are appended and not removed by this class, so a returned index keeps
// naming the same entry.
int TUpdaterInfo::AddApkInfo(std::unique_ptr<TApkInfo> ApkInfo) {
    if (!ApkInfo)
        return -1;
    FApkInfos.push_back(std::move(ApkInfo));
    return int(FApkInfos.size()) - 1;
}

std::vector<TApkInfo*> TUpdaterInfo::GetAllApkInfos() const {
    return References(FApkInfos);
}

// The result is borrowed. With two entries of one package the later one can be reached only
// through GetAllApkInfos.
TApkInfo* TUpdaterInfo::FindApkInfo(const QString& APackagename) const {
    for (const auto& apk : FApkInfos)
        if (SameText(apk->PackageName(), APackagename))
            return apk.get();
    return nullptr;
}

// Tells whether the service listed an app at all; versions are not compared here. An offer equal
// to the installed version still counts, and TApkInfo::NeedUpdate decides for the single app.
bool TUpdaterInfo::NeedUpdateApk() const {
    return !FApkInfos.empty();
}

bool TUpdaterInfo::ApkDownloaded() const {
    // One usable package is enough. The file is looked up as well as the flag, because it may have
    // been deleted since the download set the flag.
    for (const auto& apk : FApkInfos)
        if (apk->Downloaded() && QFileInfo(apk->DownloadPath()).isFile())
            return true;
    return false;
}

int TUpdaterInfo::AddSubApkInfo(std::unique_ptr<TSubApkInfo> ApkInfo) {
    if (!ApkInfo)
        return -1;
    FSubApkInfos.push_back(std::move(ApkInfo));
    return int(FSubApkInfos.size()) - 1;
}

std::vector<TSubApkInfo*> TUpdaterInfo::GetAllSubApkInfos() const {
    return References(FSubApkInfos);
}

bool TUpdaterInfo::NeedUpdateSubApk() const {
    return !FSubApkInfos.empty();
}

int TUpdaterInfo::AddTmplInfo(std::unique_ptr<TTmplInfo> TmplInfo) {
    if (!TmplInfo)
        return -1;
    FTmplInfos.push_back(std::move(TmplInfo));
    return int(FTmplInfos.size()) - 1;
}

std::vector<TTmplInfo*> TUpdaterInfo::GetAllTmplInfos() const {
    return References(FTmplInfos);
}

// In the lists ParseAnswer builds, a template is present only if it is newer than the tablet's, so
// a filled list means there is work to do.
bool TUpdaterInfo::NeedUpdateTmpl() const {
    return !FTmplInfos.empty();
}

// Relies on the flag alone; unlike ApkDownloaded it does not look at the disk.
bool TUpdaterInfo::TmplDownloaded() const {
    for (const auto& tmpl : FTmplInfos)
        if (tmpl->Downloaded())
            return true;
    return false;
}

void TUpdaterInfo::SetFirmware(const QString& AUrl, const QString& AHash) {
    FFirmUrl = AUrl;
    FFirmHash = AHash;
}

// All three are needed: the version is set even when the tablet's build is not listed, and without
// address or digest there is nothing to fetch or to compare the file with.
bool TUpdaterInfo::NeedFirmUpdate() const {
    return !FFirmVersion.isEmpty() && !FFirmUrl.isEmpty() && !FFirmHash.isEmpty();
}

bool TUpdaterInfo::IsTarvisoPadUpdated() const {
    const TApkInfo* app = FindApkInfo(PadPackage::Pad2App);
    return app && app->Updated();
}

// --- the request -----------------------------------------------------------------------------------------

namespace UpdaterInfoRequest {

QString ClientIdOf(const QString& AMacAddress) {
    return AMacAddress.isEmpty() ? NoAdapterClientId : AMacAddress;
}

// Describes the tablet and this program in one flat object, with the app versions nested as
// {"app.a": {"version_code": 12}}. A tablet without known apps sends an empty object there rather
// than leaving the member out.
QString MakeRequestBody(const TPadVersionInfo& AInfo, const QString& AConnectVersion,
                        const QString& AClientId) {
    auto versions = std::make_unique<TJSONObject>();
    for (const TPadApkInfo* app : AInfo.GetAllApkInfos()) {
        auto version = std::make_unique<TJSONObject>();
        version->AddPair(Request::VersionCode, app->VersionCode());
        versions->AddPair(app->PackageName(), std::move(version));
    }
    TJSONObject body;
    body.AddPair(Request::ConnectVersion, AConnectVersion);
    body.AddPair(Request::DeviceId, AInfo.DeviceSerial());
    // The suffix marks the tablets on which Pad3Manage1Exists holds: a model "X" is then sent as
    // "X_pad3".
    body.AddPair(Request::DeviceType,
                 AInfo.Pad3Manage1Exists() ? AInfo.DeviceModel() + Pad3TypeSuffix : AInfo.DeviceModel());
    body.AddPair(Request::ClientId, AClientId);
    body.AddPair(Request::ConnectType, ConnectType);
    body.AddPair(Request::ApkVersionCodeList, std::move(versions));
    return body.ToJSON();
}

// CR LF separates the two header lines, with none after the last. An empty key still sends the
// header name.
QString MakeRequestHeader(const QString& AApiKey) {
    return ContentTypeHeader + QStringLiteral("\r\n") + ApiKeyHeader + AApiKey;
}

// Gives nullptr unless the text is an object with the success code and a connect section. The
// other sections are optional, and a missing one leaves its defaults: empty lists, empty texts,
// revision 0.
std::unique_ptr<TUpdaterInfo> ParseAnswer(const QString& AAnswer, const TPadVersionInfo& AInfo) {
    // Owns the whole parsed tree. The pointers taken from it below are borrowed, so it has to live
    // until the readers have finished.
    const std::unique_ptr<TJSONValue> value = TJSONValue::ParseJSONValue(AAnswer);
    const auto* answer = dynamic_cast<const TJSONObject*>(value.get());
    if (!answer || JsonIntMember(answer, Answer::Code) != SuccessCode)
        return nullptr;
    const TJSONObject* connect = answer->GetObject(Answer::ConnectInfo);
    if (!connect)
        return nullptr;
    // These four values are const members and can only be given here, which is why the connect
    // section is required before anything else is read.
    auto info = std::make_unique<TUpdaterInfo>(JsonTrueMember(connect, Answer::HasUpdate),
                                               JsonStringMember(connect, Answer::LatestVersion),
                                               JsonStringMember(connect, Answer::DownloadUrl),
                                               JsonTrueMember(connect, Answer::RegistryParamEnabled));
    if (const TJSONObject* apkInfo = answer->GetObject(Answer::ApkInfo))
        ReadApkInfo(*info, *apkInfo, AInfo);
    if (const TJSONObject* firmware = answer->GetObject(Answer::FirmwareInfo))
        ReadFirmwareInfo(*info, *firmware, AInfo);
    if (const TJSONObject* kokuban = answer->GetObject(Answer::KokubanInfo))
        ReadKokubanInfo(*info, *kokuban, AInfo);
    return info;
}

} // namespace UpdaterInfoRequest

std::unique_ptr<TUpdaterInfo> RequestUpdaterInfo(const TPadVersionInfo* APadVersionInfo) {
    if (!APadVersionInfo)
        return nullptr;
    // Gathering the version and the adapter address lies inside the try as well, so a failure
    // there is logged and answered like a failed request.
    try {
        const QString base = WebSettings::WebServiceBaseUrl();
        // Thrown rather than returned so that the missing setting reaches the log through the
        // handler below.
        if (base.isEmpty())
            throw EArgumentException(QStringLiteral("The web service address is not set."));
        const QString body = UpdaterInfoRequest::MakeRequestBody(
            *APadVersionInfo, GetFileVersionInfoValue(ApplicationExeName(), TVersionInfoKey::FileVersion),
            UpdaterInfoRequest::ClientIdOf(GetFirstMacAddress()));
        const QString answer = TWinInetUtils::HttpPost(
            base + UpdaterInfoRequest::Path,
            UpdaterInfoRequest::MakeRequestHeader(UpdateSettings::UpdaterApiKey()), body);
        return UpdaterInfoRequest::ParseAnswer(answer, *APadVersionInfo);
    } catch (const std::exception& e) {
        // A proxy that wants credentials ends the request like any other failure.
        AddErrorLog(LogCategory, e);
        // The caller cannot tell the causes apart: a refused answer from ParseAnswer gives nullptr
        // too, but without a log entry from here.
        return nullptr;
    }
}
