#pragma once
// A stand-in for the tablet apps of both generations, working on a folder
// tablet (TFolderDevice, listed by the device list while the object lives).
//
// Layout: the constructor lays out a freshly installed app of the chosen
// generation (second: TarvisolPad with its version file and DCIM/TarvCamera;
// third: tarvisol with connect, device/deviceInfo, kouji and koujidata.json,
// and the management marker); the builder calls add koujis, photos, drawings,
// templates and apps, and Put/Remove change any file directly.
//
// Hand-shake: the app answers only when the test lets it, one Step() at a time
// (or from RunInBackground). The app keeps to what the system relies on and
// no more: it removes only its own files and the requests it is said to take
// in, never the PC's sent files. Each step it looks at its hand-shake folders:
//  third generation (tarvisol/connect):
//   - a new action_start.json is obeyed only when it is a JSON object whose
//     "limitDate" is 14-digit text ahead of the app's clock and whose "type"
//     is a job; an expired or badly formed one is ignored. "import" waits for
//     the result; "backup" and "restore" write action_running.json, whose state
//     walks through Behaviour().RunningStates one step at a time; "update"
//     installs the offered packages named in "apks". The claim lapses when its
//     "limitDate" is no longer ahead of the app's clock (SetClock; Now() unless
//     replaced): the job ends and the app removes its running file;
//   - a new action_resume.json ends the job being served (a result without a
//     job is ignored): the app takes in the file named by "kokubandata",
//     removes its running file and takes in (removes) the claim and the
//     result it has read. An "update" claim, which gets no result, stays
//     until it lapses;
//   - action_mediascan.json: registers the path and deletes the request.
//  second generation (TarvisolPad):
//   - connectExchange/TarvStation_connect is noted as a claim when its "date"
//     lies ahead of the app's clock;
//   - connectExchange/TarvStation_connect_padtodo is taken (deleted), the job
//     runs with TarvStation_connect_padtodo_running (with "timeout" when
//     set) and ends with TarvStation_connect_padtodo_complete;
//   - Update/uploadedFiles.xml is taken (deleted) and, one step later, the
//     offered packages in Update are installed into the version file.
//   - blackboard files (".kd" records and CALS ".json" files) in
//     DCIM/TarvCamera/.template/.inport are taken in (deleted, with the mamezu
//     picture each names beside it); see TabletAppSimulatorPad2Import.cpp;
//   - an app that had that import folder makes it again when it restarts
//     (the restart_removeLastKokubanInfo job after a restore, which swaps the
//     camera folder for the restored one).
// Behaviour().LeavesFilesAlone makes an app that deletes no file at all; it
// still acts on each request once. A file counts as new when it was not there
// before or was written again (another file, time or size).
// Every file the app writes appears at once (written aside and renamed), so
// the PC never sees half a file unless a test puts one there. The PC's files
// show on the tablet while they are being sent (empty at first), so the app
// takes a request only once it reads whole.

#include "platform/DateUtils.h"
#include "platform/FolderDevice.h"

#include "TestTablet.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace standins {

enum class TabletGeneration { Second, Third };

struct TabletAppPackage {
    QString PackageName{};
    int32_t VersionCode = 0;
    QString VersionName{};
};

// One entry of the third-generation kouji list.
struct TabletKouji {
    int64_t Id = 0;
    QString Name{};
    QString CompanyName{};
    int64_t CalsReferenceNumber = 0;
    int64_t CreatedAt = 0; // milliseconds since 1970-01-01 UTC
    int64_t UpdatedAt = 0;
    bool IsDate = false;
    bool IsCompany = false;
};

// Where the second-generation app keeps its version file.
enum class Pad2VersionForm {
    RootFile,         // TarvisolPad/TarvisolPadVer.xml, document element ClientInfo
    ClientInfoFolder, // TarvisolPad/TarvisolPadVer/ClientInfo_20240101000000.xml
    OldRootFile,      // TarvisolPad/TarvisolPadVer.xml, document element Applications
};

struct TabletDescription {
    TabletGeneration Generation = TabletGeneration::Third;
    QString Model = QStringLiteral("KYT34");
    QString Serial = QStringLiteral("TEST0001");
    uint64_t Capacity = 0; // bytes of the storage; 0: the figures of the file system
    // Installed apps; empty: the generation's tablet app alone.
    std::vector<TabletAppPackage> Apps{};
    QString BuildId = QStringLiteral("V02R10A");
    int32_t SdkVersion = 28;
    bool Manage1Marker = true; // third generation: Android/data/pad3_manage1
    Pad2VersionForm VersionForm = Pad2VersionForm::RootFile;
};

