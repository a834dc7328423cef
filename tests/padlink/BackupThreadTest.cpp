// Backups of the tablet-app stand-in to the local-folder station: the folder
// layout and the manifest byte for byte, the blackboard records, what is left
// out, hostile names and serials, and every way a backup fails.

#include "padlink/UnitBackupThread.h"

#include "kokuban/UnitKokubanDataItem.h"
#include "padlink/UnitTarvStationUtils.h"
#include "platform/FolderDevice.h"
#include "platform/StationFileSystem.h"
#include "platform/Stream.h"
#include "standins/TabletAppSimulator.h"

#include "StationBackupSupport.h"
#include "StationNameCases.h"
#include "StationTestSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using stationtest::BackupRequest;
using stationtest::BackupResult;
using stationtest::FolderStation;
using stationtest::Md5Hex;
using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletEventKind;
using standins::TabletGeneration;
using TErr = TBackupThread::TBackupErrorType;
using TState = TBackupThread::TBackupState;
using TType = TBackupThread::TCallbackType;

const QDateTime Noon(QDate(2024, 1, 31), QTime(12, 0, 0));

TabletDescription Pad2() {
    TabletDescription d;
    d.Generation = TabletGeneration::Second;
    d.Model = QStringLiteral("TAB-A03-BR3");
    return d;
}

// Writes a file under its on-disk name in a folder of the tablet, for names
// that the tablet holds but a path cannot say ("a/b").
void PutRaw(TabletAppSimulator& app, const QString& folder, const QString& tabletName, const QByteArray& bytes) {
    testsupport::WriteFileBytes(app.Path(folder) + "/" + TFolderDevice::EncodeName(tabletName), bytes);
}

// A station that notes the largest file written on it, and lets a test step
// in as files are written and read: a hook may raise to fail the operation.
class WatchedStation : public TStationFileSystem {
public:
    // The path, the position in the file and the size of the operation.
    using THook = std::function<void(const QString&, int64_t, int64_t)>;

    explicit WatchedStation(TStationFileSystem& AInner) : FInner(AInner) {}
    int64_t Largest() const { return FLargest; }
    THook BeforeWrite;
    THook BeforeRead;
    // A file opened for reading (position and size 0).
    THook OnOpenRead;

    bool Connect(const QString& r, const QString& u, const QString& p) override { return FInner.Connect(r, u, p); }
    bool Disconnect(const QString& r) override { return FInner.Disconnect(r); }
    // Folders made, and paths looked up or listed.
    std::atomic<int> MadeFolders = 0;
    std::atomic<int> LookUps = 0;

    std::optional<TStationEntry> Stat(const QString& p) override {
        ++LookUps;
        return FInner.Stat(p);
    }
    std::vector<TStationEntry> ListDirectory(const QString& p) override {
        ++LookUps;
        return FInner.ListDirectory(p);
    }
    void CreateDirectory(const QString& p) override {
        ++MadeFolders;
        FInner.CreateDirectory(p);
    }
    void RemoveDirectory(const QString& p) override { FInner.RemoveDirectory(p); }
    void DeleteFile(const QString& p) override { FInner.DeleteFile(p); }
    void Rename(const QString& f, const QString& t) override { FInner.Rename(f, t); }
    std::optional<TStationSpace> DiskSpace(const QString& p) override { return FInner.DiskSpace(p); }
    std::unique_ptr<TStream> OpenFile(const QString& p, TStationOpenMode m) override {
        if (m == TStationOpenMode::Read && OnOpenRead)
            OnOpenRead(p, 0, 0);
        return std::make_unique<TWatched>(*this, p, FInner.OpenFile(p, m));
    }

private:
    class TWatched : public TStream {
    public:
        TWatched(WatchedStation& AStation, QString APath, std::unique_ptr<TStream> AInner)
            : FStation(AStation), FPath(std::move(APath)), FFile(std::move(AInner)) {}
        int64_t Read(void* b, int64_t n) override {
            if (FStation.BeforeRead)
                FStation.BeforeRead(FPath, FFile->Position(), n);
            return FFile->Read(b, n);
        }
        int64_t Write(const void* b, int64_t n) override {
            if (FStation.BeforeWrite)
                FStation.BeforeWrite(FPath, FFile->Position(), n);
            const int64_t done = FFile->Write(b, n);
            const int64_t size = FFile->GetSize();
            if (size > FStation.FLargest)
                FStation.FLargest = size;
            return done;
        }
        int64_t Seek(int64_t o, TSeekOrigin w) override { return FFile->Seek(o, w); }
        void SetSize(int64_t n) override { FFile->SetSize(n); }
        int64_t GetSize() override { return FFile->GetSize(); }

