/*
 * Runs the photo importer against a simulated tablet, inside an isolated home folder, and checks
 * what it leaves on the PC. A test puts photos on the tablet, then the fixture's import helper
 * runs a fresh importer to its end and gathers its callbacks and closing state into one result.
 * Files, cache and log are then compared with what is expected. Since no importer outlives its
 * run, whatever a second import knows about the first comes from the disk. Free disk space is
 * faked through a process-wide hook, which the fixture installs and removes.
 */
#include "padlink/UnitWPDFileImporter2.h"

#include "FileFunctions/UnitFileFunctions.h"
#include "album/UnitKoujiInfo.h"
#include "foundation/UnitAppConfig.h"
#include "padlink/UnitLocalPhotoFolders.h"
#include "platform/PortableDeviceManager.h"

#include "PadlinkTestLog.h"
#include "PhotoSamples.h"
#include "TestSupport.h"
#include "standins/TabletAppSimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using phototest::CacheBytes;
using phototest::Pad3InfoXml;
using phototest::Photo;
using phototest::TPad3Info;
using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletKouji;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Room in bytes, 100 * 1024 * 1024, that must stay free beyond the size of the photo. The
// low-space test depends on this value to the byte, so it has to match the importer's own limit.
constexpr int64_t DiskReserve = 104857600;
// Default file time of the tablet photos. The name of the local copy comes from this time, so
// 2024-03-01 09:30:00 gives 20240301-093000.jpg, and tests add seconds to get distinct names.
const QDateTime Taken(QDate(2024, 3, 1), QTime(9, 30, 0));

// One callback as it arrived. The report owns the item, which is null when the photo was passed
// over without a copy.
struct TReport {
    TWPDCallbackType Type;
    std::unique_ptr<TKoujiInfoItem> Item;
    int32_t Progress;
};

// What is left of a run after its importer is gone: the callbacks in order of arrival and the
// importer's closing state.
struct TRun {
    std::vector<TReport> Reports;
    QString ErrorMessage;
    bool NotSupportInfoExists = false;
    bool NotEnoughDiskSize = false;
    int FailedPhotoCount = 0;

    std::vector<TWPDCallbackType> Types() const {
        std::vector<TWPDCallbackType> types;
        for (const auto& report : Reports)
            types.push_back(report.Type);
        return types;
    }
    // Takes the interim reports alone, so the 100 that comes with a failure at the end does not
    // show up here.
    std::vector<int32_t> Progress() const {
        std::vector<int32_t> progress;
        for (const auto& report : Reports)
            if (report.Type == TWPDCallbackType::wctInterim)
                progress.push_back(report.Progress);
        return progress;
    }
    // The file names of the reported items, nil items as "-".
    QStringList Items() const {
        QStringList names;
        for (const auto& report : Reports)
            if (report.Type == TWPDCallbackType::wctInterim)
                names << (report.Item ? QFileInfo(report.Item->Path()).fileName() : QStringLiteral("-"));
        return names;
    }
    // Needs at least one report, because back() on an empty vector is undefined.
    TWPDCallbackType End() const { return Reports.back().Type; }
};

class WPDFileImporter2 : public ::testing::Test {
protected:
    WPDFileImporter2() {
        FTablet.AddKouji(TabletKouji{1, "第1工事", "試験建設", 0});
        // The hook is static and captures this fixture, so it has to be cleared before the fixture
        // dies. Otherwise an importer in a later test would call into a destroyed object.
        TWPDFileImporter2::SetFreeSpaceProcForTesting([this](const QString&, uint64_t& free) {
            ++FFreeSpaceQueries;
            free = FFreeSpace;
            return true;
        });
    }
    ~WPDFileImporter2() override { TWPDFileImporter2::SetFreeSpaceProcForTesting({}); }