// How the app answers; change it through Behaviour() at any time.
struct TabletAppBehaviour {
    bool Running = true;      // false: the app answers nothing
    int ReactionSteps = 0;    // steps a request lies there before the app takes it
    int RunningSeconds = 300; // the app's own limit in action_running.json
    std::vector<QString> RunningStates = {QStringLiteral("working"), QStringLiteral("waiting")};
    bool AnswersMediaScan = true;
    std::optional<int> JobTimeout{}; // second generation: "timeout" of the job's running file
    int JobSteps = 1;                // second generation: steps from taking a job to its completion
    bool CompletesJobs = true;
    bool TakesUploads = true;
    // The app deletes nothing: not its own running files, nor the requests it
    // takes (media scans, second-generation jobs and uploads).
    bool LeavesFilesAlone = false;
};

enum class TabletEventKind {
    Claim,         // third generation: a new action_start.json; Name = its "type"
    Running,       // action_running.json written; Name = its state
    Resume,        // action_resume.json; Name = its "result"
    Import,        // the data file named by "kokubandata", or a blackboard file taken from the
                   // second generation's import folder; Name = file name, Bytes = content
    MediaScan,     // Name = "p"
    StationClaim,  // second generation: TarvStation_connect
    StationJob,    // second generation job taken; Name = its "action"
    JobComplete,   // second generation job completed
    Upload,        // uploadedFiles.xml taken
    Install,       // a package installed; Name = package name
    ClaimIgnored,  // a whole claim not obeyed; Name = "expired" or "malformed", Bytes = the claim
    ClaimLapsed,   // the claim being served ran out before its result; Name = its "type"
    ResumeIgnored, // a result while no claim was being served; Bytes = the result
};

struct TabletEvent {
    TabletEventKind Kind;
    QString Name{};
    QByteArray Bytes{}; // the file as the app read it
};

class TabletAppSimulator {
public:
    class BackgroundRun;

    explicit TabletAppSimulator(const TabletDescription& description = {});
    ~TabletAppSimulator();
    TabletAppSimulator(const TabletAppSimulator&) = delete;
    TabletAppSimulator& operator=(const TabletAppSimulator&) = delete;

    QString PnpId() const { return FTablet.PnpId(); }
    const std::shared_ptr<TFolderDevice>& Device() const { return FTablet.Device(); }
    TabletGeneration Generation() const { return FDescription.Generation; }

    // Files of the storage by paths relative to it ("tarvisol/connect/x.json").
    QString Path(const QString& relative) const;
    void Put(const QString& relative, const QByteArray& bytes);
    void MakeFolder(const QString& relative);
    void Remove(const QString& relative); // a file, or a folder with its contents
    bool Exists(const QString& relative) const;
    QByteArray Read(const QString& relative) const;
    // The names of a folder's entries as the tablet shows them, sorted.
    QStringList Names(const QString& relativeFolder) const;

    // --- layout ---
    std::vector<TabletAppPackage> Apps() const;
    void SetApps(const std::vector<TabletAppPackage>& apps); // rewrites the version file
    void SetManage1Marker(bool present);
    // Third generation: an entry of koujidata.json and the folders kouji/<id>/pic and pdf.
    void AddKouji(const TabletKouji& kouji);
    void AddPhoto(int64_t koujiId, const QString& photoFolder, const QString& fileName,
                  const QByteArray& jpeg);
    void AddPdf(int64_t koujiId, const QString& fileName, const QByteArray& pdf);
    // Second generation: DCIM/TarvCamera/<kouji folder>/<photo folder>, made; gives its path.
    QString Pad2PhotoFolder(const QString& koujiFolder, const QString& photoFolder);
    // A template folder <id> with template.xml and, when given, its revision file.
    void AddTemplate(int32_t id, const std::optional<QByteArray>& revision = {},
                     const QByteArray& templateXml = {});
    void SetTemplateListRevision(const QByteArray& revision);
    // tmplsInfo.xml with one entry per template id and its visibility.
    void SetTmplsInfo(const std::vector<std::pair<int32_t, bool>>& visibility);
    QString TemplateRoot() const;