    private:
        WatchedStation& FStation;
        QString FPath;
        std::unique_ptr<TStream> FFile;
    };

    TStationFileSystem& FInner;
    std::atomic<int64_t> FLargest = 0;
};

class BackupThreadTest : public ::testing::Test {
protected:
    BackupRequest Request() const {
        BackupRequest r;
        r.Station = FolderStation::StationName();
        return r;
    }
    QString Backup(const QString& generation, const QString& name = "20240131120000_TEST0001") const {
        return FStation.Local(generation + "/" + name);
    }
    // A third-generation tablet with only the files a test puts there.
    static void ClearPad3(TabletAppSimulator& app) {
        app.Remove("tarvisol/device");
        app.Remove("tarvisol/koujidata.json");
        app.Remove("tarvisol/kouji");
    }

    FolderStation FStation;
    stationtest::FixedClock FClock{Noon};
};

TEST(BackupPathTest, NamesTheShareHoldsStayAndTheOthersComeBack) {
    const std::vector<std::pair<QString, QString>> names = {
        {"a.jpg", "a.jpg"},
        {QString::fromUtf16(u"写真 1\u007F\u0085.jpg"), QString::fromUtf16(u"写真 1\u007F\u0085.jpg")},
        {"a\tb.jpg", "a%%__Tab__%%b.jpg"},
        {"a\r\nb", "a%%__CR__%%%%__LF__%%b"},
        {"../../evil.jpg", "..%%__2F__%%..%%__2F__%%evil.jpg"},
        {"a\\b", "a%%__5C__%%b"},
        {"..", "%%__2E__%%%%__2E__%%"},
        {".", "%%__2E__%%"},
        {"...", "..."},
        {"x\x01y", "x%%__01__%%y"},
        {"a:*?\"<>|", "a%%__3A__%%%%__2A__%%%%__3F__%%%%__22__%%%%__3C__%%%%__3E__%%%%__7C__%%"},
        {QString::fromUtf16(u"a\xD800" u"b"), "a%%__D800__%%b"},
        {QString::fromUtf16(u"\U0001F4F7.jpg"), QString::fromUtf16(u"\U0001F4F7.jpg")},
        {"100%.jpg", "100%.jpg"},
        {"%%__Tab__%%", "%%__25__%%%__Tab__%%"},
        {"%%__CR__\\", "%%__25__%%%__CR__%%__5C__%%"},
        {"%%%__41__%%", "%%%__25__%%%__41__%%"},
    };
    for (const auto& [tablet, station] : names) {
        SCOPED_TRACE(tablet.toStdString());
        EXPECT_EQ(EncodeBackupName(tablet), station);
        EXPECT_EQ(DecodeBackupName(station), tablet);
        EXPECT_TRUE(TStationPath::IsPlainName(station));
    }
    // Letters written as markers on request; other texts between "%%__" and
    // "__%%" are not markers.
    EXPECT_EQ(EncodeBackupName("img.jpg", {0, 4}), "%%__69__%%mg.%%__6A__%%pg");
    for (const QString& text : {"%%__X__%%", "%%__69__", "%%__6a__%%", "%%__0069__%%", "%%__69__%"})
        EXPECT_EQ(DecodeBackupName(text), text);
    EXPECT_EQ(EncodeBackupName(""), "_");
    EXPECT_EQ(EncodeBackupPath("tarvisol\\a\tb.jpg"), "tarvisol\\a%%__Tab__%%b.jpg");
    EXPECT_EQ(TBackupThread::BackupFolderName(EncodeDateTime(2024, 1, 31, 9, 30), "../..\\x:y"),
              "20240131093000_.._.._x_y");
}

TEST(BackupManifestTest, ExactFormAndHash) {
    const std::vector<BackupManifest::TFile> files = {{"tarvisol\\kouji\\a%%__Tab__%%b.jpg", 8},
                                                      {"tarvisol\\写真\"1\".jpg", 5000000000LL}};
    const QByteArray list =
        R"([{"path":"tarvisol\/kouji\/a%%__Tab__%%b.jpg","size":8},{"path":"tarvisol\/\u5199\u771F\"1\".jpg","size":5000000000}])";
    EXPECT_EQ(BackupManifest::FilesJson(files), list);
    EXPECT_EQ(BackupManifest::Bytes("KYT34", 120, EncodeDateTime(2024, 1, 31, 12, 5, 9), files),
              R"({"version":2,"device":"KYT34","padversioncode":120,"date":"20240131120509","data":{"num":2,"size":5000000008,"hash":")" +
                  Md5Hex(list) + R"(","files":)" + list + "}}");
    EXPECT_EQ(BackupManifest::Bytes("M", 1, EncodeDateTime(2024, 1, 31), {}),
              R"({"version":2,"device":"M","padversioncode":1,"date":"20240131000000","data":{"num":0,"size":0,"hash":"d751713988987e9331980363e24189ce","files":[]}})");
}