    // Path of a photo within the tablet's storage, for kouji 1 only. A test with photos in another
    // kouji has to build the path itself.
    QString TabletPhoto(const QString& folder, const QString& name) const {
        return TabletAppSimulator::KoujiFolder(1) + "/pic/" + folder + u'/' + name;
    }
    // The time is set after the file has been written, since writing would replace it with the
    // current time and with it change the name expected for the copy.
    void AddPhoto(const QString& folder, const QString& name, const QByteArray& jpeg,
                  const QDateTime& taken = Taken) {
        FTablet.AddPhoto(1, folder, name, jpeg);
        phototest::SetFileTime(FTablet.Path(TabletPhoto(folder, name)), taken);
    }
    QString KoujiRoot() const { return GetMyPicturesFolder() + "/TarvisolPad/第1工事"; }
    QString CacheFile() const { return GetCacheFolder() + "/TEST0001.cache"; }
    // Running total of the object reads on the fixture's own device. Tests take the value before
    // an import and compare the difference. Reads through another device object made for the same
    // folder are not in it.
    int Reads() const { return FTablet.Device()->Calls(TFolderDeviceOperation::ReadObject); }

    // Runs one import to its end and returns all it reported. The hook is called for each callback
    // and can act on the importer while it is still running, for instance to stop it.
    TRun Import(int32_t koujiId = 1, const QString& koujiName = "第1工事", const QString& pnpId = {},
                const std::function<void(TWPDFileImporter2*, TWPDCallbackType)>& hook = {}) {
        TRun run;
        TWPDFileImporter2 importer;
        // A null id, the default, means the fixture's tablet. An empty but non-null id such as ""
        // is passed on unchanged, which is how the test for a missing device reaches the
        // importer's own check.
        importer.SetDevicePnpId(pnpId.isNull() ? FTablet.PnpId() : pnpId);
        importer.SetKoujiId(koujiId);
        importer.SetKoujiName(koujiName);
        importer.SetCallback([&](TWPDFileImporter2* sender, TWPDCallbackType type,
                                 std::unique_ptr<TKoujiInfoItem> item, int32_t progress) {
            // Callbacks must arrive on the application's main thread. That is why the report list
            // needs no lock.
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            // Recorded before the hook runs, so a callback in which the hook stops the import is
            // still part of the result.
            run.Reports.push_back({type, std::move(item), progress});
            if (hook)
                hook(sender, type);
        });
        // The callback refers to locals of this function, so the run has to be over before they go
        // out of scope. The state below is also final only then.
        EXPECT_TRUE(phototest::RunToEnd(importer));
        run.ErrorMessage = importer.ErrorMessage();
        run.NotSupportInfoExists = importer.NotSupportInfoExists();
        run.NotEnoughDiskSize = importer.NotEnoughDiskSize();
        run.FailedPhotoCount = importer.FailedPhotoCount();
        return run;
    }

    // Every file under the Pictures folder, by path relative to the kouji's folder.
    std::map<QString, QByteArray> LocalFiles() const {
        return phototest::FilesWithBytes(GetMyPicturesFolder(), KoujiRoot());
    }

    // Members are built in this order and destroyed in reverse, so the isolated home exists before
    // the log and the tablet and outlasts both.
    testsupport::IsolatedHome FHome;
    padlinktest::ScopedLog FLog;
    TabletAppSimulator FTablet{TabletDescription{}};
    // 2^40 bytes, far more than the test photos need, so a run does not end for lack of room
    // unless a test lowers this first.
    uint64_t FFreeSpace = uint64_t(1) << 40;
    // Atomic, so that counting on one thread and reading on another is no data race.
    std::atomic<int> FFreeSpaceQueries = 0;
};

