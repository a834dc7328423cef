/*
 * Fetches a photo from a simulated tablet into a work folder, places it in a target folder and
 * compares the resulting names and bytes. The fixture puts one small photo on the tablet, connects
 * the storage and looks up the photo's object id. The placing tests then call Fetch for a
 * temporary copy and hand it to Place, or to FindSame and MoveToFreeName one after the other, with
 * a name stem and an extension. The target lies inside the work folder, so a listing of the work
 * folder's own files shows what was left behind. A separate test without the fixture checks how
 * texts become folder names of limited length.
 */
#include "padlink/UnitLocalPhotoFolders.h"

#include "WPD/WPDStorage.h"

#include "TestSupport.h"
#include "TestTablet.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <map>

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// The regular files of a folder with their contents.
std::map<QString, QByteArray> FilesOf(const QString& folder) {
    std::map<QString, QByteArray> files;
    // Subfolders are not listed, so the target folder does not count when the work folder is
    // checked; hidden files are, so a hidden leftover would show.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files[name] = ReadFileBytes(folder + u'/' + name);
    return files;
}

class LocalPhotoFolders : public ::testing::Test {
protected:
    LocalPhotoFolders() {
        // The photo has to be on the tablet and the storage connected before its object id can be
        // looked up.
        FTablet.Put("Internal/DCIM/photo.jpg", Photo);
        FStorage.Connect();
        FPhotoId = FStorage.FindSubFileId(FStorage.FindRootFolderId("DCIM"), "photo.jpg");
        QDir().mkpath(Target());
    }
    QString Target() const { return FHome.File("target"); }

    // The length is 2 bytes of JPEG start marker plus 11 characters of text, 13 in all.
    const QByteArray Photo = QByteArray("\xFF\xD8photo bytes", 13);
    testsupport::TestTablet FTablet;
    // Declared after the tablet because its initializer asks the tablet for its id: members are
    // built in this order and destroyed in reverse, so the tablet outlives the storage.
    TWPDStorage FStorage{FTablet.PnpId()};
    QString FPhotoId;
    TempDir FHome;
};

