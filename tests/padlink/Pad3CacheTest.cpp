/*
 * Checks the binary cache that keeps a tablet's koujis, their photo folders and the photo records
 * in those. Test files are built field by field with CacheBytes, so the order of these calls is
 * the file format itself. The first fixture works on files alone: loading, saving the same bytes
 * again, sorting, refusing damaged data and setting it aside. The second adds a simulated tablet,
 * whose kouji list, folders and photos the cache has to follow: entries are searched first,
 * vanished ones drop out, and the next save writes what remains.
 */
#include "padlink/UnitPad3Cache.h"

#include "WPD/WPDStorage.h"

#include "PadlinkTestLog.h"
#include "PhotoSamples.h"
#include "TestSupport.h"
#include "standins/TabletAppSimulator.h"

#include <QDir>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <limits>

namespace {

using phototest::CacheBytes;
using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletKouji;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// The three dates differ so that a mix-up of the date fields in a record would show; the shot lies
// two seconds before the file's own time.
const TDateTime Taken = EncodeDateTime(2024, 3, 1, 9, 30, 0);
const TDateTime Shot = EncodeDateTime(2024, 3, 1, 9, 29, 58);
const TDateTime Created = EncodeDateTime(2024, 2, 1, 8, 15);

// One photo record with every field set.
CacheBytes& PhotoRecord(CacheBytes& b, const QString& name, int64_t size, bool unnecessary = false,
                        const QByteArray& app7 = "<x/>") {
    // The leading 1 is the record's version. The size is written twice, first as the original and
    // then as the copied size. The information block is preceded by its length in bytes, so an
    // empty block is a length of 0 with nothing after it.
    return b.I32(1)
        .S8(name)
        .Date(Taken)
        .I64(size)
        .S8("/home/u/Pictures/TarvisolPad/第1工事/基礎工/20240301-093000.jpg")
        .I64(size)
        .Date(Shot)
        .Bool(unnecessary)
        .I64(app7.size())
        .Raw(app7)
        .I32(601)
        .S8("KYT34")
        .S8("第1工事")
        .S8("試験建設")
        .I32(7)
        .Date(Created)
        .Bool(true)
        .I32(2)
        .I32(5)
        .I32(3);
}

// Two koujis in the cache's order, the second with two folders and the
// photos of the first folder ordered by size.
QByteArray TwoKoujis() {
    CacheBytes b;
    // After the magic come the file version 1 and the number of koujis.
    b.Magic().I32(1).I32(2);
    // A kouji record is its version, reference number, name and number of folders; the folders
    // follow directly.
    b.I32(1).I32(0).S16("第1工事").I32(0);
    b.I32(1).I32(7).S16("第2工事").I32(2);
    // A folder record is its version, name and number of photos, with the photo records after it.
    b.I32(1).S16("20240301").I32(2);
    PhotoRecord(b, "IMG_0002.jpg", 1000);
    // Its name would sort first, but with 2000 bytes it comes after the photo of 1000. It is also
    // the one marked unnecessary and without an information block.
    PhotoRecord(b, "IMG_0001.jpg", 2000, true, {});
    b.I32(1).S16("20240302").I32(0);
    return b.Bytes();
}

class Pad3Cache : public ::testing::Test {
protected:
    // The serial given to the cache is the base of its file name, so tests using this default need
    // a cache made for SER1.
    QString CacheFile(const QString& serial = "SER1") const { return FDir.File(serial + ".cache"); }
    TempDir FDir;
    padlinktest::ScopedLog FLog;
};

// The getters show that the fields are read into the right places; the save at the end shows that
// nothing is lost or reordered on the way back.
TEST_F(Pad3Cache, ReadsAndWritesTheFileByteForByte) {
    WriteFileBytes(CacheFile(), TwoKoujis());
    TPad3Cache cache("SER1");
    cache.LoadData(FDir.Path());

    const auto koujis = cache.Koujis();
    ASSERT_EQ(koujis.size(), 2u);
    EXPECT_EQ(koujis[1]->KoujiName(), "第2工事");
    EXPECT_EQ(koujis[1]->ReferenceNumber(), 7);
    const auto folders = koujis[1]->Folders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0]->FolderName(), "20240301");
    const auto photos = folders[0]->Images();
    ASSERT_EQ(photos.size(), 2u);
    const TPad3ImageCache& photo = *photos[0];
    EXPECT_EQ(photo.OriginalFileName(), "IMG_0002.jpg");
    EXPECT_EQ(photo.OriginalSize(), 1000);
    EXPECT_EQ(photo.OriginalModified(), Taken);
    EXPECT_EQ(photo.CopiedSize(), 1000);
    EXPECT_EQ(photo.ExifDate(), Shot);
    EXPECT_FALSE(photo.Unnecessary());
    EXPECT_EQ(photo.App7Data(), "<x/>");
    // In this struct the bool stands last, while the file has it before the numbers 2, 5 and 3.
    const TPad3PhotoInfo expected{601, "KYT34", "第1工事", "試験建設", 7, Created, 2, 5, 3, true};
    EXPECT_EQ(photo.PhotoInfo(), expected);
    EXPECT_TRUE(photos[1]->Unnecessary());
    EXPECT_FALSE(photo.Copied()); // no such file on this PC

    const TempDir other;
    // The Cache folder does not exist yet; saving has to create it.
    cache.SaveData(other.File("Cache"));
    EXPECT_EQ(ReadFileBytes(other.File("Cache/SER1.cache")), TwoKoujis());
}