TEST_F(WPDFileImporter2, ImportsThePhotosOfAKoujiWithTheirInformation) {
    const QByteArray first = Photo(Pad3InfoXml({}), 10);
    const QByteArray second =
        Photo(Pad3InfoXml({.AlbumName = "土工", .Text = "No.2"}), 20, true, "2024:03:01 10:00:00");
    // An empty album name puts the copy directly into the kouji's folder, without a subfolder.
    const QByteArray third = Photo(Pad3InfoXml({.AlbumName = ""}), 30);
    AddPhoto("20240301", "IMG_0001.jpg", first);
    AddPhoto("20240301", "IMG_0002.jpg", second, Taken.addSecs(1800));
    AddPhoto("20240302", "IMG_0003.JPG", third, Taken.addDays(1));

    const TRun run = Import();
    using enum TWPDCallbackType;
    EXPECT_EQ(run.Types(), (std::vector{wctStarted, wctInterim, wctInterim, wctInterim, wctFinished}));
    // The folders share the range equally, whatever number of photos they hold. With two folders
    // each is worth 50: the two photos of the first bring 25 each, the single photo of the second
    // brings 50 at once.
    EXPECT_EQ(run.Progress(), (std::vector<int32_t>{25, 50, 100}));
    // The drive is asked for room once per photo.
    EXPECT_EQ(FFreeSpaceQueries, 3);
    EXPECT_EQ(run.ErrorMessage, "");
    // The extension is written in lower case, so IMG_0003.JPG also ends in .jpg.
    EXPECT_EQ(LocalFiles(), (std::map<QString, QByteArray>{{"基礎工/20240301-093000.jpg", first},
                                                           {"土工/20240301-100000.jpg", second},
                                                           {"20240302-093000.jpg", third}}));

    // Index 0 is the start report, so index 2 is the second photo.
    const TKoujiInfoItem& item = *run.Reports[2].Item;
    EXPECT_EQ(item.Path(), KoujiRoot() + "/土工/20240301-100000.jpg");
    EXPECT_EQ(item.Size(), second.size());
    EXPECT_EQ(item.Date(), QDateTimeToDateTime(Taken.addSecs(1800)));
    EXPECT_EQ(item.ExifDate(), EncodeDateTime(2024, 3, 1, 10, 0, 0));
    EXPECT_EQ(item.KoujiName(), "第1工事");
    EXPECT_EQ(item.AlbumName(), "土工");
    EXPECT_EQ(item.KokubanType(), 3);
    // The copy carries the time the photo has on the tablet.
    EXPECT_EQ(QFileInfo(item.Path()).lastModified(), Taken.addSecs(1800));

    const QStringList log = FLog.Entries("TWPDFileImporter2");
    EXPECT_EQ(log, QStringList({"started.", "IMG_0001.jpg : file copied.", "IMG_0002.jpg : file copied.",
                                "IMG_0003.JPG : file copied.", "finished."}));
}

// Compares the cache file byte for byte, so any change of field order, width or string encoding
// shows up here. Counts come before their entries, and the raw information block comes after its
// length. The kouji name occurs in both encodings: S16 in the list of koujis, S8 within the
// photo's information.
TEST_F(WPDFileImporter2, WritesTheCacheFileOfTheTablet) {
    const QByteArray app7 = Pad3InfoXml({});
    const QByteArray photo = Photo(app7);
    AddPhoto("20240301", "IMG_0001.jpg", photo);
    ASSERT_EQ(Import().End(), TWPDCallbackType::wctFinished);
    const QByteArray expected = CacheBytes()
                                    .Magic()
                                    .I32(1)
                                    .I32(1) // one kouji
                                    .I32(1)
                                    .I32(0)
                                    .S16("第1工事")
                                    .I32(1) // one folder
                                    .I32(1)
                                    .S16("20240301")
                                    .I32(1) // one photo
                                    .I32(1)
                                    .S8("IMG_0001.jpg")
                                    .Date(QDateTimeToDateTime(Taken))
                                    .I64(photo.size())
                                    .S8(KoujiRoot() + "/基礎工/20240301-093000.jpg")
                                    .I64(photo.size())
                                    .Date(EncodeDateTime(2024, 3, 1, 9, 30, 0))
                                    .Bool(false)
                                    .I64(app7.size())
                                    .Raw(app7)
                                    .I32(601)
                                    .S8("KYT34")
                                    .S8("第1工事")
                                    .S8("試験建設")
                                    .I32(0)
                                    .Date(EncodeDateTime(2024, 2, 1, 8, 15))
                                    .Bool(false)
                                    .I32(2)
                                    .I32(5)
                                    .I32(3)
                                    .Bytes();
    EXPECT_EQ(ReadFileBytes(CacheFile()), expected);
}

