/*
 * Checks the JPEG helpers on small files built in memory: finding the start marker, reading frame
 * size, EXIF data, comments and embedded thumbnails, extracting an application segment, and
 * decoding at reduced scale. ReadJpegInfoEx takes its flags in both directions: they say what to
 * look for and come back saying what was found. Damaged input is made by patching valid files, and
 * the expected result is an empty one with no exception leaving the readers. The decoding tests
 * cover rounding, premultiplied alpha and the size caps, and the last ones cover the fitting and
 * byte arithmetic.
 */
#include "Image/UnitJpegUtils.h"

#include "BytesStream.h"
#include "JpegSamples.h"
#include "platform/JpegDecoder.h"

#include <gtest/gtest.h>

namespace {
using namespace jpegsamples;

// A flat colour JPEG with an EXIF block and an APP7 payload, as the tablet writes them.
QByteArray TabletPhoto(const TExifSpec& exif = {}) {
    return InsertAfterSoi(Flat(40, 30, 3, 90, 120, 150),
                          Segment(0xE1, ExifPayload(exif)) + Segment(0xE7, "<TarvisolConnectPhotoInfo/>"));
}

TEST(JpegSoi, FoundAtZeroAfterAHeaderOrBySearch) {
    const QByteArray jpeg = Flat(24, 16, 3, 10, 20, 30);
    struct Row {
        int prefix;
        int64_t expected; // -1: no start-of-image marker
    } rows[] = {{0, 0}, {128, 128}, {300, 300}, {1100, -1}};
    // The prefix byte 0x11 cannot be taken for a marker. The search is limited: a start marker at
    // 300 is found, one at 1100 is not.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.prefix);
        TBytesStream s(QByteArray(row.prefix, '\x11') + jpeg);
        if (row.expected < 0) {
            // FindJpegSoi raises EAbort when it finds nothing, while ReadJpegFrameInfo turns the
            // same case into a width of -1.
            EXPECT_THROW(FindJpegSoi(s), EAbort);
            EXPECT_EQ(ReadJpegFrameInfo(s, true).Width, -1);
            continue;
        }
        EXPECT_EQ(FindJpegSoi(s), row.expected);
        // The stream is left standing on the marker, ready for the info reader called next.
        EXPECT_EQ(s.Position(), row.expected);
        uint8_t flags = 0;
        const TJpegInfoExRec rec = ReadJpegInfoEx(s, flags);
        EXPECT_EQ(rec.FWidth, 24);
        EXPECT_EQ(rec.FHeight, 16);
    }
    TBytesStream none(QByteArray(200, '\0'));
    EXPECT_THROW(FindJpegSoi(none), EAbort);
}

TEST(JpegFrameInfo, PixelFormatSizeExifAndPositionRestored) {
    struct Row {
        QByteArray jpeg;
        TPixelFormat format;
        bool exif;
    } rows[] = {
        {Flat(33, 17, 1, 128), TPixelFormat::pf8bit, false},
        {Flat(33, 17, 3, 1, 2, 3), TPixelFormat::pf24bit, false},
        {InsertAfterSoi(Flat(33, 17, 3, 1, 2, 3), Segment(0xE1, ExifPayload({}))), TPixelFormat::pf24bit,
         true},
    };
    for (const Row& row : rows) {
        TBytesStream s(row.jpeg);
        // Position 5 lies behind the start marker. The frame must be found all the same, and the
        // caller's position restored afterwards.
        s.SetPosition(5);
        const TJpegFrameInfo info = ReadJpegFrameInfo(s, true);
        EXPECT_EQ(info.PixelFormat, row.format);
        EXPECT_EQ(info.Width, 33);
        EXPECT_EQ(info.Height, 17);
        EXPECT_EQ(info.HasExif, row.exif);
        EXPECT_EQ(s.Position(), 5);
    }
}

