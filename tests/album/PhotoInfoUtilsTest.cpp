/*
 * Checks which files TPhotoInfoUtils lists as photos and when it takes an imported file for one
 * that is already in the album. A search fills the object's list, and SameDataExists then compares
 * a source file with that list, so the search has to come first. The sample photos are small JPEGs
 * built in memory with optional EXIF and APP7 segments, so that two files can differ in one chosen
 * part. The last test puts special files beside a photo and runs the search on a second thread, to
 * notice if it hangs.
 */
#include "album/UnitPhotoInfoUtils.h"

#include "JpegSamples.h"
#include "TestSupport.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

using namespace jpegsamples;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// The 3 of kokubanType is the only one in this text. SamePhotoTest looks for that digit to change
// a single byte.
const QByteArray PhotoInfo =
    "<KoujiInfo kokubanType=\"3\"><name title=\"工事名\" value=\"第1工区\"/></KoujiInfo>";

// A tablet photo: a small frame with an EXIF block and the photo information in APP7.
const QByteArray Shot("2024:05:01 09:30:00", 20);

// Passing nullopt as app7 or false as exif leaves that segment out. Equal arguments are meant to
// give equal bytes, which the cases that expect a match rely on.
QByteArray Photo(const QByteArray& date = Shot, const std::optional<QByteArray>& app7 = PhotoInfo,
                 bool exif = true) {
    TExifSpec spec;
    spec.DateTime = date;
    QByteArray segments;
    if (exif)
        segments += Segment(0xE1, ExifPayload(spec));
    if (app7)
        segments += Segment(0xE7, *app7);
    return InsertAfterSoi(Flat(16, 16, 3, 200, 120, 40), segments);
}

TEST(PhotoInfoUtils, SamePhotoTest) {
    QByteArray changedInfo = PhotoInfo;
    // One digit replaces another, so the file keeps its size and only the content of the photo
    // information can tell the two apart.
    changedInfo[changedInfo.indexOf('3')] = '4';
    struct Case {
        const char* what;
        QByteArray inAlbum;
        QByteArray source;
        bool same;
    };
    const Case cases[] = {
        {"a copy of the photo", Photo(), Photo(), true},
        {"one byte of the photo information changed", Photo(), Photo(Shot, changedInfo), false},
        {"another shooting date", Photo(), Photo(QByteArray("2024:05:01 09:30:01", 20)), false},
        {"another size", Photo(), Photo(Shot, PhotoInfo + " "), false},
        {"no EXIF in either", Photo(Shot, PhotoInfo, false), Photo(Shot, PhotoInfo, false), true},
        {"no photo information in either", Photo(Shot, std::nullopt), Photo(Shot, std::nullopt), true},
        // The same size: the other photo's segment carries the bytes as a comment.
        {"photo information in one only", Photo(),
         InsertAfterSoi(Photo(Shot, std::nullopt), Segment(0xFE, PhotoInfo)), false},
    };
    // The two files have different names and folders, so a match can only come from what is in
    // them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFileBytes(dir.File("album/20240501-093000.jpg"), c.inAlbum);
        WriteFileBytes(dir.File("import/photo.jpg"), c.source);
        TPhotoInfoUtils utils;
        ASSERT_EQ(utils.SearchDirectoryPhotos(dir.File("album")), 1);
        EXPECT_EQ(utils.SameDataExists(dir.File("import/photo.jpg")), c.same);
    }
}

TEST(PhotoInfoUtils, WhichFilesAreListed) {
    TempDir dir;
    const QByteArray photo = Photo();
    for (const char* name :
         {"a.jpg", "b.JPEG", "c.Jpg", "d.png", "e.jpe", "jpg", "sub/f.jpg", "sub/deep/g.jpg", "sub2/h.jpeg"})
        WriteFileBytes(dir.File(name), photo);
    // A folder with a photo's name must not be counted.
    QDir().mkpath(dir.File("folder.jpg"));

    TPhotoInfoUtils utils;
    // The three are a.jpg, b.JPEG and c.Jpg: letter case does not matter, but "e.jpe" and a bare
    // "jpg" do not count.
    EXPECT_EQ(utils.SearchDirectoryPhotos(dir.Path()), 3);
    // SearchPhotos goes exactly one level down: it leaves out the photos in the folder itself and
    // sub/deep/g.jpg.
    EXPECT_EQ(utils.SearchPhotos(dir.Path()), 2); // sub/f.jpg and sub2/h.jpeg
    EXPECT_EQ(utils.SearchPhotos(dir.File("missing")), 0);
    // The search of the missing folder has emptied the list that the earlier searches filled.
    EXPECT_EQ(utils.Count(), 0);

    EXPECT_THROW(utils.SameDataExists(dir.File("missing.jpg")), EFOpenError);
}

// A FIFO, a socket and a link to the FIFO, all named like photos, beside a real
// photo: only the photo is listed. Opening the FIFO would wait for a writer for
// ever; should the search block, the test opens the FIFO once for writing so
// the search can end.
TEST(PhotoInfoUtils, SpecialFilesNamedLikePhotosAreNotListed) {
    TempDir dir;
    WriteFileBytes(dir.File("photos/a.jpg"), Photo());
    const QByteArray fifo = QFile::encodeName(dir.File("photos/b.jpg"));
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(dir.File("photos/c.jpg"));
    // A socket path has to fit the small fixed array in sockaddr_un, so a very long temporary
    // folder stops the test here instead of overrunning it. The strict comparison leaves room for
    // the closing zero.
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(symlink(fifo.constData(), QFile::encodeName(dir.File("photos/d.jpg")).constData()), 0);

    for (const bool fromRoot : {false, true}) {
        SCOPED_TRACE(fromRoot ? "SearchPhotos" : "SearchDirectoryPhotos");
        TPhotoInfoUtils utils;
        // The future from std::async waits for its thread when it is destroyed, so a search that
        // hangs has to be released below or the test would never end.
        auto search = std::async(std::launch::async, [&] {
            return fromRoot ? utils.SearchPhotos(dir.Path()) : utils.SearchDirectoryPhotos(dir.File("photos"));
        });
        if (search.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the search waits on the FIFO";
            // O_NONBLOCK makes this open fail at once when nobody is reading the FIFO, so the
            // rescue itself cannot hang. If the search is waiting, the open lets it go on, and the
            // close gives it the end of the file.
            const int writer = open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                close(writer);
        }
        int found = -1;
        EXPECT_NO_THROW(found = search.get());
        EXPECT_EQ(found, 1);
    }
    close(sock);
}

} // namespace