TEST_F(BackupThreadTest, ThirdGenerationBackup) {
    TabletAppSimulator app;
    ClearPad3(app);
    app.Put("tarvisol/koujidata.json", R"({"kouji":[]})");
    app.Put("tarvisol/kouji/00000001/pic/0001/a\tb.jpg", "JPEGDATA");
    app.Put("tarvisol/kouji/dummy", "left out");
    app.Put("tarvisol/.nomedia", "");
    app.Put("tarvisol/Connect_Info.json", "left out");
    app.Put("tarvisol/connect/keep.txt", "the hand-shake folder is not backed up");
    app.MakeFolder("tarvisol/kouji/00000002/dummy");
    PutRaw(app, "tarvisol/kouji/00000002/dummy", "x.jpg", "inside a folder that is left out");
    PutRaw(app, "tarvisol/kouji", "../../evil.jpg", "EVIL");

    const BackupResult result = RunBackup(app, Request());
    ASSERT_TRUE(result.Finished()) << result.Message.toStdString();
    EXPECT_EQ(result.Folder, FolderStation::Root() + "\\4.x\\20240131120000_TEST0001");
    EXPECT_EQ(result.Stamp, EncodeDateTime(2024, 1, 31, 12, 0, 0));

    const QString folder = Backup("4.x");
    EXPECT_EQ(testsupport::FilesBelow(FStation.Local("")),
              (QStringList{"4.x/20240131120000_TEST0001/complete",
                           "4.x/20240131120000_TEST0001/tarvisol/kouji/..%%__2F__%%..%%__2F__%%evil.jpg",
                           "4.x/20240131120000_TEST0001/tarvisol/kouji/00000001/pic/0001/"
                           "a%%__Tab__%%b.jpg",
                           "4.x/20240131120000_TEST0001/tarvisol/koujidata.json"}));
    EXPECT_EQ(testsupport::ReadFileBytes(folder + "/tarvisol/kouji/00000001/pic/0001/a%%__Tab__%%b.jpg"), "JPEGDATA");
    const QByteArray list = R"([{"path":"tarvisol\/kouji\/..%%__2F__%%..%%__2F__%%evil.jpg","size":4},)"
                            R"({"path":"tarvisol\/kouji\/00000001\/pic\/0001\/a%%__Tab__%%b.jpg","size":8},)"
                            R"({"path":"tarvisol\/koujidata.json","size":12}])";
    EXPECT_EQ(testsupport::ReadFileBytes(folder + "/complete"),
              R"({"version":2,"device":"KYT34","padversioncode":120,"date":"20240131120000","data":{"num":3,"size":24,"hash":")" +
                  Md5Hex(list) + R"(","files":)" + list + "}}");

    // The tablet was claimed for the backup and released with success.
    app.RunUntilIdle();
    EXPECT_EQ(app.Events(TabletEventKind::Claim).size(), 1u);
    ASSERT_EQ(app.Events(TabletEventKind::Resume).size(), 1u);
    EXPECT_EQ(app.Events(TabletEventKind::Resume)[0].Name, "success");

    // Reports in the order of a run.
    std::vector<std::pair<TType, TState>> kinds;
    for (const auto& r : result.Reports)
        if (kinds.empty() || kinds.back() != std::pair(r.Type, r.State))
            kinds.emplace_back(r.Type, r.State);
    EXPECT_EQ(kinds, (std::vector<std::pair<TType, TState>>{{TType::ctStarted, TState::bsInitialize},
                                                           {TType::ctInterim, TState::bsScanFile},
                                                           {TType::ctInterim, TState::bsListupSource},
                                                           {TType::ctInterim, TState::bsCheckDest},
                                                           {TType::ctInterim, TState::bsTrancefer},
                                                           {TType::ctInterim, TState::bsComplete},
                                                           {TType::ctFinished, TState::bsFinalize}}));
    EXPECT_EQ(result.Progress(TState::bsScanFile).back(), 100);
    EXPECT_EQ(result.Progress(TState::bsTrancefer), (std::vector<int32_t>{0, 33, 66, 100}));
}