TEST(JpegExif, BothByteOrdersGiveTheSameOrientationDateAndThumbnail) {
    const QByteArray thumbnail = Flat(16, 12, 3, 200, 10, 10);
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        TExifSpec exif;
        exif.BigEndian = bigEndian;
        exif.Thumbnail = thumbnail;
        TBytesStream s(TabletPhoto(exif));
        // The flags go in as the request and come back as the result, so an unchanged value means
        // that both parts were found.
        uint8_t flags = JpegInfoFlag::ExifInfo | JpegInfoFlag::ExifThumbnail;
        const TJpegInfoExRec rec = ReadJpegInfoEx(s, flags);
        EXPECT_EQ(flags, JpegInfoFlag::ExifInfo | JpegInfoFlag::ExifThumbnail);
        EXPECT_TRUE(rec.FIsExif);
        EXPECT_EQ(rec.FWidth, 40);
        EXPECT_EQ(rec.FHeight, 30);
        EXPECT_EQ(rec.FPixelFormat, TPixelFormat::pf24bit);
        // The picture and its thumbnail carry separate orientations, 6 and 8, which shows that the
        // two directories are not mixed up.
        EXPECT_EQ(rec.FExifRotatePos, 6);
        EXPECT_DOUBLE_EQ(rec.FExifDate, EncodeDateTime(2019, 4, 1, 9, 30, 0));
        ASSERT_TRUE(rec.FExifThumStream);
        EXPECT_EQ(rec.FExifThumStream->Bytes(), thumbnail);
        // The EXIF thumbnail comes as a stream of its own holding nothing else, rewound for
        // reading.
        EXPECT_EQ(rec.FExifThumStream->Position(), 0);
        EXPECT_EQ(rec.FExifThumWidth, 16);
        EXPECT_EQ(rec.FExifThumHeight, 12);
        EXPECT_EQ(rec.FExifThumRotatePos, 8);
    }
}

TEST(JpegExif, OnlyWhatTheFlagsAskForIsRead) {
    TBytesStream s(TabletPhoto());
    uint8_t flags = 0;
    TJpegInfoExRec rec = ReadJpegInfoEx(s, flags);
    EXPECT_EQ(flags, 0);
    EXPECT_TRUE(rec.FIsExif); // the EXIF segment comes before the frame
    // The photo itself says 6. Without the ExifInfo flag the orientation stays at its default of 1
    // and the date at 0, although the presence of EXIF is still noticed.
    EXPECT_EQ(rec.FExifRotatePos, 1);
    EXPECT_EQ(rec.FExifDate, 0);

    flags = JpegInfoFlag::ExifInfo;
    rec = ReadJpegInfoEx(s, flags);
    EXPECT_EQ(flags, JpegInfoFlag::ExifInfo);
    EXPECT_EQ(rec.FExifRotatePos, 6);
    EXPECT_FALSE(rec.FExifThumStream); // none in this photo, none asked for
}

TEST(JpegExif, DateTimeOriginalTexts) {
    const TDateTime expected = EncodeDateTime(2019, 4, 1, 9, 30, 0);
    // Lengths are given explicitly where the terminating zero belongs to the stored text: 19
    // characters plus the zero make 20. Accepted are blanks around the text, control bytes such as
    // tab between date and time, and a date alone, which means midnight. A date that cannot be
    // used gives 0. The four-byte text is short enough for TIFF to keep it inside the directory
    // entry instead of at an offset.
    struct Row {
        const char* name;
        QByteArray text;
        TDateTime date;
    } rows[] = {
        {"valid", QByteArray("2019:04:01 09:30:00", 20), expected},
        {"without its zero", "2019:04:01 09:30:00", expected},
        {"padded with blanks", QByteArray("  2019:04:01 09:30:00  ", 24), expected},
        {"tab and control bytes",
         QByteArray("2019:04:01\t\x01\x1e"
                    "09:30:00",
                    21),
         expected},
        {"date only", QByteArray("2019:04:01", 11), EncodeDateTime(2019, 4, 1)},
        {"blank", QByteArray("                   ", 20), 0},
        {"unknown date", QByteArray("    :  :     :  :  ", 20), 0},
        {"empty", QByteArray(), 0},
        {"inline short text", QByteArray("1:2", 4), 0},
        {"line feed stays", QByteArray("2019:04:01\n09:30:00", 20), 0},
        {"dashes", QByteArray("2019-04-01 09:30:00", 20), 0},
        {"month 13", QByteArray("2019:13:01 09:30:00", 20), 0},
        {"30 February", QByteArray("2019:02:30 09:30:00", 20), 0},
        {"hour 24", QByteArray("2019:04:01 24:00:00", 20), 0},
        {"trailing text", QByteArray("2019:04:01 09:30:00 JST", 24), 0},
        {"five-digit year", QByteArray("20190:04:01 09:30:00", 21), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool bigEndian : {false, true}) {
            TExifSpec exif;
            exif.BigEndian = bigEndian;
            exif.DateTime = row.text;
            TBytesStream s(TabletPhoto(exif));
            uint8_t flags = JpegInfoFlag::ExifInfo;
            const TJpegInfoExRec rec = ReadJpegInfoEx(s, flags);
            // An unusable date does not spoil the rest of the block: the flag stays set and the
            // orientation is still read.
            EXPECT_EQ(flags, JpegInfoFlag::ExifInfo);
            EXPECT_DOUBLE_EQ(rec.FExifDate, row.date);
            EXPECT_EQ(rec.FExifRotatePos, 6);
        }
    }
}