TEST_F(WPDFileImporter2, ImportsAgainOnlyWhatIsNew) {
    AddPhoto("20240301", "IMG_0001.jpg", Photo(Pad3InfoXml({}), 10));
    AddPhoto("20240301", "IMG_0002.jpg", Photo(Pad3InfoXml({}), 20), Taken.addSecs(60));
    ASSERT_EQ(Import().End(), TWPDCallbackType::wctFinished);

    AddPhoto("20240301", "IMG_0003.jpg", Photo(Pad3InfoXml({}), 30), Taken.addSecs(120));
    // This is the copy of IMG_0002.jpg, whose file time is 60 seconds after 09:30:00. Its cache
    // entry still exists, so the test shows that an entry alone is not enough: the local file has
    // to be there too.
    QFile::remove(KoujiRoot() + "/基礎工/20240301-093100.jpg"); // removed on the PC: fetched again
    int reads = Reads();
    const TRun run = Import();
    EXPECT_EQ(run.End(), TWPDCallbackType::wctFinished);
    // The kouji list, the removed copy and the new photo.
    EXPECT_EQ(Reads() - reads, 3);
    EXPECT_EQ(run.Items(),
              QStringList({"20240301-093000.jpg", "20240301-093100.jpg", "20240301-093200.jpg"}));
    EXPECT_TRUE(FLog.Entries("TWPDFileImporter2").contains("IMG_0001.jpg : already copied."));
    EXPECT_EQ(LocalFiles().size(), 3u);

    // With nothing new, nothing is fetched but the list, and every photo is reported.
    reads = Reads();
    EXPECT_EQ(Import().Items().size(), 3);
    EXPECT_EQ(Reads() - reads, 1);
}

TEST_F(WPDFileImporter2, PhotosThatAreNoKoujiPhotosAreSkippedForGood) {
    AddPhoto("20240301", "no-exif.jpg", Photo(Pad3InfoXml({}), 10, false));
    AddPhoto("20240301", "no-app7.jpg", Photo({}, 20), Taken.addSecs(1));
    AddPhoto("20240301", "foreign.jpg", Photo("<OtherApp/>", 30), Taken.addSecs(2));
    // The times follow the order of adding, the reports follow the names. The one valid photo is
    // therefore second in the list although its time, 09:30:03, is the latest.
    AddPhoto("20240301", "kouji.jpg", Photo(Pad3InfoXml({}), 40), Taken.addSecs(3));
    const TRun run = Import();
    EXPECT_EQ(run.End(), TWPDCallbackType::wctFinished);
    // In the tablet's order: foreign, kouji, no-app7, no-exif.
    EXPECT_EQ(run.Items(), QStringList({"-", "20240301-093003.jpg", "-", "-"}));
    EXPECT_EQ(LocalFiles().size(), 1u);
    EXPECT_TRUE(FLog.Entries("TWPDFileImporter2").contains("no-exif.jpg : unnecessary file."));

    // The verdict on the three other photos has to survive in the cache. Without it they would be
    // read again and the difference would be 4 instead of 1.
    const int reads = Reads();
    EXPECT_EQ(Import().Items(), QStringList({"-", "20240301-093003.jpg", "-", "-"}));
    EXPECT_EQ(Reads() - reads, 1); // the kouji list only
}