    static QString KoujiFolder(int64_t koujiId); // tarvisol/kouji/<id, 8 digits at least>
    static QByteArray RevisionText(int32_t revision);
    static QByteArray RevisionBinary(int32_t revision); // 4 bytes, big-endian
    static QByteArray DeviceInfoJson(const TabletDescription& description,
                                     const std::vector<TabletAppPackage>& apps);
    static QByteArray Pad2VersionXml(const TabletDescription& description,
                                     const std::vector<TabletAppPackage>& apps);

    // --- app behaviour ---
    // The package the app installs when a file of that name is sent to it.
    void OfferPackage(const QString& fileName, const TabletAppPackage& package);
    // The app busy on its own: action_running.json (third generation) or
    // TarvStation_pad (second), until StopWorking.
    void StartWorking(int seconds = 300, const QString& state = QStringLiteral("working"));
    void StopWorking();

    TabletAppBehaviour& Behaviour() { return FBehaviour; }
    // The app's clock for the limits it writes; Now() unless replaced.
    void SetClock(std::function<TDateTime()> clock);

    // One look at the hand-shake folders; gives the number of things done.
    int Step();
    // Steps until a step does nothing (at most maxSteps); gives the steps taken.
    int RunUntilIdle(int maxSteps = 100);
    // Steps every interval on a thread of its own until the result is freed.
    std::unique_ptr<BackgroundRun>
    RunInBackground(std::chrono::milliseconds interval = std::chrono::milliseconds(1));

    std::vector<TabletEvent> Events() const;
    std::vector<TabletEvent> Events(TabletEventKind kind) const;

private:
    // What tells one version of a file from another: a file written again has
    // another inode, time or size.
    struct FileStamp {
        bool Exists = false;
        uint64_t Inode = 0;
        int64_t ModifiedNs = 0;
        int64_t Size = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    // The third-generation job being served.
    struct Pad3Job {
        QString Type{};
        QString LimitDate{};
    };

    void WriteFile(const QString& relative, const QByteArray& bytes);
    // Deletes one of the app's own files, or a request it takes away, unless
    // the app leaves every file alone.
    void Discard(const QString& relative);
    FileStamp Stamp(const QString& relative) const;
    // Whether a file is there in a version the app has not acted on yet; then
    // its stamp and its bytes, read whole.
    bool NewFile(const QString& relative, FileStamp& stamp, QByteArray& bytes);
    void WriteVersionFile();
    void WriteKoujiData();
    QString LimitDate(int seconds) const;
    bool IsAhead(const QString& limitDate) const;
    void Record(TabletEventKind kind, const QString& name, const QByteArray& bytes = {});
    // Counts the steps a request file has lain there; true once the app takes it.
    bool Ready(const QString& relative);
    void Install(const QString& folder, const QString& fileName);

    int StepPad3();
    int StepPad2();
    int TakeClaim(const QByteArray& claim);
    int TakeResume(const QByteArray& bytes);
    void EndJob();
    int WriteRunning();
    int TakeStationJob(const QString& job, const QByteArray& bytes);
    int TakeUpload();
    // Second generation: the blackboard files of the import folder
    // (TabletAppSimulatorPad2Import.cpp).
    int TakePad2Imports();
    // Second generation: the import folder made again on a restart.
    void RestartPad2App();

    mutable std::recursive_mutex FLock;
    testsupport::TestTablet FTablet;
    QString FScratch;
    TabletDescription FDescription;
    TabletAppBehaviour FBehaviour;
    std::vector<TabletAppPackage> FApps;
    std::vector<TabletKouji> FKoujis;
    std::map<QString, TabletAppPackage> FOffered;
    std::function<TDateTime()> FClock;
    std::vector<TabletEvent> FEvents;
    std::map<QString, int> FSeenSteps;
    // The version of each request file the app has already acted on (or
    // ignored), so a file left in place is acted on once.
    std::map<QString, FileStamp> FHandled;

    // Third generation.
    std::optional<Pad3Job> FJob;
    size_t FRunningIndex = 0;
    // Second generation.
    int FJobStepsLeft = 0;
    bool FInstallPending = false;
    bool FHasImportFolder = false; // the app's layout holds the import folder
};

class TabletAppSimulator::BackgroundRun {
public:
    BackgroundRun(TabletAppSimulator& app, std::chrono::milliseconds interval);
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

private:
    struct State;
    std::unique_ptr<State> FState;
};

} // namespace standins