TEST(JpegExif, CommentAndAppThumbnail) {
    const QByteArray thumb = Flat(8, 8, 1, 77);
    // A vendor APP13 block with the thumbnail in its first half.
    const QByteArray app13 = "vendor" + thumb + QByteArray(thumb.size() + 8, '\0');
    // The APP0 payload contains zero bytes, so its length of 14 has to be given; otherwise the
    // text would end after JFIF.
    const QByteArray jpeg =
        InsertAfterSoi(Flat(20, 10, 3, 1, 2, 3), Segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14)) +
                                                     Segment(0xED, app13) + Segment(0xFE, "shot on site"));
    TBytesStream s(jpeg);
    uint8_t flags = JpegInfoFlag::AppThumbnail | JpegInfoFlag::Comment;
    const TJpegInfoExRec rec = ReadJpegInfoEx(s, flags);
    EXPECT_EQ(flags, JpegInfoFlag::AppThumbnail | JpegInfoFlag::Comment);
    EXPECT_EQ(rec.FComment, "shot on site");
    ASSERT_TRUE(rec.FAppThumStream);
    // Unlike the EXIF thumbnail, this stream is positioned on the start marker, behind the six
    // bytes of the vendor name, and not at 0.
    EXPECT_EQ(rec.FAppThumStream->Position(), 6);
    EXPECT_EQ(rec.FAppThumWidth, 8);
    EXPECT_EQ(rec.FAppThumHeight, 8);

    // The marker in the second half of the payload is not looked for.
    const QByteArray late = QByteArray(thumb.size() + 8, '\0') + thumb;
    TBytesStream s2(InsertAfterSoi(Flat(20, 10, 3, 1, 2, 3), Segment(0xED, late)));
    flags = JpegInfoFlag::AppThumbnail;
    EXPECT_FALSE(ReadJpegInfoEx(s2, flags).FAppThumStream);
    // Asked for but not found: the bit is cleared, and it was the only one.
    EXPECT_EQ(flags, 0);
}

