/*
 * Builds the JSON objects of the hand-shake with the tablet and sends them. ImportStart,
 * StationStart and UpdateStart make claims with a time limit, Resume and ImportResume report a
 * result, and MediaScan names a path to scan. The caller owns the object it gets and passes it to
 * Send, which turns it into bytes with Bytes and writes them as a file into a tablet folder.
 * Nothing is kept between calls, so the order of claim, work and result is up to the caller.
 */
#include "padlink/UnitPad3ActionJson.h"

#include "WPD/WPDStorage.h"
#include "platform/DateUtils.h"
#include "platform/Stream.h"

namespace {

namespace Member {
const QString Version = QStringLiteral("version");
const QString LimitDate = QStringLiteral("limitDate");
const QString Type = QStringLiteral("type");
const QString Data = QStringLiteral("data");
const QString Apks = QStringLiteral("apks");
const QString FileName = QStringLiteral("filename");
const QString DependentApps = QStringLiteral("dependentApps");
const QString PackageName = QStringLiteral("packageName");
const QString VersionCode = QStringLiteral("versionCode");
const QString Result = QStringLiteral("result");
const QString KokubanData = QStringLiteral("kokubandata");
const QString Path = QStringLiteral("p");
const QString PathType = QStringLiteral("t");
} // namespace Member

namespace Value {
const QString Import = QStringLiteral("import");
const QString Backup = QStringLiteral("backup");
const QString Restore = QStringLiteral("restore");
const QString Update = QStringLiteral("update");
const QString Success = QStringLiteral("success");
const QString Failure = QStringLiteral("failure");
const QString File = QStringLiteral("file");
const QString Dir = QStringLiteral("dir");
} // namespace Value

constexpr int FormatVersion = 1;
// A double on purpose: LimitDate divides an int by it, and with an integer divisor 300 / 86400
// would be 0, a claim already over when it is made.
constexpr double SecondsPerDay = 86400.0;

// Returned unwrapped so that ImportResume can still add its own member before ResumeWith puts the
// object under "data".
std::unique_ptr<TJSONObject> ResultData(bool success) {
    auto data = std::make_unique<TJSONObject>();
    data->AddPair(Member::Result, success ? Value::Success : Value::Failure);
    return data;
}

// Takes over the data object; the caller's pointer is empty afterwards, so members have to be
// added before this call.
std::unique_ptr<TJSONObject> ResumeWith(std::unique_ptr<TJSONObject> data) {
    auto json = std::make_unique<TJSONObject>();
    json->AddPair(Member::Version, FormatVersion);
    json->AddPair(Member::Data, std::move(data));
    return json;
}

std::unique_ptr<TJSONObject> ApkObject(const TPad3SentApk& apk) {
    auto object = std::make_unique<TJSONObject>();
    object->AddPair(Member::FileName, apk.FileName);
    // Without dependent apps the member is left out altogether, not written as an empty array.
    if (apk.DependentApps.empty())
        return object;
    auto dependents = std::make_unique<TJSONArray>();
    for (const TPad3DependentApp& app : apk.DependentApps) {
        auto dependent = std::make_unique<TJSONObject>();
        dependent->AddPair(Member::PackageName, app.PackageName);
        dependent->AddPair(Member::VersionCode, app.VersionCode);
        dependents->Add(std::move(dependent));
    }
    object->AddPair(Member::DependentApps, std::move(dependents));
    return object;
}

} // namespace

// A date-time counts in days, so the seconds become a fraction of a day. In the pattern "nn"
// stands for minutes, as "mm" is the month: 300 seconds from 10:00:00 give a text ending in
// 100500.
QString TPad3ActionJson::LimitDate(int seconds) {
    return FormatDateTime(u"yyyymmddhhnnss", Now() + seconds / SecondsPerDay);
}

std::unique_ptr<TJSONObject> TPad3ActionJson::ImportStart() {
    auto json = std::make_unique<TJSONObject>();
    json->AddPair(Member::Version, FormatVersion);
    // The limit counts from the moment the object is built, not from when it is sent, so a claim
    // built early loses part of its time.
    json->AddPair(Member::LimitDate, LimitDate(ClaimSeconds));
    json->AddPair(Member::Type, Value::Import);
    return json;
}

std::unique_ptr<TJSONObject> TPad3ActionJson::StationStart(TPad3StationJob job, int limitSeconds) {
    auto json = std::make_unique<TJSONObject>();
    json->AddPair(Member::Version, FormatVersion);
    json->AddPair(Member::LimitDate, LimitDate(limitSeconds));
    // Each job other than backup is written as restore, so a new TPad3StationJob value needs its
    // own case here.
    json->AddPair(Member::Type, job == TPad3StationJob::psjBackup ? Value::Backup : Value::Restore);
    // The station claim carries an empty "data" object, which the import claim does not have at
    // all.
    json->AddPair(Member::Data, std::make_unique<TJSONObject>());
    return json;
}

// Keeps the packages in the order given; an empty list still gives "apks" as an empty array.
std::unique_ptr<TJSONObject> TPad3ActionJson::UpdateStart(const std::vector<TPad3SentApk>& apks) {
    auto list = std::make_unique<TJSONArray>();
    for (const TPad3SentApk& apk : apks)
        list->Add(ApkObject(apk));
    auto data = std::make_unique<TJSONObject>();
    data->AddPair(Member::Apks, std::move(list));

    auto json = std::make_unique<TJSONObject>();
    json->AddPair(Member::Version, FormatVersion);
    // Here the type goes before the limit date, the other way round than in ImportStart and
    // StationStart. Keep it so: the member order is part of the file's form.
    json->AddPair(Member::Type, Value::Update);
    json->AddPair(Member::LimitDate, LimitDate(ClaimSeconds));
    json->AddPair(Member::Data, std::move(data));
    return json;
}

std::unique_ptr<TJSONObject> TPad3ActionJson::Resume(bool success) {
    return ResumeWith(ResultData(success));
}

std::unique_ptr<TJSONObject> TPad3ActionJson::ImportResume(bool success, const QString& kokubandata) {
    auto data = ResultData(success);
    data->AddPair(Member::KokubanData, kokubandata);
    return ResumeWith(std::move(data));
}

std::unique_ptr<TJSONObject> TPad3ActionJson::MediaScan(const QString& path, bool isDirectory) {
    auto entries = std::make_unique<TJSONArray>();
    // One empty object goes into the array, so "data" reads [{}] and not [].
    entries->Add(std::make_unique<TJSONObject>());
    auto json = std::make_unique<TJSONObject>();
    json->AddPair(Member::Version, FormatVersion);
    json->AddPair(Member::Path, path);
    json->AddPair(Member::PathType, isDirectory ? Value::Dir : Value::File);
    json->AddPair(Member::Data, std::move(entries));
    return json;
}

QByteArray TPad3ActionJson::Bytes(const TJSONObject& json) {
    return json.ToJSON().toUtf8();
}

bool TPad3ActionJson::Send(TWPDStorage& storage, const QString& folderId, const QString& fileName,
                           const TJSONObject& json) {
    // Goes through Bytes so that what is sent is just what a caller of Bytes sees. The stream is
    // local and ends with this call.
    const QByteArray bytes = Bytes(json);
    rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes);
    return storage.SendStream(folderId, fileName, &stream);
}