TEST_F(Pad3Cache, KeepsItsOrderWhateverTheFileSays) {
    CacheBytes b;
    // The file has b before A and the photo of 2000 bytes before that of 1000. Both koujis have
    // reference number 7, so their names decide, and loading has to turn both pairs round.
    b.Magic().I32(1).I32(2);
    b.I32(1).I32(7).S16("b").I32(0);
    b.I32(1).I32(7).S16("A").I32(1);
    b.I32(1).S16("f").I32(2);
    PhotoRecord(b, "big.jpg", 2000);
    PhotoRecord(b, "small.jpg", 1000);
    WriteFileBytes(CacheFile(), b.Bytes());
    TPad3Cache cache("SER1");
    cache.LoadData(FDir.Path());
    const auto koujis = cache.Koujis();
    ASSERT_EQ(koujis.size(), 2u);
    EXPECT_EQ(koujis[0]->KoujiName(), "A");
    EXPECT_EQ(koujis[0]->Folders()[0]->Images()[0]->OriginalFileName(), "small.jpg");
    // Names compare without regard to case, so the lookup finds it both ways.
    EXPECT_EQ(cache.FindKouji("a", 7, false), koujis[0]);
    // A kouji is identified by name and reference number together; with false as the last argument
    // a miss gives null and adds nothing.
    EXPECT_EQ(cache.FindKouji("A", 8, false), nullptr);
    // With true the missing kouji is made. It has the same name as an existing one but the lower
    // number, 3 against 7, so it goes to the front and not to the end.
    TPad3KoujiCache* made = cache.FindKouji("A", 3, true);
    EXPECT_EQ(cache.Koujis().front(), made);
}