TEST_F(BackupThreadTest, SecondGenerationBackupAndItsRecords) {
    TabletAppSimulator app(Pad2());
    const QString photos = app.Pad2PhotoFolder("工事A", "0001");
    app.Put(photos + "/p1.jpg", "PHOTO1");
    const QByteArray v12 = stationtest::Version12Record();
    {
        rtl::TMemoryStream check;
        check.WriteBuffer(v12);
        check.SetPosition(0);
        TKokubanDataItem record;
        record.LoadFromStream(check);
        ASSERT_EQ(record.Version(), 12);
    }
    TKokubanDataItem current;
    rtl::TMemoryStream v16;
    current.SaveToStream(v16, EncodeDateTime(2023, 1, 1));
    app.Put("DCIM/TarvCamera/工事A/KokubanData.kd", v12);
    app.Put("DCIM/TarvCamera/工事B/kokubandata.KD", v16.Bytes());
    app.Put("DCIM/TarvCamera/工事C/KokubanData.kd", "not a record");
    app.Put("TarvisolPad/Sketchvale/m1.png", "PNG");
    stationtest::LogCapture log;

    const BackupResult result = RunBackup(app, Request());
    ASSERT_TRUE(result.Finished()) << result.Message.toStdString();
    const QString folder = Backup("2.x");
    const QByteArray stored = testsupport::ReadFileBytes(folder + "/TarvCamera/工事A/KokubanData.kd");
    {
        rtl::TMemoryStream in;
        in.WriteBuffer(stored);
        in.SetPosition(0);
        TKokubanDataItem record;
        record.LoadFromStream(in);
        EXPECT_EQ(record.Version(), TKokubanDataItem::CurrentVersion);
        EXPECT_EQ(record.GetValue("locate"), "No.12");
    }
    EXPECT_NE(stored.size(), v12.size());
    EXPECT_EQ(testsupport::ReadFileBytes(folder + "/TarvCamera/工事B/kokubandata.KD"), v16.Bytes());
    EXPECT_EQ(testsupport::ReadFileBytes(folder + "/TarvCamera/工事C/KokubanData.kd"), "not a record");
    EXPECT_TRUE(log.Text().contains("KokubanData.kd copied as it is."));

    const QByteArray list = QString(R"([{"path":"TarvCamera\/工事A\/0001\/p1.jpg","size":6},)"
                                    R"({"path":"TarvCamera\/工事A\/KokubanData.kd","size":%1},)"
                                    R"({"path":"TarvCamera\/工事B\/kokubandata.KD","size":%2},)"
                                    R"({"path":"TarvCamera\/工事C\/KokubanData.kd","size":12},)"
                                    R"({"path":"Sketchvale\/m1.png","size":3}])")
                                .arg(stored.size())
                                .arg(v16.Size())
                                .replace("工事A", "\\u5DE5\\u4E8BA")
                                .replace("工事B", "\\u5DE5\\u4E8BB")
                                .replace("工事C", "\\u5DE5\\u4E8BC")
                                .toLatin1();
    const QByteArray manifest = testsupport::ReadFileBytes(folder + "/complete");
    EXPECT_TRUE(manifest.contains(R"("device":"KYT34")"));
    EXPECT_TRUE(manifest.endsWith(R"(","files":)" + list + "}}")) << manifest.toStdString();
    EXPECT_TRUE(manifest.contains(R"("hash":")" + Md5Hex(list) + "\""));

    // The second generation's job ran, and the claim is gone again.
    ASSERT_EQ(app.Events(TabletEventKind::StationJob).size(), 1u);
    EXPECT_EQ(app.Events(TabletEventKind::StationJob)[0].Name, "scanfile");
    EXPECT_FALSE(app.Exists("TarvisolPad/connectExchange/TarvStation_connect"));
}

// Every tablet name gets a station name of its own that the share holds,
// and the restore gives every file back under its own name.
TEST_F(BackupThreadTest, NamesAShareCannotTakeComeBackAsTheyWere) {
    int n = 0;
    for (const stationtest::NameCase& c : stationtest::NameCases())
        stationtest::CheckNameCase(c, FolderStation::StationName(), QString("NAMES%1").arg(++n),
                                   [this](const QString& path) { return FStation.Fs().LocalPath(path); });
}

TEST_F(BackupThreadTest, AnEmptyTabletGivesAnEmptyManifest) {
    TabletAppSimulator app;
    ClearPad3(app);
    const BackupResult result = RunBackup(app, Request());
    ASSERT_TRUE(result.Finished());
    EXPECT_EQ(testsupport::FilesBelow(Backup("4.x")), QStringList{"complete"});
    EXPECT_TRUE(testsupport::ReadFileBytes(Backup("4.x") + "/complete")
                    .endsWith(R"("data":{"num":0,"size":0,"hash":"d751713988987e9331980363e24189ce","files":[]}})"));
}