// Information that is there but no kouji information makes no kouji photo
// either: the photo is marked, not counted as failed, and not fetched again.
TEST_F(WPDFileImporter2, PhotosWhoseInformationIsNoKoujiInformationAreSkippedForGood) {
    const QByteArray ok = Pad3InfoXml({});
    // Works on a copy, so the valid text stays intact for the next case. If the part to replace is
    // not found, the information stays valid, the photo is imported, and the count of local files
    // below no longer fits.
    const auto without = [&](const QByteArray& part, const QByteArray& by = {}) {
        return QByteArray(ok).replace(part, by);
    };
    const std::vector<std::pair<const char*, QByteArray>> infos = {
        {"no-device.jpg", without("<device versionCode=\"601\" model=\"KYT34\"/>")},
        {"no-kouji.jpg", without("<kouji ", "<other ")},
        {"empty-fields.jpg", ok.left(ok.indexOf("<fields>")) + "<fields/></kokuban></TarvisolConnectPhotoInfo>"},
        {"unknown-organize.jpg",
         without("<photoTagInfo><tag index=\"1\">大分類</tag></photoTagInfo>",
                 "<organizeInfo><_ fieldname=\"foo\" value=\"x\"/></organizeInfo>")},
        {"bad-date.jpg", without("2024-02-01 08:15", "2024-13-01 08:15")},
        {"trailing-bytes.jpg", ok + "<more/>"},
    };
    int second = 0;
    for (const auto& [name, info] : infos) {
        AddPhoto("20240301", name, Photo(info, 10 + second), Taken.addSecs(second));
        ++second;
    }
    // A valid photo next to the bad ones shows that they do not stop the folder, and accounts for
    // the single local file expected below.
    AddPhoto("20240301", "kouji.jpg", Photo(ok, 100), Taken.addSecs(second));
    const TRun run = Import();
    EXPECT_EQ(run.End(), TWPDCallbackType::wctFinished) << run.ErrorMessage.toStdString();
    EXPECT_EQ(run.FailedPhotoCount, 0);
    EXPECT_TRUE(run.ErrorMessage.isEmpty());
    EXPECT_EQ(LocalFiles().size(), 1u);
    const QStringList entries = FLog.Entries("TWPDFileImporter2");
    for (const auto& [name, info] : infos)
        EXPECT_TRUE(entries.contains(QString(name) + " : unnecessary file.")) << name;

    const int reads = Reads();
    const TRun again = Import();
    EXPECT_EQ(again.End(), TWPDCallbackType::wctFinished);
    EXPECT_EQ(Reads() - reads, 1); // the kouji list only
}

TEST_F(WPDFileImporter2, NewerPhotoInformationStopsItsFolderOnly) {
    AddPhoto("A", "1.jpg", Photo(Pad3InfoXml({}), 10));
    AddPhoto("A", "2.jpg", Photo(Pad3InfoXml({.Version = "2"}), 20), Taken.addSecs(1));
    AddPhoto("A", "3.jpg", Photo(Pad3InfoXml({}), 30), Taken.addSecs(2));
    AddPhoto("B", "4.jpg", Photo(Pad3InfoXml({}), 40), Taken.addSecs(3));
    const TRun run = Import();
    EXPECT_EQ(run.End(), TWPDCallbackType::wctFinished);
    EXPECT_TRUE(run.NotSupportInfoExists);
    // Three reports for four photos: 2.jpg is reported without an item, 3.jpg behind it in folder
    // A is not reported at all, and folder B is imported as usual.
    EXPECT_EQ(run.Items(), QStringList({"20240301-093000.jpg", "-", "20240301-093003.jpg"}));
    EXPECT_TRUE(FLog.Entries("TWPDFileImporter2").contains("2.jpg : not supported file."));
    // It is no failure of the photo: not counted, not marked, read again next time.
    EXPECT_EQ(run.FailedPhotoCount, 0);
    EXPECT_EQ(Import().Items(), QStringList({"20240301-093000.jpg", "-", "20240301-093003.jpg"}));
}

