#include "album/UnitPhotoInfoUtils.h"

#include "JpegSamples.h"
#include "TestSupport.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using namespace jpegsamples;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

const QByteArray PhotoInfo =
    "<KoujiInfo kokubanType=\"3\"><name title=\"工事名\" value=\"第1工区\"/></KoujiInfo>";

// A tablet photo: a small frame with an EXIF block and the photo information in APP7.
const QByteArray Shot("2024:05:01 09:30:00", 20);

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
    QDir().mkpath(dir.File("folder.jpg"));

    TPhotoInfoUtils utils;
    EXPECT_EQ(utils.SearchDirectoryPhotos(dir.Path()), 3);
    EXPECT_EQ(utils.SearchPhotos(dir.Path()), 2); // sub/f.jpg and sub2/h.jpeg
    EXPECT_EQ(utils.SearchPhotos(dir.File("missing")), 0);
    EXPECT_EQ(utils.Count(), 0);

    EXPECT_THROW(utils.SameDataExists(dir.File("missing.jpg")), EFOpenError);
}

} // namespace