TEST_F(BackupThreadTest, AHostileSerialStaysInItsFolder) {
    TabletAppSimulator app;
    ClearPad3(app);
    app.Put("tarvisol/a.txt", "A");
    BackupRequest request = Request();
    request.Serial = "..\\..\\..\\x/y\t";
    const BackupResult result = RunBackup(app, request);
    ASSERT_TRUE(result.Finished()) << result.Message.toStdString();
    EXPECT_EQ(testsupport::FilesBelow(FStation.Local("")),
              (QStringList{"4.x/20240131120000_.._.._.._x_y_/complete",
                           "4.x/20240131120000_.._.._.._x_y_/tarvisol/a.txt"}));
}

TEST_F(BackupThreadTest, FailuresLeaveNoBackupBehind) {
    struct Case {
        const char* Name;
        std::function<void(TabletAppSimulator&, FolderStation&, BackupRequest&)> Arrange;
        bool Pad3;
        TErr Error;
        QString Message;
        bool Finished = false;
    };
    const QString root = FolderStation::Root();
    const std::vector<Case> cases = {
        {"log-on refused",
         [](auto&, FolderStation& s, auto&) { s.Fs().SetAccount("tarvisol", "other"); }, true, TErr::betAnother,
         "Login failed.(VRNT1-TEST:" + root + ")"},
        {"unknown station",
         [](auto&, auto&, BackupRequest& r) { r.Station = "VRNT5-NONE.invalid"; }, true, TErr::betAnother,
         "Login failed.(VRNT5-NONE.invalid:\\\\\\Tarv_And)"},
        {"free space exactly enough",
         [](auto&, FolderStation& s, auto&) { s.Fs().SetFreeSpace(104857600 + 10); }, true, TErr::netNone, "",
         true},
        {"one byte short", [](auto&, FolderStation& s, auto&) { s.Fs().SetFreeSpace(104857600 + 9); }, true,
         TErr::betDiskSizeError, "not enough disk size."},
        {"space unknown", [](auto&, FolderStation& s, auto&) { s.Fs().SetDiskSpaceFails(true); }, true,
         TErr::betDiskSizeError, "can not check free space"},
        {"busy app", [](TabletAppSimulator& a, auto&, auto&) { a.StartWorking(); }, true, TErr::betPadBussy,
         QString::fromUtf8("TarvisolPadが作業中です。")},
        {"silent app", [](TabletAppSimulator& a, auto&, auto&) { a.Behaviour().Running = false; }, false,
         TErr::betPadNotWork, QString::fromUtf8("TarvisolPadの応答がありません。")},
        {"scan error", [](TabletAppSimulator& a, auto&, auto&) { a.Behaviour().RunningStates = {"error"}; }, true,
         TErr::betAnother, "TarvisolPad scanFile failed."},
        {"backup folder taken",
         [](auto&, FolderStation& s, auto&) { QDir().mkpath(s.Local("4.x/20240131120000_TEST0001")); }, true,
         TErr::betCreateDirError, "can not create directory. (" + root + "\\4.x\\20240131120000_TEST0001)"},
        {"manifest cannot be written",
         [](auto&, FolderStation& s, BackupRequest& r) {
             r.OnReport = [&s](const stationtest::BackupReport& report) {
                 if (report.State == TState::bsComplete)
                     QDir().mkpath(s.Local("4.x/20240131120000_TEST0001/complete.tmp"));
             };
         },
         true, TErr::betFileExportError, "file export failed.(" + root + "\\4.x\\20240131120000_TEST0001\\complete)"},
        {"generation folder blocked",
         [](auto&, FolderStation& s, auto&) { testsupport::WriteFileBytes(s.Local("4.x"), "a file"); }, true,
         TErr::betCreateDirError, "can not create directory. (" + root + "\\4.x)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FolderStation station;
        TabletDescription description = c.Pad3 ? TabletDescription{} : Pad2();
        TabletAppSimulator app(description);
        app.Put(c.Pad3 ? "tarvisol/b.txt" : "DCIM/TarvCamera/b.txt", "0123456789");
        if (c.Pad3)
            ClearPad3(app), app.Put("tarvisol/b.txt", "0123456789");
        BackupRequest request = Request();
        c.Arrange(app, station, request);
        const QStringList before = testsupport::FilesBelow(station.Local(""));
        const BackupResult result = RunBackup(app, request);
        ASSERT_TRUE(result.Ended);
        EXPECT_EQ(result.Finished(), c.Finished);
        EXPECT_EQ(result.Error, c.Error);
        EXPECT_EQ(result.Message, c.Message);
        if (c.Finished)
            continue;
        EXPECT_EQ(result.Reports.back().Type, TType::ctFailed);
        EXPECT_EQ(testsupport::FilesBelow(station.Local("")), before);
        EXPECT_FALSE(QDir(station.Local("4.x/20240131120000_TEST0001")).exists() && c.Error != TErr::betCreateDirError);
        // A claimed tablet is released with failure (the app takes the result in).
        app.RunUntilIdle();
        if (c.Pad3 && !app.Events(TabletEventKind::Claim).empty()) {
            const auto results = app.Events(TabletEventKind::Resume);
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].Bytes, R"({"version":1,"data":{"result":"failure"}})");
        }
    }
}