TEST_F(Pad3Cache, RefusesDamagedFilesAndIsEmptyAfterwards) {
    const QByteArray good = TwoKoujis();
    // Wraps a kouji record in a valid file head with a count of 1, so that a case has to spell out
    // just the damaged part.
    const auto withKouji = [](const std::function<void(CacheBytes&)>& kouji) {
        CacheBytes b;
        b.Magic().I32(1).I32(1);
        kouji(b);
        return b.Bytes();
    };
    // Counts and lengths from the file are checked before use: negative ones are refused, and so
    // are those that need more bytes than are left. The cut of 7 bytes takes the final 4-byte
    // photo count and reaches into the folder name before it, so that name no longer fits.
    struct Case {
        const char* Name;
        QByteArray Bytes;
        const char* Message; // part of the error's message
    } cases[] = {
        {"another magic", QByteArray("Pad2Data\0\0", 10) + good.mid(10), "unknown data."},
        {"file version 2", CacheBytes().Magic().I32(2).I32(0).Bytes(), "unknown version."},
        {"kouji record of version 2", withKouji([](CacheBytes& b) { b.I32(2).I32(0).S16("k").I32(0); }),
         "unknown data version 2"},
        {"folder record of version 0",
         withKouji([](CacheBytes& b) { b.I32(1).I32(0).S16("k").I32(1).I32(0).S16("f").I32(0); }),
         "unknown data version 0"},
        {"photo record of version 2",
         withKouji([](CacheBytes& b) { b.I32(1).I32(0).S16("k").I32(1).I32(1).S16("f").I32(1).I32(2); }),
         "unknown data version."},
        {"cut off at the end", good.left(good.size() - 7), "left in the cache stream"},
        {"only the magic", good.left(10), "Stream read error"},
        {"negative kouji count", CacheBytes().Magic().I32(1).I32(-1).Bytes(), "invalid count -1"},
        {"negative name length", withKouji([](CacheBytes& b) { b.I32(1).I32(0).I32(-2); }),
         "invalid count -2"},
        {"name longer than the file", withKouji([](CacheBytes& b) { b.I32(1).I32(0).I32(0x7FFFFFFF); }),
         "left in the cache stream"},
        {"date that is no number", withKouji([](CacheBytes& b) {
             // One folder and one photo are announced correctly, so reading gets as far as the
             // photo's first date, which is not a number.
             b.I32(1).I32(0).S16("k").I32(1).I32(1).S16("f").I32(1);
             b.I32(1).S8("a.jpg").Date(std::numeric_limits<double>::quiet_NaN());
         }),
         "invalid date"},
        {"photo information longer than the file", withKouji([](CacheBytes& b) {
             // The fields before the information block are valid. Its length is 2 to the power of
             // 60 with no bytes following, so it has to be checked against the rest of the file.
             b.I32(1).I32(0).S16("k").I32(1).I32(1).S16("f").I32(1);
             b.I32(1).S8("a.jpg").Date(Taken).I64(5).S8("").I64(0).Date(0).Bool(false).I64(int64_t(1) << 60);
         }),
         "left in the cache stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A good file is loaded first, so that the cache holds two koujis when the damaged one is
        // read.
        WriteFileBytes(CacheFile(), good);
        TPad3Cache cache("SER1");
        cache.LoadData(FDir.Path());
        ASSERT_EQ(cache.Koujis().size(), 2u);
        WriteFileBytes(CacheFile(), c.Bytes);
        try {
            cache.LoadData(FDir.Path());
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_TRUE(ExceptionMessage(e).contains(QString::fromUtf8(c.Message)))
                << ExceptionMessage(e).toStdString();
        }
        // The koujis of the first load must be gone as well, not just those of the damaged file:
        // after a failed load the cache holds nothing, neither old nor half-read data.
        EXPECT_TRUE(cache.Koujis().empty());
    }
}

TEST_F(Pad3Cache, SetsAnUnreadableFileAsideAndStartsEmpty) {
    // The name of the file set aside contains the current time, so the clock is stopped to make it
    // predictable and to let the second file collide with the first.
    SetNowForTesting(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    // This fixture does not reset the clock itself; the guard does so even when a failed ASSERT
    // leaves the test early.
    const auto restoreClock = qScopeGuard([] { SetNowForTesting(QDateTime()); });
    // The explicit length keeps the zero bytes in the middle: 8 letters, 2 zeros and 7 letters
    // make 17.
    const QByteArray damaged("Pad3Data\0\0garbage", 17);
    WriteFileBytes(CacheFile(), damaged);
    TPad3Cache cache("SER1");
    // True reports that a file was set aside; the failed load raises no exception here, unlike
    // LoadData.
    EXPECT_TRUE(cache.LoadDataOrSetAside(FDir.Path()));
    EXPECT_TRUE(cache.Koujis().empty());
    EXPECT_FALSE(QFile::exists(CacheFile()));
    const QStringList aside = QDir(FDir.Path()).entryList({"SER1.cache.damaged-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The damaged file is renamed with its content intact, not deleted.
    EXPECT_EQ(ReadFileBytes(FDir.File(aside[0])), damaged);

    // A second damaged file of the same second gets a name of its own.
    WriteFileBytes(CacheFile(), "junk");
    EXPECT_TRUE(cache.LoadDataOrSetAside(FDir.Path()));
    EXPECT_EQ(QDir(FDir.Path()).entryList({"SER1.cache.damaged-*"}, QDir::Files),
              QStringList({"SER1.cache.damaged-20240305-100000", "SER1.cache.damaged-20240305-100000(2)"}));

    // A readable file, or none, is no reason to set anything aside.
    EXPECT_FALSE(cache.LoadDataOrSetAside(FDir.Path()));
    WriteFileBytes(CacheFile(), TwoKoujis());
    EXPECT_FALSE(cache.LoadDataOrSetAside(FDir.Path()));
    EXPECT_EQ(cache.Koujis().size(), 2u);
}

TEST_F(Pad3Cache, FolderAndFileNamesOfTheCache) {
    TPad3Cache cache("SER1");
    // Neither a missing folder nor a missing file is a failure.
    cache.LoadData(FDir.File("missing"));
    cache.LoadData(FDir.Path());
    // An empty folder path is an error for loading and saving alike, unlike a folder that is
    // merely missing.
    const std::function<void()> calls[] = {[&] { cache.LoadData(""); }, [&] { cache.SaveData(""); }};
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const TPad3Cache::EInnerError& e) {
            EXPECT_EQ(e.Message(), "directory path is empty.");
        }
    }
    // A regular file stands where a parent folder would be needed, so the folder cannot be created
    // below it.
    WriteFileBytes(FDir.File("file"), "x");
    try {
        cache.SaveData(FDir.File("file/Cache"));
        ADD_FAILURE() << "no error";
    } catch (const TPad3Cache::EInnerError& e) {
        EXPECT_EQ(e.Message(), "can not create directory : " + FDir.File("file/Cache"));
    }

    // The serial comes from the tablet and only ever names a file of the folder.
    const struct {
        const char* Serial;
        const char* File;
    } names[] = {
        {"SER1", "SER1.cache"}, {"../../x", ".._.._x.cache"}, {"", "_.cache"}, {"a\\b\nc", "a_b_c.cache"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.Serial);
        TPad3Cache named(QString::fromUtf8(n.Serial));
        EXPECT_EQ(named.DataFileName(), QString::fromUtf8(n.File));
        named.FindKouji("k", 0, true);
        named.SaveData(FDir.File("Cache"));
        EXPECT_TRUE(QFile::exists(FDir.File("Cache/") + QString::fromUtf8(n.File)));
    }
    // Written aside and renamed: nothing else is left in the folder.
    EXPECT_EQ(QDir(FDir.File("Cache")).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

class Pad3CacheOnTablet : public Pad3Cache {
protected:
    Pad3CacheOnTablet() : FTablet(TabletDescription{}) {
        // The first number is the id used for the kouji's folder on the tablet, the last one its
        // reference number.
        FTablet.AddKouji(TabletKouji{1, "第1工事", "試験建設", 0});
        FTablet.AddKouji(TabletKouji{2, "第2工事", "試験建設", 7});
        FStorage.Connect();
    }
    // Walks from tarvisol over kouji and the kouji's own folder down to pic. The id is padded with
    // zeros to eight digits, so kouji 1 is found in 00000001.
    QString PicId(int koujiId) {
        const QString tarvisol = FStorage.FindRootFolderId("tarvisol");
        const QString kouji = FStorage.FindSubFolderId(FStorage.FindSubFolderId(tarvisol, "kouji"),
                                                       QString::number(koujiId).rightJustified(8, u'0'));
        return FStorage.FindSubFolderId(kouji, "pic");
    }
    TabletAppSimulator FTablet;
    // Needs the tablet's id, so it has to stay declared after the tablet.
    TWPDStorage FStorage{FTablet.PnpId()};
};

TEST_F(Pad3CacheOnTablet, KeepsOnlyTheKoujisTheTabletStillLists) {
    TPad3Cache cache("SER1");
    // Of these four koujis the tablet lists two. A match needs both name and reference number, so
    // 第1工事 with number 5 goes although its name is on the tablet.
    cache.FindKouji("第1工事", 0, true);
    cache.FindKouji("第1工事", 5, true); // another reference number: another kouji
    cache.FindKouji("消えた工事", 0, true);
    cache.FindKouji("第2工事", 7, true);
    cache.UpdateKoujis(FStorage);
    QStringList live;
    for (const auto* kouji : cache.Koujis())
        live << QString("%1/%2").arg(kouji->KoujiName()).arg(kouji->ReferenceNumber());
    EXPECT_EQ(live, QStringList({"第1工事/0", "第2工事/7"}));
    // The dropped koujis are still counted: 第1工事 with number 5 and the one the tablet does not
    // know.
    EXPECT_EQ(cache.DeletedKoujiCount(), 2);
    cache.SaveData(FDir.Path());
    // The count in the saved file is 2, so the dropped koujis are not written; the remaining ones
    // have no folders yet.
    EXPECT_EQ(ReadFileBytes(CacheFile()), CacheBytes()
                                              .Magic()
                                              .I32(1)
                                              .I32(2)
                                              .I32(1)
                                              .I32(0)
                                              .S16("第1工事")
                                              .I32(0)
                                              .I32(1)
                                              .I32(7)
                                              .S16("第2工事")
                                              .I32(0)
                                              .Bytes());

    // Without a kouji list nothing changes.
    FTablet.Remove("tarvisol/koujidata.json");
    // The tablet does not know this kouji either. It would be dropped if a missing list were taken
    // for an empty one, so the count has to rise from 2 to 3.
    cache.FindKouji("新しい工事", 0, true);
    cache.UpdateKoujis(FStorage);
    EXPECT_EQ(cache.Koujis().size(), 3u);
}

TEST_F(Pad3CacheOnTablet, FollowsThePhotoFoldersAndPhotosOfTheTablet) {
    // The endings .jpg, .jpe and .JPEG count as photos and .png does not. The sizes 10, 20 and 30
    // rise with the names, so sorting by size gives the order of the names here.
    FTablet.AddPhoto(1, "20240301", "IMG_0001.jpg", QByteArray(10, 'a'));
    FTablet.AddPhoto(1, "20240301", "IMG_0002.JPEG", QByteArray(20, 'b'));
    FTablet.AddPhoto(1, "20240301", "IMG_0003.jpe", QByteArray(30, 'c'));
    FTablet.AddPhoto(1, "20240301", "note.png", QByteArray(5, 'd'));
    FTablet.AddPhoto(1, "20240302", "IMG_0004.jpg", QByteArray(10, 'e'));
    // This photo lies directly in pic and not in a folder below it, so it must not appear as a
    // folder.
    FTablet.Put(TabletAppSimulator::KoujiFolder(1) + "/pic/loose.jpg", "x");
    TPad3Cache cache("SER1");
    TPad3KoujiCache* kouji = cache.FindKouji("第1工事", 0, true);

    const auto folders = kouji->SearchSubFolders(FStorage, PicId(1));
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0]->FolderName(), "20240301");
    EXPECT_TRUE(folders[0]->Exists());
    const auto photos = folders[0]->SearchImages(FStorage);
    QStringList names;
    for (const auto* photo : photos)
        names << photo->OriginalFileName();
    EXPECT_EQ(names, QStringList({"IMG_0001.jpg", "IMG_0002.JPEG", "IMG_0003.jpe"}));
    EXPECT_FALSE(photos[0]->ObjectID().isEmpty());

    // A photo changed on the tablet is another photo; one deleted drops out.
    FTablet.Put(TabletAppSimulator::KoujiFolder(1) + "/pic/20240301/IMG_0001.jpg", QByteArray(11, 'a'));
    FTablet.Remove(TabletAppSimulator::KoujiFolder(1) + "/pic/20240301/IMG_0003.jpe");
    FTablet.Remove(TabletAppSimulator::KoujiFolder(1) + "/pic/20240302");
    EXPECT_EQ(kouji->SearchSubFolders(FStorage, PicId(1)).size(), 1u);
    // The folder object of the first search is used again; the second search updates the cache's
    // objects and keeps this one valid.
    EXPECT_EQ(folders[0]->SearchImages(FStorage).size(), 2u);
    EXPECT_EQ(folders[0]->Images().size(), 2u);
    // The two are the old IMG_0001.jpg of 10 bytes, which the one of 11 bytes replaces, and
    // IMG_0003.jpe, which was removed.
    EXPECT_EQ(folders[0]->DeletedImageCount(), 2);
    EXPECT_EQ(folders[0]->Images()[0]->OriginalSize(), 11); // the changed photo, by size

    cache.SaveData(FDir.Path());
    // A second cache object reads the file back, so the check sees what was saved and not what the
    // first one still holds in memory: the removed folder and the two dropped photos are not in
    // it.
    TPad3Cache again("SER1");
    again.LoadData(FDir.Path());
    const auto saved = again.Koujis()[0]->Folders();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]->Images().size(), 2u);
}