TEST_F(LocalPhotoFolders, PlacesAPhotoBesideOthersWithoutReplacingAny) {
    const QByteArray other = QByteArray("\xFF\xD8other bytes", 13); // same size, other content
    // Before is the target's content, Placed the name expected for the stem 20240301-093000. A
    // file with the same bytes under the stem or a numbered form of it is reused; otherwise the
    // first free name is taken, where a name differing only in letter case counts as taken.
    struct Case {
        const char* Name;
        std::map<QString, QByteArray> Before;
        QString Placed;
        bool AlreadyThere;
    } cases[] = {
        {"empty folder", {}, "20240301-093000.jpg", false},
        {"the same photo is there", {{"20240301-093000.jpg", Photo}}, "20240301-093000.jpg", true},
        {"another photo of the same size", {{"20240301-093000.jpg", other}}, "20240301-093000(1).jpg", false},
        {"the name taken in other letter case",
         {{"20240301-093000.JPG", other}},
         "20240301-093000(1).jpg",
         false},
        {"the same photo under a numbered name",
         {{"20240301-093000.jpg", other},
          {"20240301-093000(1).jpg", other},
          {"20240301-093000(2).jpg", Photo}},
         "20240301-093000(2).jpg",
         true},
        {"first free name", {{"20240301-093000(1).jpg", other}}, "20240301-093000.jpg", false},
        {"another stem of the same photo is no copy",
         {{"20240301-093001.jpg", Photo}},
         "20240301-093000.jpg",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one target, so files of the previous case would otherwise still occupy
        // names.
        QDir(Target()).removeRecursively();
        QDir().mkpath(Target());
        for (const auto& [name, bytes] : c.Before)
            WriteFileBytes(Target() + u'/' + name, bytes);
        // A new object for each case, so nothing learned about the target in the previous case
        // carries over.
        TLocalPhotoFolders folders(FHome.Path());
        TFetchedPhotoFile fetched;
        ASSERT_TRUE(folders.Fetch(FStorage, FPhotoId, fetched));
        const auto placed = folders.Place(fetched, Target(), "20240301-093000", ".jpg");
        EXPECT_EQ(placed.Path, Target() + u'/' + c.Placed);
        EXPECT_EQ(placed.AlreadyThere, c.AlreadyThere);
        // The target must hold its earlier files unchanged plus the photo. Where the photo was
        // already there, the assignment writes the same bytes over themselves and the expected
        // count stays the same.
        auto expected = c.Before;
        expected[c.Placed] = Photo;
        EXPECT_EQ(FilesOf(Target()), expected);
        // Nothing is left in the work folder either way.
        EXPECT_EQ(FilesOf(FHome.Path()).size(), 0u);
    }
}

// The plain name is a link to a file with the very bytes of the photo and the name with (1) is a
// folder. Neither is accepted as the same photo, yet both names are occupied, so the photo goes to
// (2).
TEST_F(LocalPhotoFolders, OnlyRegularFilesAreCopiesButEveryNameIsTaken) {
    WriteFileBytes(FHome.File("elsewhere.jpg"), Photo);
    ASSERT_TRUE(QFile::link(FHome.File("elsewhere.jpg"), Target() + "/20240301-093000.jpg"));
    QDir().mkpath(Target() + "/20240301-093000(1).jpg");
    TLocalPhotoFolders folders(FHome.Path());
    TFetchedPhotoFile fetched;
    ASSERT_TRUE(folders.Fetch(FStorage, FPhotoId, fetched));
    const auto placed = folders.Place(fetched, Target(), "20240301-093000", ".jpg");
    EXPECT_EQ(placed.Path, Target() + "/20240301-093000(2).jpg");
    EXPECT_FALSE(placed.AlreadyThere);
}

TEST_F(LocalPhotoFolders, AFileThatAppearsAfterTheListingIsKept) {
    TLocalPhotoFolders folders(FHome.Path());
    TFetchedPhotoFile fetched;
    ASSERT_TRUE(folders.Fetch(FStorage, FPhotoId, fetched));
    // This search lists the target while it is still empty, so the file written next is unknown to
    // the listing and the move itself has to notice it.
    EXPECT_TRUE(folders.FindSame(Target(), "a", ".jpg", fetched.Path(), fetched.Size()).isEmpty());
    WriteFileBytes(Target() + "/a.jpg", "someone else's");
    EXPECT_EQ(folders.MoveToFreeName(fetched, Target(), "a", ".jpg"), Target() + "/a(1).jpg");
    EXPECT_EQ(ReadFileBytes(Target() + "/a.jpg"), "someone else's");
    EXPECT_EQ(ReadFileBytes(Target() + "/a(1).jpg"), Photo);
    // The listing knows both now.
    TFetchedPhotoFile again;
    // A second copy of the same photo: Place must recognise the one at a(1).jpg instead of going
    // on to a(2).jpg.
    ASSERT_TRUE(folders.Fetch(FStorage, FPhotoId, again));
    EXPECT_EQ(folders.Place(again, Target(), "a", ".jpg").Path, Target() + "/a(1).jpg");
}

TEST_F(LocalPhotoFolders, AFetchCutOffLeavesNothing) {
    FTablet.Device()->SetBufferSize(4);
    // The fault makes the first fetch below fail; the second one, with the same storage, photo and
    // target object, has to succeed.
    FTablet.Device()->AddFault({TFolderDeviceOperation::ReadObject, 0, 1, 6});
    TFetchedPhotoFile fetched;
    EXPECT_FALSE(fetched.Fetch(FStorage, FPhotoId, FHome.Path()));
    EXPECT_TRUE(fetched.Path().isEmpty());
    EXPECT_EQ(FilesOf(FHome.Path()).size(), 0u);

    ASSERT_TRUE(fetched.Fetch(FStorage, FPhotoId, FHome.Path()));
    EXPECT_TRUE(QFileInfo(fetched.Path()).fileName().startsWith(TFetchedPhotoFile::TemporaryPrefix));
    EXPECT_EQ(fetched.Head(), Photo);
    EXPECT_EQ(ReadFileBytes(fetched.Path()), Photo);
    // Taken before Remove, so the check does not depend on what Path returns afterwards.
    const QString path = fetched.Path();
    fetched.Remove();
    EXPECT_FALSE(QFile::exists(path));
}

// A leftover needs both the temporary prefix and the ending .tmp. The two files that meet one
// condition each must stay, which leaves 2 of 3.
TEST_F(LocalPhotoFolders, RemovesOnlyLeftoversOfItsOwn) {
    WriteFileBytes(FHome.File(TFetchedPhotoFile::TemporaryPrefix + "0123.tmp"), "cut off");
    WriteFileBytes(FHome.File(TFetchedPhotoFile::TemporaryPrefix + "0123.jpg"), "keep");
    WriteFileBytes(FHome.File("photo.tmp"), "keep");
    TLocalPhotoFolders(FHome.Path()).RemoveLeftovers();
    EXPECT_EQ(FilesOf(FHome.Path()).size(), 2u);
    EXPECT_FALSE(QFile::exists(FHome.File(TFetchedPhotoFile::TemporaryPrefix + "0123.tmp")));
}

// Separators and colons become hyphens, as does a dot at the start or end, while inner dots stay:
// ../../evil turns into -.-..-evil. Line breaks vanish, another control character becomes an
// underscore, and blank text gives an empty name.
TEST(LocalFolderName, TabletTextsBecomeOneFolderName) {
    // This character takes 3 bytes in UTF-8, so 85 of them fill 255 bytes exactly, well before the
    // limit of 127 characters is reached.
    const QString longName = QString(130, u'工');
    QString pairs;
    // Each of these takes 4 bytes in UTF-8 and two QString units. 63 make 252 bytes and 126 units;
    // a 64th would pass both limits, and cutting at 127 units would split a pair.
    for (int i = 0; i < 130; ++i)
        pairs += QString::fromUcs4(U"\U00020BB7");
    const struct {
        QString Text;
        QString Name;
    } cases[] = {
        {"基礎工", "基礎工"},
        {"../../evil", "-.-..-evil"},
        {"..", "--"},
        {"a/b\\c:d", "a-b-c-d"},
        {" \t ", ""},
        {"a\x01z", "a_z"},
        {"a\r\nb", "ab"},
        {QString(130, u'a'), QString(127, u'a')},
        // A file name here takes 255 bytes: 85 kanji, 63 characters outside the first plane.
        {longName, QString(85, u'工')},
        {pairs, pairs.left(126)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(LocalFolderNameOf(c.Text, 127), c.Name);
    }
    // Without a second argument the limit is 255, not the 127 used above.
    EXPECT_EQ(LocalFolderNameOf(QString(300, u'a')), QString(255, u'a'));
}

} // namespace