TEST_F(BackupThreadTest, UnreadableFiles) {
    struct Case {
        const char* Name;
        bool Pad3;
        QString File;
        bool Finished;
        int Reads;      // attempts at the failing file
        int MediaScans; // requests sent for it
    };
    const std::vector<Case> cases = {
        {"second generation", false, "DCIM/TarvCamera/x.jpg", false, 6, 0},
        {"second generation, journal", false, "DCIM/TarvCamera/KoujiData-wal", true, 6, 0},
        {"third generation", true, "tarvisol/x.jpg", false, 36, 5},
        {"third generation, journal", true, "tarvisol/kokubandata-wal", true, 36, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FolderStation station;
        TabletAppSimulator app(c.Pad3 ? TabletDescription{} : Pad2());
        if (c.Pad3)
            ClearPad3(app);
        app.Put(c.File, "unreadable");
        app.Put(c.Pad3 ? "tarvisol/0.txt" : "DCIM/TarvCamera/0.txt", "fine");
        int readsBefore = 0;
        BackupRequest request = Request();
        // Once the copy starts, every read after the first file's fails.
        request.OnReport = [&](const stationtest::BackupReport& r) {
            if (r.State != TState::bsTrancefer || r.Progress != 0)
                return;
            readsBefore = app.Device()->Calls(TFolderDeviceOperation::ReadObject);
            app.Device()->AddFault({TFolderDeviceOperation::ReadObject, 1, -1, -1});
        };
        const BackupResult result = RunBackup(app, request);
        ASSERT_TRUE(result.Ended);
        EXPECT_EQ(result.Finished(), c.Finished) << result.Message.toStdString();
        EXPECT_EQ(app.Device()->Calls(TFolderDeviceOperation::ReadObject) - readsBefore, 1 + c.Reads);
        EXPECT_EQ(int(app.Events(TabletEventKind::MediaScan).size()), c.MediaScans);
        if (c.Finished) {
            const QString folder = station.Local(c.Pad3 ? "4.x/20240131120000_TEST0001" : "2.x/20240131120000_TEST0001");
            const QStringList tree = testsupport::FilesBelow(folder);
            QStringList expected{"complete", c.Pad3 ? "tarvisol/0.txt" : "TarvCamera/0.txt"};
            expected.sort();
            EXPECT_EQ(tree, expected);
            EXPECT_TRUE(testsupport::ReadFileBytes(folder + "/complete").contains(R"("num":1,)"));
            continue;
        }
        EXPECT_EQ(result.Error, TErr::betFileImportError);
        QString source = c.File;
        source.replace(u'/', u'\\').replace(QStringLiteral("DCIM\\"), QString());
        EXPECT_EQ(result.Message, "file import failed.(" + source + ")");
        EXPECT_TRUE(testsupport::FilesBelow(station.Local("")).isEmpty() ||
                    testsupport::FilesBelow(station.Local("")) == QStringList{});
    }
}

// A tablet that sends more than it announced is read no further than a
// little past the announced size, each time, and the file fails.
TEST_F(BackupThreadTest, ATabletSendingMoreThanItAnnouncedIsCutOff) {
    TabletAppSimulator app(Pad2());
    app.Put("DCIM/TarvCamera/grow.bin", "ANNOUNCED!");
    const auto watched = std::make_shared<WatchedStation>(FStation.Fs());
    const TRegisteredStationFileSystem registration(watched);
    stationtest::LogCapture log;
    BackupRequest request = Request();
    // Once listed, the file holds far more than the tablet announced.
    request.OnReport = [&](const stationtest::BackupReport& r) {
        if (r.State == TState::bsTrancefer && r.Progress == 0)
            QFile(app.Path("DCIM/TarvCamera/grow.bin")).resize(int64_t(64) * 1024 * 1024);
    };
    const BackupResult result = RunBackup(app, request);
    ASSERT_TRUE(result.Ended);
    EXPECT_EQ(result.Error, TErr::betFileImportError);
    EXPECT_EQ(result.Message, "file import failed.(TarvCamera\\grow.bin)");
    EXPECT_LE(watched->Largest(), 10 + 1024 * 1024);
    EXPECT_EQ(log.Text().count("more than 10 bytes"), 6) << log.Text().toStdString();
    EXPECT_TRUE(testsupport::FilesBelow(FStation.Local("")).isEmpty());
}

// What the station holds is read back and compared with what was sent, by
// MD5, while both are hashed on threads of their own: a file that changes on
// the station, or a write or read-back that breaks off in the middle of a
// large file, is written again, and after five attempts the backup fails,
// leaving nothing behind; one bad attempt costs nothing.
TEST_F(BackupThreadTest, WhatTheStationHoldsIsCheckedByItsDigest) {
    using THook = WatchedStation::THook;
    // A large file, so the hashing threads are busy when things go wrong.
    const QByteArray photo = [] {
        QByteArray bytes(5 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 + i / 1021);
        return bytes;
    }();
    const QString station = "4.x/20240131120000_TEST0001/tarvisol/kouji/big.jpg";
    struct Case {
        const char* Name;
        // Given the station and the number of times to misbehave.
        std::function<void(WatchedStation&, FolderStation&, std::shared_ptr<int>)> Arrange;
    };
    const auto isPhoto = [](const QString& path) { return path.endsWith("\\big.jpg"); };
    const auto breakOff = [isPhoto](std::shared_ptr<int> left) -> THook {
        return [isPhoto, left](const QString& path, int64_t at, int64_t) {
            if (isPhoto(path) && at >= 3 * 1024 * 1024 && *left > 0) {
                --*left;
                throw EStationFileError("the share went away", EIO);
            }
        };
    };
    const std::vector<Case> cases = {
        {"the file changes on the station",
         [&](WatchedStation& w, FolderStation& s, std::shared_ptr<int> left) {
             w.OnOpenRead = [&s, &station, isPhoto, left](const QString& path, int64_t, int64_t) {
                 if (!isPhoto(path) || *left <= 0)
                     return;
                 --*left;
                 QFile file(s.Local(station));
                 ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                 file.seek(4 * 1024 * 1024 + 3);
                 file.write("X");
             };
         }},
        {"the write breaks off",
         [&](WatchedStation& w, auto&, std::shared_ptr<int> left) { w.BeforeWrite = breakOff(left); }},
        {"the read-back breaks off",
         [&](WatchedStation& w, auto&, std::shared_ptr<int> left) { w.BeforeRead = breakOff(left); }},
    };
    for (const Case& c : cases) {
        for (const int times : {1, 5}) {
            SCOPED_TRACE(std::string(c.Name) + ", times " + std::to_string(times));
            FolderStation folder;
            const auto watched = std::make_shared<WatchedStation>(folder.Fs());
            const TRegisteredStationFileSystem registration(watched);
            c.Arrange(*watched, folder, std::make_shared<int>(times));
            TabletAppSimulator app;
            ClearPad3(app);
            app.Put("tarvisol/a.txt", "small");
            app.Put("tarvisol/kouji/big.jpg", photo);
            BackupRequest request = Request();
            const BackupResult result = RunBackup(app, request);
            ASSERT_TRUE(result.Ended);
            if (times < 5) {
                ASSERT_TRUE(result.Finished()) << result.Message.toStdString();
                EXPECT_EQ(testsupport::ReadFileBytes(folder.Local(station)), photo);
                continue;
            }
            EXPECT_EQ(result.Error, TErr::betFileExportError);
            EXPECT_EQ(result.Message, "file export failed.(" + FolderStation::Root() +
                                          "\\4.x\\20240131120000_TEST0001\\tarvisol\\kouji\\big.jpg)");
            EXPECT_TRUE(testsupport::FilesBelow(folder.Local("")).isEmpty());
        }
    }
}

// A file is judged while the one after it is already sent: a copy the station
// got wrong is written again before anything else is read back, and when it
// never comes out right the backup fails on that file, with the progress of
// the files after it never reported and nothing left behind.
TEST_F(BackupThreadTest, AWrongCopyIsWrittenAgainBeforeTheNextFileGoesOn) {
    const QByteArray photo(3 * 1024 * 1024 + 5, 'q');
    const QStringList names = {"a.jpg", "big.jpg", "z.jpg"};
    for (const int times : {1, 5}) {
        SCOPED_TRACE("times " + std::to_string(times));
        FolderStation folder;
        const auto watched = std::make_shared<WatchedStation>(folder.Fs());
        const TRegisteredStationFileSystem registration(watched);
        const QString big = "4.x/20240131120000_TEST0001/tarvisol/kouji/big.jpg";
        int left = times;
        QStringList written; // the tablet's files in the order they are sent
        watched->BeforeWrite = [&](const QString& path, int64_t, int64_t) {
            const QString name = path.section(u'\\', -1);
            if (names.contains(name) && !written.contains(name))
                written << name;
        };
        watched->OnOpenRead = [&](const QString& path, int64_t, int64_t) {
            if (!path.endsWith("\\big.jpg") || left <= 0)
                return;
            --left;
            QFile file(folder.Local(big));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.seek(1024 * 1024);
            file.write("X");
        };
        TabletAppSimulator app;
        ClearPad3(app);
        for (const QString& name : names)
            app.Put("tarvisol/kouji/" + name, name == "big.jpg" ? photo : name.toUtf8());
        const BackupResult result = RunBackup(app, Request());
        ASSERT_TRUE(result.Ended);
        if (times < 5) {
            ASSERT_TRUE(result.Finished()) << result.Message.toStdString();
            for (const QString& name : names)
                EXPECT_EQ(testsupport::ReadFileBytes(folder.Local("4.x/20240131120000_TEST0001/tarvisol/kouji/" + name)),
                          name == "big.jpg" ? photo : name.toUtf8());
            EXPECT_EQ(result.Progress(TState::bsTrancefer), (std::vector<int32_t>{0, 33, 66, 100}));
            continue;
        }
        EXPECT_EQ(result.Error, TErr::betFileExportError);
        EXPECT_EQ(result.Message, "file export failed.(" + FolderStation::Root() +
                                      "\\4.x\\20240131120000_TEST0001\\tarvisol\\kouji\\big.jpg)");
        EXPECT_TRUE(testsupport::FilesBelow(folder.Local("")).isEmpty());
        // Progress up to the file that failed, none beyond.
        const auto position = written.indexOf("big.jpg");
        ASSERT_GE(position, 0);
        const std::vector<int32_t> all{0, 33, 66, 100};
        EXPECT_EQ(result.Progress(TState::bsTrancefer), std::vector<int32_t>(all.begin(), all.begin() + position + 2));
    }
}

// Each folder of the backup is made once, and nothing is looked up on the
// station for the files written into it.
TEST_F(BackupThreadTest, EachFolderIsMadeOnceAndNothingLookedUpPerFile) {
    const auto watched = std::make_shared<WatchedStation>(FStation.Fs());
    const TRegisteredStationFileSystem registration(watched);
    TabletAppSimulator app;
    ClearPad3(app);
    for (int i = 0; i < 12; ++i)
        app.Put(QString::asprintf("tarvisol/kouji/00000001/pic/%04d/IMG_%04d.JPG", 1 + i % 2, i), "JPEG");
    int made = -1;
    int lookUps = -1;
    BackupRequest request = Request();
    request.OnReport = [&](const stationtest::BackupReport& r) {
        if (r.State == TState::bsTrancefer && r.Progress == 0) {
            watched->MadeFolders = 0;
            watched->LookUps = 0;
        } else if (r.State == TState::bsComplete) {
            made = watched->MadeFolders;
            lookUps = watched->LookUps;
        }
    };
    const BackupResult result = RunBackup(app, request);
    ASSERT_TRUE(result.Finished()) << result.Message.toStdString();
    // tarvisol, kouji, 00000001, pic, 0001 and 0002.
    EXPECT_EQ(made, 6);
    EXPECT_EQ(lookUps, 0);
    EXPECT_EQ(testsupport::FilesBelow(Backup("4.x")).size(), 13);
}

// A backup cancelled while a large file is being sent and hashed ends at once
// with nothing reported, removes its folder and releases the tablet with
// failure.
TEST_F(BackupThreadTest, ACancelWhileHashingEndsTheBackup) {
    const auto watched = std::make_shared<WatchedStation>(FStation.Fs());
    const TRegisteredStationFileSystem registration(watched);
    TabletAppSimulator app;
    ClearPad3(app);
    app.Put("tarvisol/kouji/big.jpg", QByteArray(6 * 1024 * 1024, 'p'));
    app.Put("tarvisol/kouji/later.jpg", "never sent");
    TBackupThread* running = nullptr;
    watched->BeforeWrite = [&](const QString& path, int64_t at, int64_t) {
        if (path.endsWith("\\big.jpg") && at >= 2 * 1024 * 1024)
            running->Terminate();
    };
    BackupRequest request = Request();
    request.OnCreated = [&](TBackupThread& thread) { running = &thread; };
    const BackupResult result = RunBackup(app, request);
    ASSERT_TRUE(result.Ended);
    EXPECT_EQ(result.Error, TErr::netNone);
    EXPECT_FALSE(result.Finished());
    EXPECT_EQ(result.Reports.back().State, TState::bsTrancefer);
    EXPECT_TRUE(testsupport::FilesBelow(FStation.Local("")).isEmpty());
    app.RunUntilIdle();
    ASSERT_EQ(app.Events(TabletEventKind::Resume).size(), 1u);
    EXPECT_EQ(app.Events(TabletEventKind::Resume)[0].Name, "failure");
}

} // namespace