TEST_F(Pad3CacheOnTablet, APhotoChangedSinceItWasListedIsNotTaken) {
    FTablet.AddPhoto(1, "F", "a.jpg", phototest::Photo(phototest::Pad3InfoXml({})));
    TPad3Cache cache("SER1");
    TPad3FolderCache* folder = cache.FindKouji("第1工事", 0, true)->SearchSubFolders(FStorage, PicId(1))[0];
    TPad3ImageCache* photo = folder->SearchImages(FStorage)[0];
    // Replaced after the search, so the cache still has the old size while the tablet delivers a
    // longer file.
    FTablet.Put(TabletAppSimulator::KoujiFolder(1) + "/pic/F/a.jpg",
                phototest::Photo(phototest::Pad3InfoXml({}), 99) + "more");
    // The size mismatch is caught inside CopyToLocal, which logs it and returns false. The photo
    // is not marked unnecessary, so the failure is kept apart from a photo that is not wanted.
    EXPECT_FALSE(photo->CopyToLocal(FStorage, FDir.Path()));
    EXPECT_FALSE(photo->Unnecessary());
    EXPECT_EQ(FLog.Entries("TPad3ImageCache"),
              QStringList({"ESizeError is raised in CopyToLocal.(invalid stream size.)"}));
    // Hidden entries and folders are listed too, so neither a partial copy nor a folder made for
    // it would go unnoticed.
    EXPECT_EQ(QDir(FDir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 0);
}

} // namespace
