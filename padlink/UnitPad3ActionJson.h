#pragma once
// The hand-shake files the PC writes into the third-generation tablet's connect
// folder: the claim "action_start.json", the result "action_resume.json" and
// the media-scan request "action_mediascan.json". Every writer of these files
// (blackboard export, station backup, app update) builds them here, so the
// member order and the exact JSON form stay the same everywhere.

#include "platform/Json.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class TWPDStorage;

// The station jobs that claim the tablet for a caller-given time.
enum class TPad3StationJob { psjBackup, psjRestore };

// An app the tablet must have before it installs a sent package.
struct TPad3DependentApp {
    QString PackageName{};
    int32_t VersionCode = 0;
};

// One app package sent to the connect folder in an update run.
struct TPad3SentApk {
    QString FileName{}; // without folder
    std::vector<TPad3DependentApp> DependentApps{};
};

class TPad3ActionJson {
public:
    TPad3ActionJson() = delete;

    // How long an import or update claim holds.
    static constexpr int ClaimSeconds = 300;
    // How long the station backup and restore claim the tablet.
    static constexpr int StationClaimSeconds = 1200;
    // The longest claim the system makes.
    static constexpr int LongestClaimSeconds = std::max(ClaimSeconds, StationClaimSeconds);

    // The local time the given seconds from now, as the hand-shake files hold it.
    static QString LimitDate(int seconds);

    // {"version":1,"limitDate":...,"type":"import"}
    static std::unique_ptr<TJSONObject> ImportStart();
    // {"version":1,"limitDate":...,"type":"backup"|"restore","data":{}}
    static std::unique_ptr<TJSONObject> StationStart(TPad3StationJob job, int limitSeconds);
    // {"version":1,"type":"update","limitDate":...,"data":{"apks":[...]}}
    static std::unique_ptr<TJSONObject> UpdateStart(const std::vector<TPad3SentApk>& apks);

    // {"version":1,"data":{"result":"success"|"failure"}}
    static std::unique_ptr<TJSONObject> Resume(bool success);
    // The blackboard export's result also names the data file it sent (empty for none).
    static std::unique_ptr<TJSONObject> ImportResume(bool success, const QString& kokubandata);

    // {"version":1,"p":path,"t":"file"|"dir","data":[{}]}
    static std::unique_ptr<TJSONObject> MediaScan(const QString& path, bool isDirectory);

    // The bytes of a hand-shake file: the exact JSON form, which is ASCII.
    static QByteArray Bytes(const TJSONObject& json);
    // Sends the bytes as a file into a folder of the tablet; false when the
    // tablet did not take it whole. Storage errors pass on to the caller.
    static bool Send(TWPDStorage& storage, const QString& folderId, const QString& fileName,
                     const TJSONObject& json);
};