TEST_F(WPDFileImporter2, ProgressOverTwoFoldersOfFourPhotos) {
    for (int f = 0; f < 2; ++f)
        for (int i = 0; i < 4; ++i)
            AddPhoto(QString("F%1").arg(f), QString("%1.jpg").arg(i),
                     Photo(Pad3InfoXml({}), 10 + 10 * i + 50 * f), Taken.addSecs(10 * i + 100 * f));
    // Each photo is worth 100 / 8 = 12.5, and halves are rounded up: 12.5 gives 13 and 62.5 gives
    // 63. Rounding halves to the even number would give 12 and 62.
    EXPECT_EQ(Import().Progress(), (std::vector<int32_t>{13, 25, 38, 50, 63, 75, 88, 100}));
}

TEST_F(WPDFileImporter2, PhotosOfTheSameSecondAreKeptApart) {
    const QByteArray a = Photo(Pad3InfoXml({}), 10);
    QByteArray b = a;
    // Flipping one bit keeps the length, so a comparison by name, time and size cannot tell the
    // two photos apart. Only their content can.
    b[b.size() - 3] = char(b[b.size() - 3] ^ 1); // same size, other content
    AddPhoto("20240301", "a.jpg", a);
    AddPhoto("20240301", "b.jpg", b);
    AddPhoto("20240301", "c.jpg", a); // the same photo twice on the tablet
    const TRun run = Import();
    EXPECT_EQ(run.End(), TWPDCallbackType::wctFinished);
    EXPECT_EQ(LocalFiles(), (std::map<QString, QByteArray>{{"基礎工/20240301-093000.jpg", a},
                                                           {"基礎工/20240301-093000(1).jpg", b}}));
    // b.jpg finds its name taken by other content and gets the suffix (1). c.jpg finds its own
    // content already there, so it is reported with the existing file and no third one is written.
    EXPECT_EQ(run.Items(),
              QStringList({"20240301-093000.jpg", "20240301-093000(1).jpg", "20240301-093000.jpg"}));
}

TEST_F(WPDFileImporter2, NamesFromTheTabletStayInsideTheImportFolder) {
    // 130 characters of three UTF-8 bytes each make 390 bytes. The folder name is cut to 85
    // characters, exactly 255 bytes, which is the usual limit for one file name on Linux, and no
    // character is split.
    const QString longAlbum(130, u'工');
    AddPhoto("20240301", "a.jpg", Photo(Pad3InfoXml({.AlbumName = "../../evil"}), 10));
    AddPhoto("20240301", "b.jpg", Photo(Pad3InfoXml({.AlbumName = longAlbum}), 20), Taken.addSecs(1));
    FTablet.AddKouji(TabletKouji{2, "../../第2工事", "試験建設", 0});
    // A photo folder the tablet shows as "..", made on the disk directly.
    const QString dotDot =
        FTablet.Path(TabletAppSimulator::KoujiFolder(2) + "/pic") + u'/' + TFolderDevice::EncodeName("..");
    // Made by hand because the fixture's helper serves kouji 1 only, and because a folder really
    // named ".." cannot be created. The encoded name is what the simulated device shows as "..".
    QDir().mkpath(dotDot);
    testsupport::WriteFileBytes(dotDot + "/c.jpg", Photo(Pad3InfoXml({.AlbumName = "/"}), 30));
    phototest::SetFileTime(dotDot + "/c.jpg", Taken);
    ASSERT_EQ(Import().End(), TWPDCallbackType::wctFinished);
    const TRun second = Import(2, "../../第2工事");
    ASSERT_EQ(second.End(), TWPDCallbackType::wctFinished) << second.ErrorMessage.toStdString();

    const QStringList files = testsupport::FilesBelow(GetMyPicturesFolder());
    // Slashes become hyphens and so does a leading dot: "../../evil" turns into "-.-..-evil", and
    // the album "/" into "-". The tablet's photo folder has no part in the local path, so the ".."
    // leaves no trace there.
    EXPECT_EQ(files, QStringList({"TarvisolPad/-.-..-第2工事/-/20240301-093000.jpg",
                                  "TarvisolPad/第1工事/-.-..-evil/20240301-093000.jpg",
                                  "TarvisolPad/第1工事/" + QString(85, u'工') + "/20240301-093001.jpg"}))
        << files.join(", ").toStdString();
}

