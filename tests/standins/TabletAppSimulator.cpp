/*
 * Plays the tablet's side of the exchange with the PC on a folder that stands for the device. The
 * constructor lays out the storage of one tablet generation; after that Step looks for request
 * files, and a request that is new, whole and past its reaction delay is taken, recorded as an
 * event and answered with files. The current job, the stamps of handled files, the delay counters
 * and the events are shared state under FLock, which nested calls take again on the same thread,
 * so it has to be a recursive mutex. RunInBackground repeats Step on a thread that must end before
 * the simulator does.
 */
#include "TabletAppSimulator.h"

#include "platform/Json.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

namespace standins {

namespace {

// The tablet's storage folder inside the device folder.
const QString StorageFolder = QStringLiteral("Internal");

// The names the tablet apps use; spelled here on their own, as the apps do.
namespace Pad3 {
// Paths here start at the storage folder. The four action files are bare names that are joined to
// Connect before use, and App is a package name, not a path.
const QString Connect = QStringLiteral("tarvisol/connect");
const QString Start = QStringLiteral("action_start.json");
const QString Running = QStringLiteral("action_running.json");
const QString Resume = QStringLiteral("action_resume.json");
const QString MediaScan = QStringLiteral("action_mediascan.json");
const QString DeviceInfo = QStringLiteral("tarvisol/device/deviceInfo");
const QString KoujiData = QStringLiteral("tarvisol/koujidata.json");
const QString Kouji = QStringLiteral("tarvisol/kouji");
const QString Templates = QStringLiteral("tarvisol/.kokubantmpl");
const QString Manage1 = QStringLiteral("Android/data/pad3_manage1");
const QString App = QStringLiteral("jp.morvi.tarvisolpad3");
} // namespace Pad3

namespace Pad2 {
// The TarvStation names are bare and are joined to Exchange, as Upload is joined to Update; the
// other paths start at the storage folder.
const QString Root = QStringLiteral("TarvisolPad");
const QString VersionFile = QStringLiteral("TarvisolPad/TarvisolPadVer.xml");
const QString ClientInfoFile = QStringLiteral("TarvisolPad/TarvisolPadVer/ClientInfo_20240101000000.xml");
const QString Camera = QStringLiteral("DCIM/TarvCamera");
const QString Templates = QStringLiteral("DCIM/TarvCamera/.kokubanTmpl");
const QString Exchange = QStringLiteral("TarvisolPad/connectExchange");
const QString StationPad = QStringLiteral("TarvStation_pad");
const QString StationClaim = QStringLiteral("TarvStation_connect");
const QString Job = QStringLiteral("TarvStation_connect_padtodo");
const QString JobRunning = QStringLiteral("TarvStation_connect_padtodo_running");
const QString JobComplete = QStringLiteral("TarvStation_connect_padtodo_complete");
const QString Update = QStringLiteral("TarvisolPad/Update");
const QString Upload = QStringLiteral("uploadedFiles.xml");
const QString App = QStringLiteral("jp.morvi.tarvisolpad");
} // namespace Pad2

const QString XmlHeader = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");

// Puts exactly one slash between the parts and cleans nothing up. The results also serve as keys
// of FHandled and FSeenSteps, so one file has to be spelled the same way wherever it is looked up.
QString Join(const QString& folder, const QString& name) {
    return folder + u'/' + name;
}

// Starts with a space so that it can follow an element name or another attribute directly: "id"
// and "7" give ` id="7"`. The escaping keeps quotes, ampersands and angle brackets in a value from
// breaking the XML.
QString Attribute(const QString& name, const QString& value) {
    return u' ' + name + "=\"" + value.toHtmlEscaped() + u'"';
}

// Whether a request file reads whole. The PC's file shows on the tablet before
// all its bytes are there (empty at first), and the app waits for the rest.
bool IsWholeJson(const QByteArray& bytes) {
    // A text that is cut off does not parse and gives null. The callers then leave the file
    // unhandled, so that the next step reads it again.
    return TJSONValue::ParseJSONValue(bytes) != nullptr;
}

// The second generation's claim carries one zero byte after its closing brace.
bool IsWholeStationClaim(const QByteArray& bytes) {
    // At most one trailing zero byte is dropped before the check. StepPad2 makes the same cut
    // again before it parses the claim, so the two have to stay alike.
    return IsWholeJson(bytes.endsWith('\0') ? bytes.chopped(1) : bytes);
}

// An upload list that is empty or cut off is no well-formed document, so TakeUpload leaves it for
// a later step.
bool IsWholeXml(const QByteArray& bytes) {
    QDomDocument document;
    return document.setContent(bytes);
}

// Every entry of a folder, hidden ones too.
constexpr QDir::Filters AllEntries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden;

// A file, or a folder with its contents.
void RemoveEntry(const QString& path) {
    // A path that does not exist ends in QFile::remove, whose failure is ignored. Removing
    // something twice therefore does no harm, which Discard and SetManage1Marker rely on.
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// A time as the hand-shake files hold it: "yyyymmddhhnnss".
bool IsTimeText(const QString& text) {
    // Checks the shape and not the calendar: fourteen nines pass. The fixed length is what lets
    // IsAhead compare two times as plain text.
    return text.size() == 14 && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

// --- construction and files ------------------------------------------------------------------------------

TabletAppSimulator::TabletAppSimulator(const TabletDescription& description)
    : FTablet(description.Model, description.Serial,
              {{StorageFolder, PortableStorageType::FixedRam, description.Capacity}}),
      FDescription(description), FApps(description.Apps), FClock([] { return Now(); }) {
    // The scratch folder lies beside the device folder and not in it, so a file still being
    // written never shows up as an entry of the tablet. Being next to it also keeps both on one
    // file system in the usual case, which the rename in WriteFile needs.
    FScratch = QFileInfo(FTablet.Device()->Folder()).absolutePath() + QStringLiteral("/app-scratch");
    QDir().mkpath(FScratch);
    const bool third = description.Generation == TabletGeneration::Third;
    // A description without apps gets the usual one of its generation. This has to come before
    // WriteVersionFile, which lists what FApps holds.
    if (FApps.empty())
        FApps.push_back(third ? TabletAppPackage{Pad3::App, 600, QStringLiteral("6.0.0")}
                              : TabletAppPackage{Pad2::App, 523, QStringLiteral("5.2.3")});
    // The third generation starts with an empty kouji list on disk, and its marker follows the
    // description. The second generation has neither.
    if (third) {
        MakeFolder(Pad3::Connect);
        MakeFolder(Pad3::Kouji);
        WriteKoujiData();
        SetManage1Marker(description.Manage1Marker);
    } else {
        MakeFolder(Pad2::Root);
        MakeFolder(Pad2::Camera);
    }
    // TemplateRoot picks the folder by generation, so this step and the version file are shared by
    // both layouts.
    MakeFolder(TemplateRoot());
    WriteVersionFile();
}

TabletAppSimulator::~TabletAppSimulator() = default;

// Turns a path inside the tablet's storage into a real one. Each segment is encoded by itself, so
// that the slashes between them stay separators; empty segments are dropped, so doubled or leading
// slashes make no difference.
QString TabletAppSimulator::Path(const QString& relative) const {
    QString path = StorageFolder;
    for (const QString& segment : relative.split(u'/', Qt::SkipEmptyParts))
        path += u'/' + TFolderDevice::EncodeName(segment);
    return FTablet.Path(path);
}

// Writes the bytes to a scratch file and moves it into place, so a reader sees the old contents or
// the new ones but never a part. Missing parent folders are created, and a failure throws. It
// takes no lock itself: callers hold FLock, except the constructor, where no other thread knows
// the object yet.
void TabletAppSimulator::WriteFile(const QString& relative, const QByteArray& bytes) {
    const QString target = Path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // The counter is shared by all simulators in the process, so two of them with the same scratch
    // folder, or on different threads, do not get the same scratch name.
    static std::atomic<int> counter{0};
    const QString aside = FScratch + u'/' + QString::number(++counter);
    QFile file(aside);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error(("cannot write " + aside).toStdString());
    // Closing flushes what QFile still buffers. A rename before this could put a file into place
    // that lacks its last bytes.
    file.close();
    // A rename replaces the old file in one go.
    if (std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(target).constData()) != 0)
        throw std::runtime_error(("cannot write " + target).toStdString());
}

// The locked way in for callers that do not hold FLock yet; code that already holds it can use
// WriteFile directly.
void TabletAppSimulator::Put(const QString& relative, const QByteArray& bytes) {
    std::lock_guard lock(FLock);
    WriteFile(relative, bytes);
}

void TabletAppSimulator::MakeFolder(const QString& relative) {
    std::lock_guard lock(FLock);
    QDir().mkpath(Path(relative));
}

void TabletAppSimulator::Remove(const QString& relative) {
    std::lock_guard lock(FLock);
    RemoveEntry(Path(relative));
}

// Asks the disk at the moment of the call and takes no lock, so the answer can be out of date as
// soon as the PC or a background step changes the folder.
bool TabletAppSimulator::Exists(const QString& relative) const {
    return QFileInfo::exists(Path(relative));
}

QByteArray TabletAppSimulator::Read(const QString& relative) const {
    return testsupport::ReadFileBytes(Path(relative));
}

// Names are decoded first and sorted afterwards, because the order of the encoded names on disk
// need not match that of the real ones. Hidden entries are included, and a missing folder gives an
// empty list.
QStringList TabletAppSimulator::Names(const QString& relativeFolder) const {
    QStringList names;
    const QDir folder(Path(relativeFolder));
    for (const QString& entry : folder.entryList(AllEntries))
        names << TFolderDevice::DecodeName(entry);
    names.sort();
    return names;
}

// --- layout ----------------------------------------------------------------------------------------------

std::vector<TabletAppPackage> TabletAppSimulator::Apps() const {
    std::lock_guard lock(FLock);
    return FApps;
}

// Replaces the whole list and rewrites the version file under the same lock, so a step cannot run
// between the two and work with a list that the disk does not show.
void TabletAppSimulator::SetApps(const std::vector<TabletAppPackage>& apps) {
    std::lock_guard lock(FLock);
    FApps = apps;
    WriteVersionFile();
}

// The marker is an empty file: its presence is the whole message. Remove locks FLock a second time
// here.
void TabletAppSimulator::SetManage1Marker(bool present) {
    std::lock_guard lock(FLock);
    if (present)
        WriteFile(Pad3::Manage1, {});
    else
        Remove(Pad3::Manage1);
}

// Pads the id with zeros to eight digits: 42 gives "tarvisol/kouji/00000042". A longer id is kept
// whole, since rightJustified does not cut unless told to.
QString TabletAppSimulator::KoujiFolder(int64_t koujiId) {
    return Join(Pad3::Kouji, QString::number(koujiId).rightJustified(8, u'0'));
}

// Adds the entry to the list in memory, rewrites the whole kouji file from it and creates the
// photo and PDF folders. Ids are not compared, so adding one id twice lists it twice over the same
// folders.
void TabletAppSimulator::AddKouji(const TabletKouji& kouji) {
    std::lock_guard lock(FLock);
    FKoujis.push_back(kouji);
    WriteKoujiData();
    MakeFolder(Join(KoujiFolder(kouji.Id), QStringLiteral("pic")));
    MakeFolder(Join(KoujiFolder(kouji.Id), QStringLiteral("pdf")));
}

// Neither the kouji nor the photo folder has to exist: Put creates the path. The kouji list is not
// touched, so a photo can also be placed under an id that the list does not hold.
void TabletAppSimulator::AddPhoto(int64_t koujiId, const QString& photoFolder, const QString& fileName,
                                  const QByteArray& jpeg) {
    Put(KoujiFolder(koujiId) + QStringLiteral("/pic/") + photoFolder + u'/' + fileName, jpeg);
}

void TabletAppSimulator::AddPdf(int64_t koujiId, const QString& fileName, const QByteArray& pdf) {
    Put(KoujiFolder(koujiId) + QStringLiteral("/pdf/") + fileName, pdf);
}

// Returns the path relative to the storage folder, not the real one, so it can be handed on to
// Put, Read or Names.
QString TabletAppSimulator::Pad2PhotoFolder(const QString& koujiFolder, const QString& photoFolder) {
    const QString folder = Pad2::Camera + u'/' + koujiFolder + u'/' + photoFolder;
    MakeFolder(folder);
    return folder;
}

QString TabletAppSimulator::TemplateRoot() const {
    return FDescription.Generation == TabletGeneration::Third ? Pad3::Templates : Pad2::Templates;
}

// An empty templateXml is replaced by a minimal document: id 7 gives an element Template with
// id="7". Without a revision no revision file is written, and one left by an earlier call with the
// same id stays.
void TabletAppSimulator::AddTemplate(int32_t id, const std::optional<QByteArray>& revision,
                                     const QByteArray& templateXml) {
    std::lock_guard lock(FLock);
    const QString folder = Join(TemplateRoot(), QString::number(id));
    const QByteArray xml =
        templateXml.isEmpty()
            ? (XmlHeader + "<Template" + Attribute("id", QString::number(id)) + "/>").toUtf8()
            : templateXml;
    WriteFile(Join(folder, QStringLiteral("template.xml")), xml);
    if (revision)
        WriteFile(Join(folder, QStringLiteral("revision")), *revision);
}

void TabletAppSimulator::SetTemplateListRevision(const QByteArray& revision) {
    Put(Join(TemplateRoot(), QStringLiteral("revision")), revision);
}

// Writes the list anew in the order given, so templates left out of this call are no longer
// mentioned in it.
void TabletAppSimulator::SetTmplsInfo(const std::vector<std::pair<int32_t, bool>>& visibility) {
    QString xml = XmlHeader + "<tmplsInfo>";
    for (const auto& [id, visible] : visibility)
        xml += "<tmpl" + Attribute("id", QString::number(id)) +
               Attribute("visible", visible ? QStringLiteral("true") : QStringLiteral("false")) + "/>";
    xml += "</tmplsInfo>";
    Put(Join(TemplateRoot(), QStringLiteral("tmplsInfo.xml")), xml.toUtf8());
}

QByteArray TabletAppSimulator::RevisionText(int32_t revision) {
    return QByteArray::number(revision);
}

// Four bytes, highest first, whatever the byte order of the host: 258 becomes 00 00 01 02, where
// RevisionText gives the digits "258".
QByteArray TabletAppSimulator::RevisionBinary(int32_t revision) {
    QByteArray bytes(4, '\0');
    qToBigEndian<int32_t>(revision, bytes.data());
    return bytes;
}

// Builds the text from its arguments alone and leaves the disk to WriteVersionFile. Each child
// object is moved into its parent, which owns it from then on; the order of the apps is kept.
QByteArray TabletAppSimulator::DeviceInfoJson(const TabletDescription& description,
                                              const std::vector<TabletAppPackage>& apps) {
    auto device = std::make_unique<TJSONObject>();
    device->AddPair("model", description.Model);
    device->AddPair("serial", description.Serial);
    device->AddPair("build_id", description.BuildId);
    device->AddPair("sdk_version", description.SdkVersion);
    auto applications = std::make_unique<TJSONArray>();
    for (const TabletAppPackage& app : apps) {
        auto entry = std::make_unique<TJSONObject>();
        entry->AddPair("packageName", app.PackageName);
        entry->AddPair("versionName", app.VersionName);
        entry->AddPair("versionCode", app.VersionCode);
        applications->Add(std::move(entry));
    }
    TJSONObject json;
    json.AddPair("device", std::move(device));
    json.AddPair("applications", std::move(applications));
    return json.ToJSON().toUtf8();
}

QByteArray TabletAppSimulator::Pad2VersionXml(const TabletDescription& description,
                                              const std::vector<TabletAppPackage>& apps) {
    QString appElements;
    for (const TabletAppPackage& app : apps)
        appElements += "<app" + Attribute("packageName", app.PackageName) +
                       Attribute("versionCode", QString::number(app.VersionCode)) +
                       Attribute("versionName", app.VersionName) + "/>";
    // The same DeviceInfo element serves both forms and only its place differs: inside
    // Applications in the old root file, beside Applications under ClientInfo otherwise.
    const QString deviceInfo = "<DeviceInfo><info" + Attribute("padserial", description.Serial) +
                               Attribute("build_id", description.BuildId) + "/></DeviceInfo>";
    const QString body =
        description.VersionForm == Pad2VersionForm::OldRootFile
            ? "<Applications>" + appElements + deviceInfo + "</Applications>"
            : "<ClientInfo><Applications>" + appElements + "</Applications>" + deviceInfo + "</ClientInfo>";
    return (XmlHeader + body).toUtf8();
}

// Has to run after any change to FApps, since the PC learns of installed apps from this file. The
// constructor, SetApps and Install do so.
void TabletAppSimulator::WriteVersionFile() {
    if (FDescription.Generation == TabletGeneration::Third) {
        WriteFile(Pad3::DeviceInfo, DeviceInfoJson(FDescription, FApps));
        return;
    }
    const QString file = FDescription.VersionForm == Pad2VersionForm::ClientInfoFolder ? Pad2::ClientInfoFile
                                                                                       : Pad2::VersionFile;
    WriteFile(file, Pad2VersionXml(FDescription, FApps));
}

// Writes the full list each time instead of patching the file. With no kouji the array is empty
// but the file is still there.
void TabletAppSimulator::WriteKoujiData() {
    auto list = std::make_unique<TJSONArray>();
    for (const TabletKouji& kouji : FKoujis) {
        auto entry = std::make_unique<TJSONObject>();
        entry->AddPair("id", kouji.Id);
        entry->AddPair("name", kouji.Name);
        entry->AddPair("companyName", kouji.CompanyName);
        entry->AddPair("calsReferenceNumber", kouji.CalsReferenceNumber);
        entry->AddPair("createdAt", kouji.CreatedAt);
        entry->AddPair("updatedAt", kouji.UpdatedAt);
        entry->AddPair("isDate", kouji.IsDate);
        entry->AddPair("isCompany", kouji.IsCompany);
        list->Add(std::move(entry));
    }
    TJSONObject json;
    json.AddPair("kouji", std::move(list));
    WriteFile(Pad3::KoujiData, json.ToJSON().toUtf8());
}

// --- behaviour -------------------------------------------------------------------------------------------

void TabletAppSimulator::OfferPackage(const QString& fileName, const TabletAppPackage& package) {
    std::lock_guard lock(FLock);
    FOffered[fileName] = package;
}

// The clock drives both the limits written to the tablet and the check of the PC's limits. Moving
// it past a job's limit makes the next step of a third-generation tablet record the job as lapsed.
void TabletAppSimulator::SetClock(std::function<TDateTime()> clock) {
    std::lock_guard lock(FLock);
    FClock = std::move(clock);
}

// TDateTime counts in days, so seconds are divided by 86400: 43200 seconds add 0.5, half a day.
// LimitDate(0) is the present time in the same form.
QString TabletAppSimulator::LimitDate(int seconds) const {
    return FormatDateTime(u"yyyymmddhhnnss", FClock() + seconds / 86400.0);
}

// Shows the tablet as busy without starting a job: FJob stays as it is. The second generation
// signals this with an empty file and ignores seconds and state; the third writes both into its
// running file.
void TabletAppSimulator::StartWorking(int seconds, const QString& state) {
    std::lock_guard lock(FLock);
    if (FDescription.Generation == TabletGeneration::Second) {
        WriteFile(Join(Pad2::Exchange, Pad2::StationPad), {});
        return;
    }
    TJSONObject json;
    json.AddPair("limitDate", LimitDate(seconds));
    json.AddPair("state", state);
    WriteFile(Join(Pad3::Connect, Pad3::Running), json.ToJSON().toUtf8());
}

void TabletAppSimulator::StopWorking() {
    std::lock_guard lock(FLock);
    Remove(FDescription.Generation == TabletGeneration::Second ? Join(Pad2::Exchange, Pad2::StationPad)
                                                               : Join(Pad3::Connect, Pad3::Running));
}

// Appends without locking, so the caller must hold FLock. The order of the calls is the order in
// which Events returns them.
void TabletAppSimulator::Record(TabletEventKind kind, const QString& name, const QByteArray& bytes) {
    FEvents.push_back({kind, name, bytes});
}

// Returns a copy made under the lock, so a background step can go on adding events while the
// caller reads.
std::vector<TabletEvent> TabletAppSimulator::Events() const {
    std::lock_guard lock(FLock);
    return FEvents;
}

std::vector<TabletEvent> TabletAppSimulator::Events(TabletEventKind kind) const {
    std::lock_guard lock(FLock);
    std::vector<TabletEvent> events;
    std::copy_if(FEvents.begin(), FEvents.end(), std::back_inserter(events),
                 [kind](const TabletEvent& event) { return event.Kind == kind; });
    return events;
}

// Counts the calls for one file and agrees once the count exceeds ReactionSteps: with 2, the first
// two calls say no and the third says yes. It must therefore be asked at most once per file and
// step. The taker erases the counter, or the next request under that name would be taken without
// delay.
bool TabletAppSimulator::Ready(const QString& relative) {
    return ++FSeenSteps[relative] > FBehaviour.ReactionSteps;
}

// When files are to be left alone, the request stays on disk, and the stamp in FHandled is what
// keeps it from being taken again.
void TabletAppSimulator::Discard(const QString& relative) {
    if (!FBehaviour.LeavesFilesAlone)
        Remove(relative);
}

// Identifies one writing of a file by inode, time of change in nanoseconds and size. A file
// replaced by a rename differs by its inode even if the text is the same. A missing path or a
// folder gives the default stamp.
TabletAppSimulator::FileStamp TabletAppSimulator::Stamp(const QString& relative) const {
    struct stat info {};
    if (::stat(QFile::encodeName(Path(relative)).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return {true, uint64_t(info.st_ino), int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            int64_t(info.st_size)};
}

// True when the file differs from the one last handled and was read in one piece. It does not mark
// the file as handled: the caller stores the stamp in FHandled once it has accepted the contents,
// so a half-written request comes up again.
bool TabletAppSimulator::NewFile(const QString& relative, FileStamp& stamp, QByteArray& bytes) {
    stamp = Stamp(relative);
    if (!stamp.Exists || FHandled[relative] == stamp)
        return false;
    bytes = Read(relative);
    // A file that changed while it was read is looked at again next step.
    return Stamp(relative) == stamp && bytes.size() == stamp.Size;
}

// Both texts have fourteen digits from year to second, so text order is time order:
// "20240101120000" is ahead of "20240101115959". An equal time is not ahead, so a limit has run
// out in its own second.
bool TabletAppSimulator::IsAhead(const QString& limitDate) const {
    return limitDate.compare(LimitDate(0)) > 0;
}

// Does nothing unless the file name was offered and the file has really arrived in the folder. An
// app with the same package name is replaced, whatever its version, so a lower version installs
// too; otherwise the package is added.
void TabletAppSimulator::Install(const QString& folder, const QString& fileName) {
    const auto offered = FOffered.find(fileName);
    if (offered == FOffered.end() || !Exists(Join(folder, fileName)))
        return;
    const TabletAppPackage& package = offered->second;
    const auto installed = std::find_if(FApps.begin(), FApps.end(), [&](const TabletAppPackage& app) {
        return app.PackageName == package.PackageName;
    });
    if (installed != FApps.end())
        *installed = package;
    else
        FApps.push_back(package);
    WriteVersionFile();
    Record(TabletEventKind::Install, package.PackageName);
}

// One turn of the app, done wholly under FLock. The result counts what was done or is still
// waiting for its delay, and 0 means idle.
int TabletAppSimulator::Step() {
    std::lock_guard lock(FLock);
    // A request that went away starts afresh when it comes back.
    for (auto seen = FSeenSteps.begin(); seen != FSeenSteps.end();)
        seen = Exists(seen->first) ? std::next(seen) : FSeenSteps.erase(seen);
    for (auto handled = FHandled.begin(); handled != FHandled.end();)
        handled = Exists(handled->first) ? std::next(handled) : FHandled.erase(handled);
    if (!FBehaviour.Running)
        return 0;
    return FDescription.Generation == TabletGeneration::Third ? StepPad3() : StepPad2();
}

// Counts the turns that did something; the idle turn that ends the loop is not counted. With
// ReactionSteps 2, a valid import claim waits twice and is taken in the third turn, so the result
// is 3. The lock is released between turns, and maxSteps ends a job that never finishes.
int TabletAppSimulator::RunUntilIdle(int maxSteps) {
    int steps = 0;
    while (steps < maxSteps && Step() > 0)
        ++steps;
    return steps;
}

// Works in a fixed order: lapse of the old job, new claim, result, next running state, media scan.
// A claim and its result found in one step thus meet in the right order.
int TabletAppSimulator::StepPad3() {
    const QString& connect = Pad3::Connect;
    if (!Exists(connect))
        return 0;
    int done = 0;
    const QString start = Join(connect, Pad3::Start);
    const QString resume = Join(connect, Pad3::Resume);
    const QString scan = Join(connect, Pad3::MediaScan);

    // The limit is checked before new files are read, so a result that comes too late finds no job
    // and is recorded as ignored.
    if (FJob && !IsAhead(FJob->LimitDate)) {
        Record(TabletEventKind::ClaimLapsed, FJob->Type);
        EndJob();
        ++done;
    }

    // A new claim comes first: the PC writes it before anything else of its job.
    bool newClaim = false;
    bool claimWaiting = false;
    FileStamp stamp;
    if (QByteArray claim; NewFile(start, stamp, claim)) {
        // A claim that is only partly there leaves newClaim false and does not start the delay;
        // the count begins with the first whole reading.
        newClaim = IsWholeJson(claim);
        if (newClaim) {
            claimWaiting = !Ready(start);
            if (claimWaiting) {
                ++done;
            } else {
                // The stamp is stored before the claim is judged, so an expired or malformed claim
                // is recorded once and not again at each step.
                FHandled[start] = stamp;
                FSeenSteps.erase(start);
                done += TakeClaim(claim);
            }
        }
    }
    // While a new claim waits, its job's result waits too.
    bool resumeArrived = false;
    if (QByteArray result; !claimWaiting && NewFile(resume, stamp, result)) {
        if (IsWholeJson(result)) {
            // Without a job the result is noted at once, with no delay. It adds nothing to done,
            // so a step that does just this returns 0.
            if (!FJob) {
                FHandled[resume] = stamp;
                Record(TabletEventKind::ResumeIgnored, QString(), result);
            } else if (Ready(resume)) {
                FHandled[resume] = stamp;
                FSeenSteps.erase(resume);
                done += TakeResume(result);
            } else {
                ++done;
            }
            resumeArrived = true;
        }
    }
    // Moves on by one state per step, and not in a step where a claim or result came up, so the
    // first state stays readable until the next step. With three states the index goes 0, 1, 2 and
    // then rests on the last. A missing running file also stops the progress.
    if (!newClaim && !resumeArrived && FJob && (FJob->Type == u"backup" || FJob->Type == u"restore") &&
        Exists(Join(connect, Pad3::Running)) && FRunningIndex + 1 < FBehaviour.RunningStates.size()) {
        // A station job: the app goes on through its states.
        ++FRunningIndex;
        done += WriteRunning();
    }

    // Media scans need no job and are handled beside one. The member "p" becomes the name of the
    // event.
    if (QByteArray request; FBehaviour.AnswersMediaScan && NewFile(scan, stamp, request)) {
        if (IsWholeJson(request)) {
            if (Ready(scan)) {
                FHandled[scan] = stamp;
                FSeenSteps.erase(scan);
                const auto json = ParseJSONObject(request);
                Record(TabletEventKind::MediaScan, JsonStringMember(json.get(), "p"), request);
                Discard(scan);
            }
            ++done;
        }
    }
    return done;
}

// An ignored claim returns before EndJob, so a bad or expired one leaves the current job alone.
// Only the four listed types are accepted. The result is 1 in both cases, because the claim was
// dealt with.
int TabletAppSimulator::TakeClaim(const QByteArray& claim) {
    const auto json = ParseJSONObject(claim);
    const QString limit = JsonStringMember(json.get(), "limitDate");
    const QString type = JsonStringMember(json.get(), "type");
    const bool wellFormed = IsTimeText(limit) && (type == u"import" || type == u"backup" ||
                                                  type == u"restore" || type == u"update");
    if (!wellFormed || !IsAhead(limit)) {
        Record(TabletEventKind::ClaimIgnored,
               wellFormed ? QStringLiteral("expired") : QStringLiteral("malformed"), claim);
        return 1;
    }
    // A new claim ends whatever the app was doing for an earlier one.
    EndJob();
    FJob = Pad3Job{type, limit};
    Record(TabletEventKind::Claim, type, claim);
    if (type == u"backup" || type == u"restore") {
        FRunningIndex = 0;
        WriteRunning();
    } else if (type == u"update") {
        // Missing "data" or "apks" means nothing to install. The packages are looked for in the
        // connect folder under the names given in the claim.
        const TJSONObject* data = json->GetObject("data");
        const TJSONArray* apks = data ? data->GetArray("apks") : nullptr;
        for (int i = 0; apks && i < apks->Count(); ++i)
            Install(Pad3::Connect,
                    JsonStringMember(dynamic_cast<const TJSONObject*>(apks->Items(i)), "filename"));
    }
    return 1;
}

// Each writing sets a fresh limit, RunningSeconds from the present. The claim and each later state
// come through here, so the file and the Running events stay in step.
int TabletAppSimulator::WriteRunning() {
    const auto& states = FBehaviour.RunningStates;
    // The empty list is tested first because size() - 1 would wrap round to a huge number; the
    // state is then "working". The minimum guards the index if the list of states has become
    // shorter during a job.
    const QString state =
        states.empty() ? QStringLiteral("working") : states[std::min(FRunningIndex, states.size() - 1)];
    TJSONObject json;
    json.AddPair("limitDate", LimitDate(FBehaviour.RunningSeconds));
    json.AddPair("state", state);
    WriteFile(Join(Pad3::Connect, Pad3::Running), json.ToJSON().toUtf8());
    Record(TabletEventKind::Running, state);
    return 1;
}

// Needs a current job, since it reads FJob's type; StepPad3 checks that before the call. Any
// result ends the job, failures included.
int TabletAppSimulator::TakeResume(const QByteArray& bytes) {
    const auto json = ParseJSONObject(bytes);
    const TJSONObject* data = json ? json->GetObject("data") : nullptr;
    const QString result = JsonStringMember(data, "result");
    Record(TabletEventKind::Resume, result, bytes);
    const QString dataFile = JsonStringMember(data, "kokubandata");
    const QString dataPath = Join(Pad3::Connect, dataFile);
    // An import is recorded when the job is of that type, succeeded and named a file that is
    // there. The event keeps the file's bytes, so it stays usable after the PC clears the folder.
    if (FJob->Type == u"import" && result == u"success" && !dataFile.isEmpty() && Exists(dataPath))
        Record(TabletEventKind::Import, dataFile, Read(dataPath));
    EndJob();
    // Once the result is read the app takes in the PC's claim and result, so
    // the tablet is free for the next job; a claim the PC wrote anew stays.
    for (const QString& name : {Pad3::Start, Pad3::Resume}) {
        const QString file = Join(Pad3::Connect, name);
        if (const auto handled = FHandled.find(file);
            handled != FHandled.end() && handled->second == Stamp(file))
            Discard(file);
    }
    return 1;
}

// Removes the running file just for backup and restore, the types that write it here; one set by
// StartWorking survives an import or update. The type is read before the reset, and without a job
// the call does nothing.
void TabletAppSimulator::EndJob() {
    if (!FJob)
        return;
    // The app's own running file goes with the job.
    if (FJob->Type == u"backup" || FJob->Type == u"restore")
        Discard(Join(Pad3::Connect, Pad3::Running));
    FJob.reset();
}

// The claim, the station job, the upload and the imports are looked at in the same step and do not
// wait for one another. A claim is recorded without delay and is not required before a job.
int TabletAppSimulator::StepPad2() {
    int done = 0;
    const QString claim = Join(Pad2::Exchange, Pad2::StationClaim);
    FileStamp stamp;
    if (QByteArray bytes; NewFile(claim, stamp, bytes)) {
        if (IsWholeStationClaim(bytes)) {
            FHandled[claim] = stamp;
            const auto json = ParseJSONObject(bytes.endsWith('\0') ? bytes.chopped(1) : bytes);
            const QString date = JsonStringMember(json.get(), "date");
            if (IsTimeText(date) && IsAhead(date))
                Record(TabletEventKind::StationClaim, QString(), bytes);
            else
                Record(TabletEventKind::ClaimIgnored,
                       IsTimeText(date) ? QStringLiteral("expired") : QStringLiteral("malformed"), bytes);
            ++done;
        }
    }

    const QString job = Join(Pad2::Exchange, Pad2::Job);
    // While a job runs, a new job file is not looked at and waits its turn. If jobs are not to
    // complete, the counter stands still but the step still counts as work, so RunUntilIdle goes
    // on to maxSteps.
    if (FJobStepsLeft > 0) {
        if (FBehaviour.CompletesJobs && --FJobStepsLeft == 0) {
            Discard(Join(Pad2::Exchange, Pad2::JobRunning));
            WriteFile(Join(Pad2::Exchange, Pad2::JobComplete), "{}");
            Record(TabletEventKind::JobComplete, QString());
        }
        ++done;
    } else if (QByteArray bytes; NewFile(job, stamp, bytes)) {
        if (IsWholeJson(bytes)) {
            if (Ready(job)) {
                FHandled[job] = stamp;
                done += TakeStationJob(job, bytes);
            } else {
                ++done;
            }
        }
    }
    return done + TakeUpload() + TakePad2Imports();
}

// Called with the job already marked as handled. It replaces the request by a running file and
// starts the countdown that StepPad2 finishes.
int TabletAppSimulator::TakeStationJob(const QString& job, const QByteArray& bytes) {
    FSeenSteps.erase(job);
    const auto json = ParseJSONObject(bytes);
    const QString action = JsonStringMember(json.get(), "action");
    Record(TabletEventKind::StationJob, action, bytes);
    // After a restore the app starts again over the restored camera folder.
    if (action == u"restart_removeLastKokubanInfo")
        RestartPad2App();
    Discard(job);
    // With a timeout of 30 the running file holds {"timeout":30}; without one it is an empty
    // object, which is still whole JSON.
    const QString running = FBehaviour.JobTimeout
                                ? QStringLiteral("{\"timeout\":%1}").arg(*FBehaviour.JobTimeout)
                                : QStringLiteral("{}");
    WriteFile(Join(Pad2::Exchange, Pad2::JobRunning), running.toUtf8());
    // At least one step lies between taking and completing, so the running file can be seen even
    // with JobSteps 0. With 2, a job taken in step 5 completes in step 7.
    FJobStepsLeft = std::max(FBehaviour.JobSteps, 1);
    return 1;
}

int TabletAppSimulator::TakeUpload() {
    // Installing follows one step after the list was taken. The flag is cleared first, so one
    // upload leads to one round. All names in the folder are tried, not those in the list, and
    // Install passes over the ones that were not offered.
    if (FInstallPending) {
        FInstallPending = false;
        for (const QString& name : Names(Pad2::Update))
            Install(Pad2::Update, name);
        return 1;
    }
    const QString upload = Join(Pad2::Update, Pad2::Upload);
    FileStamp stamp;
    QByteArray bytes;
    // The tests run from left to right: without TakesUploads the file is not even read, and
    // IsWholeXml needs the bytes that NewFile has filled in.
    if (!FBehaviour.TakesUploads || !NewFile(upload, stamp, bytes) || !IsWholeXml(bytes))
        return 0;
    if (!Ready(upload))
        return 1;
    FHandled[upload] = stamp;
    FSeenSteps.erase(upload);
    Record(TabletEventKind::Upload, QString(), bytes);
    Discard(upload);
    FInstallPending = true;
    return 1;
}

// --- background ------------------------------------------------------------------------------------------

struct TabletAppSimulator::BackgroundRun::State {
    // Guards Stop alone. The simulator's own state is under FLock, and the two locks are not held
    // together.
    std::mutex Lock;
    std::condition_variable Wake;
    bool Stop = false;
    std::thread Thread;
};

TabletAppSimulator::BackgroundRun::BackgroundRun(TabletAppSimulator& app, std::chrono::milliseconds interval)
    : FState(std::make_unique<State>()) {
    // The thread gets a plain pointer to the state, which lives on the heap until the destructor
    // has joined. The simulator is held by reference and has to outlive the run.
    State* state = FState.get();
    state->Thread = std::thread([state, &app, interval] {
        std::unique_lock lock(state->Lock);
        while (!state->Stop) {
            // The lock is released during the step, so the destructor can set Stop without waiting
            // for the step to end.
            lock.unlock();
            // An exception leaving a thread's function would end the whole process, so errors such
            // as a failed write are dropped here.
            try {
                app.Step();
            } catch (const std::exception&) {
                // A file the PC holds half-way; the next step looks again.
            }
            lock.lock();
            // Waits for the interval, but wakes at once when Stop is set. The condition is also
            // tested before waiting, so a stop during the step is not slept through.
            state->Wake.wait_for(lock, interval, [state] { return state->Stop; });
        }
    });
}

TabletAppSimulator::BackgroundRun::~BackgroundRun() {
    {
        // The inner block releases the lock before the join; holding it would block the thread at
        // its next lock and the join would never return. A step in progress is finished first.
        std::lock_guard lock(FState->Lock);
        FState->Stop = true;
    }
    FState->Wake.notify_all();
    FState->Thread.join();
}

// The run lasts as long as the returned object. A caller that drops the result stops the thread
// again at once.
std::unique_ptr<TabletAppSimulator::BackgroundRun>
TabletAppSimulator::RunInBackground(std::chrono::milliseconds interval) {
    return std::make_unique<BackgroundRun>(*this, interval);
}

} // namespace standins