TEST(JpegAppSegment, App7BeforeAndAfterTheStartOfScan) {
    const QByteArray photo = Flat(16, 16, 3, 5, 6, 7);
    const QByteArray info = "<TarvisolConnectPhotoInfo version=\"1\"/>";
    // The walk ends at the start of scan, so a segment placed just before the end marker is not
    // found. Of two APP7 segments the first one counts, and a header before the start marker does
    // not disturb the search.
    struct Row {
        const char* name;
        QByteArray jpeg;
        bool found;
    } rows[] = {
        {"after the EXIF block", TabletPhoto(), true},
        {"first of two", InsertAfterSoi(photo, Segment(0xE7, info) + Segment(0xE7, "second")), true},
        {"behind a 128-byte header", QByteArray(128, '\0') + InsertAfterSoi(photo, Segment(0xE7, info)),
         true},
        {"after the start of scan", InsertBeforeEoi(photo, Segment(0xE7, info)), false},
        {"none", photo, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TBytesStream s(row.jpeg);
        rtl::TMemoryStream target;
        // Old content in the target must be gone after the call, whether or not a segment was
        // found; a miss leaves the target empty.
        target.WriteBuffer(QByteArray("old"));
        EXPECT_EQ(ExtractJpegAppSegment(s, 7, target), row.found);
        EXPECT_EQ(target.Position(), 0);
        // The photo from TabletPhoto carries a different payload without the version attribute; it
        // is compared after the loop.
        if (row.found && QByteArray(row.name) != "after the EXIF block") {
            EXPECT_EQ(target.Bytes(), info);
        }
        EXPECT_EQ(target.Size() > 0, row.found);
    }
    TBytesStream s(TabletPhoto());
    rtl::TMemoryStream target;
    ASSERT_TRUE(ExtractJpegAppSegment(s, 7, target));
    EXPECT_EQ(target.Bytes(), "<TarvisolConnectPhotoInfo/>");
    // Application segments are numbered 0 to 15, so 16 cannot exist and gives false.
    EXPECT_FALSE(ExtractJpegAppSegment(s, 16, target));
}

// Damaged or hostile files give the documented empty results.
TEST(JpegHostile, SegmentsOffsetsAndCountsAreChecked) {
    using namespace ExifLayout;
    const QByteArray photo = Flat(16, 8, 3, 1, 2, 3);
    const QByteArray exif = ExifPayload({});
    // Overwrites bytes of a valid EXIF block, counted from its TIFF header. The replacement has
    // the length of what it replaces, so the segment around it stays correct and only the patched
    // field is wrong.
    auto patched = [&](int at, QByteArray bytes) {
        QByteArray p = exif;
        p.replace(TiffBase + at, bytes.size(), bytes);
        return InsertAfterSoi(photo, Segment(0xE1, p));
    };
    // Puts the bytes directly behind the start marker. They bring their own marker and length
    // field, which lets a row state a length that Segment would not produce.
    auto withSegment = [&](const QByteArray& raw) { return photo.left(2) + raw + photo.mid(2); };
    // A segment length includes its own two bytes, so 0 and 1 are impossible values. An IFD0 count
    // of 65535 puts the link to the next directory at 2 + 65535 * 12 = 786422 bytes into the
    // directory, far past the file. A width of 16 means that the frame was still found, -1 that it
    // was not, and 0 that the walk ended early without an error.
    struct Row {
        const char* name;
        QByteArray file;
        // A bad link to the EXIF directory leaves this true, because IFD0 itself was readable; a
        // bad date entry makes the whole block count as unread.
        bool exifRead; // flag bit 0 out
        // After a failure: what the plain frame walk from the failing position finds.
        int32_t width;
        bool app7Found;
    } rows[] = {
        {"empty", QByteArray(), false, -1, false},
        {"only the start marker", QByteArray("\xFF\xD8", 2), false, -1, false},
        {"segment length 0", withSegment(QByteArray("\xFF\xE7\x00\x00", 4)), false, 16, false},
        {"segment length 1", withSegment(QByteArray("\xFF\xE3\x00\x01", 4)), false, 16, false},
        {"segment longer than the file", withSegment(QByteArray("\xFF\xE7\xFF\xF0xx", 6)), false, -1, false},
        {"cut inside the frame header", photo.left(photo.indexOf("\xFF\xC0") + 6), false, -1, false},
        {"IFD0 far outside", patched(4, QByteArray("\xF0\xFF\xFF\xFF", 4)), false, -1, false},
        {"IFD0 count puts IFD1's link past the end", patched(Ifd0, QByteArray("\xFF\xFF", 2)), false, 16,
         false},
        {"EXIF IFD outside the stream", patched(Ifd0ExifEntry + 8, QByteArray("\x00\x00\x00\x7F", 4)), true,
         16, false},
        {"date count past the end", patched(DateEntry + 4, QByteArray("\xFF\xFF\xFF\xFF", 4)), false, -1,
         false},
        {"date offset past the end", patched(DateEntry + 8, QByteArray("\xF0\xFF\xFF\x7F", 4)), false, -1,
         false},
        // The strict walk simply ends at a segment that does not begin with FF.
        {"20 fill bytes", QByteArray("\xFF\xD8", 2) + QByteArray(20, '\x00') + photo.mid(2), false, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TBytesStream s(row.file);
        // Asks for everything, so that each optional reader meets the damage.
        uint8_t flags = 0x0F;
        const TJpegInfoExRec rec = ReadJpegInfoEx(s, flags);
        EXPECT_EQ((flags & JpegInfoFlag::ExifInfo) != 0, row.exifRead);
        EXPECT_EQ(rec.FWidth, row.width);
        if (!row.exifRead) {
            // A failure clears all the bits, not only the one for EXIF, and no partly read
            // thumbnail or date may remain in the record.
            EXPECT_EQ(flags, 0);
            EXPECT_FALSE(rec.FExifThumStream);
            EXPECT_FALSE(rec.FAppThumStream);
            EXPECT_EQ(rec.FExifDate, 0);
        }
        rtl::TMemoryStream target;
        // The info reader leaves the stream somewhere else, so each of the next calls gets it
        // rewound.
        s.SetPosition(0);
        EXPECT_EQ(ExtractJpegAppSegment(s, 7, target), row.app7Found);
        EXPECT_EQ(target.Size(), 0);
        s.SetPosition(0);
        ReadJpegFrameInfo(s, true);
        // The position is restored even when no frame could be read.
        EXPECT_EQ(s.Position(), 0);
    }
}

TEST(JpegHostile, ThumbnailOutsideTheFileIsNoThumbnail) {
    TExifSpec spec;
    spec.Thumbnail = Flat(8, 8, 1, 50);
    QByteArray exif = ExifPayload(spec);
    // IFD1's length entry claims far more than the file holds.
    const int ifd1 = (jpegsamples::ExifLayout::DateText + int(spec.DateTime.size()) + 1) / 2 * 2;
    // Skips the two-byte entry count and two entries of 12 bytes, then 8 bytes to the value field
    // of the third. In either byte order the new length is at least 16777215, while the file is
    // tiny.
    exif.replace(ExifLayout::TiffBase + ifd1 + 2 + 2 * 12 + 8, 4, QByteArray("\xFF\xFF\xFF\x00", 4));
    TBytesStream s(InsertAfterSoi(Flat(16, 8, 3, 1, 2, 3), Segment(0xE1, exif)));
    uint8_t flags = JpegInfoFlag::ExifInfo | JpegInfoFlag::ExifThumbnail;
    const TJpegInfoExRec rec = ReadJpegInfoEx(s, flags);
    // Only the thumbnail is given up; the ExifInfo bit and the orientation survive.
    EXPECT_EQ(flags, JpegInfoFlag::ExifInfo);
    EXPECT_FALSE(rec.FExifThumStream);
    EXPECT_EQ(rec.FExifRotatePos, 6);
}

TEST(JpegDecode, ScaledSizesAreRoundedUp) {
    struct Size {
        int w, h;
    } sizes[] = {{1000, 750}, {17, 9}, {8, 8}, {1, 1}};
    // Columns are full, half, quarter and eighth size. A partial pixel counts as a whole one: 750
    // / 4 = 187.5 gives 188, and 17 / 8 gives 3. A side does not drop below 1.
    const int expected[][4][2] = {
        {{1000, 750}, {500, 375}, {250, 188}, {125, 94}},
        {{17, 9}, {9, 5}, {5, 3}, {3, 2}},
        {{8, 8}, {4, 4}, {2, 2}, {1, 1}},
        {{1, 1}, {1, 1}, {1, 1}, {1, 1}},
    };
    for (int components : {1, 3}) {
        for (size_t i = 0; i < std::size(sizes); ++i) {
            const QByteArray jpeg = Flat(sizes[i].w, sizes[i].h, components, 200, 100, 50);
            for (int scale = 0; scale < 4; ++scale) {
                SCOPED_TRACE(testing::Message() << components << " components, " << sizes[i].w << "x"
                                                << sizes[i].h << ", scale " << scale);
                TBytesStream s(jpeg);
                QImage bmp;
                ASSERT_TRUE(DecodeJpegToBitmap(s, bmp, TJpegScale(scale)));
                EXPECT_EQ(bmp.format(), Bitmap24Format);
                EXPECT_EQ(bmp.size(), QSize(expected[i][scale][0], expected[i][scale][1]));
                const QRgb centre = bmp.pixel(bmp.width() / 2, bmp.height() / 2);
                // A grey JPEG also decodes to 24 bits, with its one value in all three channels.
                const QRgb want = components == 1 ? qRgb(200, 200, 200) : qRgb(200, 100, 50);
                EXPECT_NEAR(qRed(centre), qRed(want), 3);
                EXPECT_NEAR(qGreen(centre), qGreen(want), 3);
                EXPECT_NEAR(qBlue(centre), qBlue(want), 3);
            }
        }
    }
}

TEST(JpegDecode, FourChannelsArePremultipliedWithTheirAlpha) {
    // Y 200, Cb and Cr neutral, alpha 128: grey 200 at half coverage.
    const uint8_t ycbcra[4] = {200, 128, 128, 128};
    // The encoder callback receives x, y and the channel; ignoring the first two gives a flat
    // picture, so scaling does not change the colour.
    const QByteArray jpeg = Encode(24, 16, 4, [&](int, int, int c) { return ycbcra[c]; });
    TBytesStream s(jpeg);
    QImage bmp;
    ASSERT_TRUE(DecodeJpegToBitmap(s, bmp, TJpegScale::jsHalf));
    EXPECT_EQ(bmp.format(), Bitmap32Format);
    EXPECT_EQ(bmp.size(), QSize(12, 8));
    const QRgb p = bmp.pixel(5, 4);
    EXPECT_NEAR(qAlpha(p), 128, 2);
    EXPECT_NEAR(qRed(p), (200 * 128 + 1) / 256, 3); // pixel() gives the stored premultiplied values back
    EXPECT_NEAR(qGreen(p), 100, 3);
    EXPECT_NEAR(qBlue(p), 100, 3);
}

TEST(JpegDecode, FourChannelColoursFollowTheJfifConversionExactly) {
    // Flat blocks at quality 100 decode without loss, so each pixel is the
    // JFIF conversion of its Y, Cb, Cr (rounded as libjpeg rounds), then
    // premultiplied with (colour * alpha + 1) div 256.
    struct Row {
        const char* name;
        uint8_t y, cb, cr, alpha;
        int red, green, blue; // premultiplied
    } rows[] = {
        {"neutral grey", 200, 128, 128, 255, 199, 199, 199}, // 200 each, then premultiplied
        {"red chroma", 100, 128, 200, 255, 200, 48, 99},     // 201, 49, 100
        {"blue chroma", 100, 200, 128, 255, 99, 74, 227},    // 100, 75, 228
        {"half covered", 200, 128, 128, 128, 100, 100, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const uint8_t ycbcra[4] = {row.y, row.cb, row.cr, row.alpha};
        TBytesStream s(Encode(
            16, 8, 4, [&](int, int, int c) { return ycbcra[c]; }, 100));
        QImage bmp;
        ASSERT_TRUE(DecodeJpegToBitmap(s, bmp));
        const QRgb p = bmp.pixel(7, 3);
        EXPECT_EQ(qAlpha(p), row.alpha);
        EXPECT_EQ(qRed(p), row.red);
        EXPECT_EQ(qGreen(p), row.green);
        EXPECT_EQ(qBlue(p), row.blue);
    }
}

TEST(JpegDecode, FromThePositionAndNotForDamage) {
    const QByteArray jpeg = Flat(10, 10, 3, 1, 2, 3);
    TBytesStream s("junk" + jpeg);
    // Decoding begins where the stream stands, here behind the four bytes of junk.
    s.SetPosition(4);
    QImage bmp;
    EXPECT_TRUE(DecodeJpegToBitmap(s, bmp));
    EXPECT_EQ(bmp.size(), QSize(10, 10));

    // A failed decode must leave the caller's bitmap as it was. The last case is cut off after 20
    // bytes, so it begins like a valid JPEG and still has no picture.
    const QImage before = bmp;
    for (const QByteArray& bad : {QByteArray(), QByteArray("not a jpeg"), jpeg.left(20)}) {
        TBytesStream b(bad);
        EXPECT_FALSE(DecodeJpegToBitmap(b, bmp));
        EXPECT_EQ(bmp, before);
    }
}

// A small JPEG whose frame header claims another size: its scan runs out long
// before the claimed picture ends, which the decoder fills in.
QByteArray ClaimingSize(int width, int height) {
    QByteArray jpeg = Flat(16, 16, 3, 90, 120, 150);
    // Finds the baseline frame header, which Flat is expected to write. After the marker come two
    // length bytes and one for the precision, so the height is at +5 and the width at +7, both
    // high byte first and at most 65535.
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

// The header's size is outside input: a picture over 16384 x 16384 pixels, or
// a decode over 8192 x 8192, is refused before anything is allocated; a picture
// at the cap decodes.
TEST(JpegDecode, APictureOverTheSizeCapIsNotDecoded) {
    // The last row separates the two caps: at 1/8 the result of 8188 x 8188 is below the decode
    // cap, so only the cap on the picture itself can refuse it.
    const struct {
        int width, height, scale;
        bool decoded;
    } rows[] = {
        {16384, 16384, 3, true},  // the picture at the cap: 2048 x 2048
        {16384, 16385, 3, false}, // one row over
        {16385, 16384, 3, false}, // one column over
        {8193, 8192, 0, false},   // the decoded size one column over
        {8192, 8193, 0, false},
        {65500, 65500, 0, false}, // about 17 GB at full scale
        {65500, 65500, 1, false},
        {65500, 65500, 2, false},
        {65500, 65500, 3, false}, // 8188 x 8188, 260 MB and seconds of work
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << ", scale " << row.scale);
        TBytesStream s(ClaimingSize(row.width, row.height));
        // A single red pixel serves as the mark for an untouched bitmap: after a refusal it must
        // compare equal to the copy.
        QImage bmp(1, 1, Bitmap24Format);
        bmp.fill(Qt::red);
        const QImage before = bmp;
        EXPECT_EQ(DecodeJpegToBitmap(s, bmp, TJpegScale(row.scale)), row.decoded);
        // The one size fits because a single row decodes, 16384 / 8 = 2048. A further accepted row
        // with another size would need its own expected value.
        if (row.decoded)
            EXPECT_EQ(bmp.size(), QSize(2048, 2048));
        else
            EXPECT_EQ(bmp, before);
    }
}

TEST(JpegDecode, TheCapsCountThePictureAndItsDecodedSize) {
    // At 1/2 a 16384 x 16384 picture meets both caps exactly and passes. At 1/8, 65535 rounds up
    // to 8192, which the decode cap allows, so the picture cap refuses it. An empty side and the
    // unsupported divisor 3 are refused as well.
    const struct {
        int width, height, denom;
        bool fits;
    } rows[] = {
        {8192, 8192, 1, true},   {8192, 8193, 1, false},  {8193, 8192, 1, false},
        {16384, 16384, 2, true}, {16384, 16384, 1, false}, {16384, 16385, 8, false},
        {65535, 65535, 8, false}, {0, 10, 1, false},       {10, 10, 3, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << " at 1/" << row.denom);
        EXPECT_EQ(platform::JpegDecodeFits(row.width, row.height, row.denom), row.fits);
    }
    // The platform decoder refuses on its own too.
    const QByteArray jpeg = ClaimingSize(16384, 16385);
    // The buffer matches the scaled size, 16385 / 8 rounded up to 2049 rows of 2048 pixels at 4
    // bytes. The refusal therefore comes from the cap, not from a lack of room.
    std::vector<uchar> bits(size_t(2048) * 2049 * 4);
    EXPECT_FALSE(platform::DecodeJpegScaled(reinterpret_cast<const uint8_t*>(jpeg.constData()),
                                            size_t(jpeg.size()), 8, bits.data(), 2048 * 4, 2048, 2049));
}

TEST(AspectFit, SizesFromTheBoxAndImage) {
    // A box side of 0 puts no limit on that direction: height 100 alone gives 100 * 4000 / 3000 =
    // 133. Results do not fall below 1, as with the 1000 x 1 image in a box one pixel wide. An
    // image side of 0 or less gives an invalid QSize instead.
    struct Row {
        int boxW, boxH, imgW, imgH;
        QSize fit;
    } rows[] = {
        {100, 100, 4000, 3000, {100, 75}}, {0, 100, 4000, 3000, {133, 100}},
        {100, 0, 4000, 3000, {100, 75}},   {200, 200, 400, 300, {200, 150}},
        {200, 200, 300, 400, {150, 200}},  {500, 375, 1002, 752, {500, 375}},
        {1, 1000, 1000, 1, {1, 1}},        {0, 0, 10, 10, {1, 1}},
        {100, 100, 0, 10, QSize()},        {100, 100, 10, -5, QSize()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.boxW << "x" << r.boxH << " " << r.imgW << "x" << r.imgH);
        EXPECT_EQ(CalcAspectFitSize(r.boxW, r.boxH, r.imgW, r.imgH), r.fit);
    }
}

TEST(ByteHelpers, ClampAndRound) {
    const std::pair<int, int> clamps[] = {{-5, 0}, {0, 0}, {128, 128}, {255, 255}, {256, 255}, {100000, 255}};
    for (auto [in, out] : clamps)
        EXPECT_EQ(ClampToByte(in), out) << in;
    // Halves go up, so 2.5 becomes 3 and not the even 2. Results outside 0 to 255 end at the
    // nearer limit.
    const std::pair<double, int> rounds[] = {{-0.5, 0}, {0.49, 0},    {0.5, 1},  {1.5, 2},
                                             {2.5, 3},  {254.5, 255}, {1e9, 255}};
    for (auto [in, out] : rounds)
        EXPECT_EQ(RoundToByte(in), out) << in;
}

} // namespace