TEST_F(WPDFileImporter2, ADamagedCacheIsSetAsideAndTheImportGoesOn) {
    AddPhoto("20240301", "a.jpg", Photo(Pad3InfoXml({}), 10));
    QDir().mkpath(GetCacheFolder());
    WriteFileBytes(CacheFile(), "not a cache");
    const TRun run = Import();
    EXPECT_EQ(run.End(), TWPDCallbackType::wctFinished);
    EXPECT_EQ(run.Items(), QStringList({"20240301-093000.jpg"}));
    // The damaged file is renamed with a suffix and its bytes are kept, which frees the name for a
    // new cache.
    const QStringList aside = QDir(GetCacheFolder()).entryList({"TEST0001.cache.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(ReadFileBytes(GetCacheFolder() + u'/' + aside[0]), "not a cache");
    // The length is given because the text ends in two zero bytes: 8 letters plus 2 make 10.
    // Without it the array would end at the first zero and the check would be weaker.
    EXPECT_TRUE(ReadFileBytes(CacheFile()).startsWith(QByteArray("Pad3Data\0\0", 10)));
}

TEST_F(WPDFileImporter2, TooLittleRoomOnThePcEndsTheRun) {
    const QByteArray photo = Photo(Pad3InfoXml({}), 10);
    AddPhoto("20240301", "a.jpg", photo);
    // Exactly the photo's size plus the reserve is still too little. The free space has to be
    // greater, so the single byte added further down lets the same import succeed.
    FFreeSpace = uint64_t(photo.size() + DiskReserve);
    const TRun run = Import();
    EXPECT_EQ(run.End(), TWPDCallbackType::wctFailed);
    EXPECT_TRUE(run.NotEnoughDiskSize);
    EXPECT_EQ(run.ErrorMessage, "ディスクの空き容量が不足しています。");
    EXPECT_TRUE(LocalFiles().empty());
    // A run that copied nothing for lack of room leaves no cache file behind either.
    EXPECT_FALSE(QFile::exists(CacheFile()));

    FFreeSpace += 1;
    EXPECT_EQ(Import().End(), TWPDCallbackType::wctFinished);
}

TEST_F(WPDFileImporter2, AStoppedRunKeepsWhatItCopied) {
    for (int i = 0; i < 3; ++i)
        AddPhoto("20240301", QString("%1.jpg").arg(i), Photo(Pad3InfoXml({}), 10 + 10 * i), Taken.addSecs(i));
    // Stops the run from within the first photo's report. That photo is already copied, and no
    // further one may be reported before the run ends as aborted.
    const TRun run = Import(1, "第1工事", {}, [](TWPDFileImporter2* sender, TWPDCallbackType type) {
        if (type == TWPDCallbackType::wctInterim)
            sender->Terminate();
    });
    using enum TWPDCallbackType;
    EXPECT_EQ(run.Types(), (std::vector{wctStarted, wctInterim, wctAborted}));
    const int reads = Reads();
    EXPECT_EQ(Import().Items().size(), 3);
    // Had the stopped run not saved its cache, the first photo would be read again too and the
    // difference would be 4.
    EXPECT_EQ(Reads() - reads, 3); // the list and the two photos not copied before
}

TEST_F(WPDFileImporter2, RunsThatCannotStartFail) {
    // The id fields tell null from empty: QString() stands for the fixture's tablet, "" for no
    // device at all. The other values of a row are valid, so its message can come from one cause
    // only.
    const struct {
        const char* Name;
        QString PnpId;
        int32_t KoujiId;
        QString KoujiName;
        const char* Message;
    } cases[] = {
        {"no device", "", 1, "第1工事", "EinnerError raised : DevicePnpId is empty."},
        {"no kouji id", QString(), 0, "第1工事", "EinnerError raised : KoujiId is empty."},
        {"no kouji name", QString(), 1, "", "EinnerError raised : KoujiName is empty."},
        {"device gone", "folder#gone", 1, "第1工事", "EinnerError raised : Connect Storage failed."},
        {"kouji not on the tablet", QString(), 9, "第9工事",
         "EinnerError raised : Kouji Photo Folder is not exists."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Import(c.KoujiId, c.KoujiName, c.PnpId);
        using enum TWPDCallbackType;
        // Even a run refused for its settings reports its start first and then its failure, so a
        // caller can rely on the pair.
        EXPECT_EQ(run.Types(), (std::vector{wctStarted, wctFailed}));
        EXPECT_EQ(run.Reports.back().Progress, 100);
        EXPECT_EQ(run.ErrorMessage, QString::fromUtf8(c.Message));
    }
}

// The tablet is unplugged while the k-th photo comes over: every photo on
// the PC is whole, nothing half-written is left, and once it is back the next
// import completes the kouji without copying anything twice.
TEST_F(WPDFileImporter2, ATabletUnpluggedDuringAnyPhotoLeavesOnlyWholePhotos) {
    std::set<QByteArray> photos;
    for (int i = 0; i < 4; ++i) {
        const QByteArray photo = Photo(Pad3InfoXml({}), 10 + 10 * i);
        photos.insert(photo);
        AddPhoto("20240301", QString("%1.jpg").arg(i), photo, Taken.addSecs(i));
    }
    const QString tabletFolder = FTablet.Device()->Folder();
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // Each round begins without copies and without a cache, otherwise photos from the round
        // before would count as already imported.
        QDir(GetMyPicturesFolder()).removeRecursively();
        QDir(GetCacheFolder()).removeRecursively();
        // A new device object over the same folder, with an id of its own, so its read count
        // starts at zero and the fault below hits the intended photo.
        const auto device = TFolderDevice::Create(tabletFolder, "folder#unplugged");
        TRegisteredPortableDevice registered(device);
        // The first read is the kouji list; photo k breaks off half-way.
        device->SetBufferSize(64);
        device->AddFault({TFolderDeviceOperation::ReadObject, 1 + k, 1, 300, false, true});
        const TRun run = Import(1, "第1工事", device->PnpId());
        EXPECT_EQ(run.End(), TWPDCallbackType::wctFailed);
        // The broken photo and those after it count as failed. With k = 1, one photo is whole on
        // the PC and 3 have failed.
        EXPECT_EQ(run.FailedPhotoCount, 4 - k);
        const auto files = LocalFiles();
        EXPECT_EQ(files.size(), size_t(k));
        for (const auto& [name, bytes] : files)
            EXPECT_TRUE(photos.count(bytes)) << name.toStdString();

        // The tablet comes back under another id, so completing the kouji must not depend on the
        // id being the same as before.
        const auto back = TFolderDevice::Create(tabletFolder, "folder#back");
        TRegisteredPortableDevice replugged(back);
        EXPECT_EQ(Import(1, "第1工事", back->PnpId()).End(), TWPDCallbackType::wctFinished);
        std::set<QByteArray> copied;
        for (const auto& [name, bytes] : LocalFiles())
            copied.insert(bytes);
        EXPECT_EQ(copied, photos);
        // The set above hides duplicates, so the files are counted as well. A photo copied twice
        // would give the same set but a fifth file.
        EXPECT_EQ(LocalFiles().size(), 4u);
    }
}

} // namespace
