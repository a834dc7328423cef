/*
 * Checks the built-in PNG pictures, the conversion of PNG to BMP and the composing of a board
 * picture from a front, a background and a colour number. Drawing is tested by comparison: the
 * function under test and a plainer call each paint a fresh transparent canvas, and the two images
 * must be equal. Conversion and composing are checked through decoded pixels, leading file bytes
 * and the exceptions for bad input, including that a failed call leaves the earlier output as it
 * was.
 */
#include "Image/UnitPngImage.h"

#include "TestSupport.h"
#include "platform/Bitmap.h"
#include "platform/SysUtils.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

const QStringList AllResources = {"LOADING",
                                  "KOKUBAN_BACK",
                                  "BTN_YES",
                                  "BTN_NO",
                                  "DIALOG_BACK",
                                  "BTN_CLOSE",
                                  "BTN_CONNECT",
                                  "KOKUBAN_CHECK",
                                  "OPTION_BTN",
                                  "BTN_SELECT_FOLDER_D",
                                  "BTN_SELECT_FOLDER_N",
                                  "SELECT_FOLDER_BACK",
                                  "BTN_CLOSE_X_S",
                                  "BTN_CLOSE_X_N",
                                  "LOADING_00",
                                  "LOADING_01",
                                  "LOADING_02",
                                  "LOADING_03",
                                  "LOADING_04",
                                  "LOADING_05",
                                  "LOADING_06",
                                  "LOADING_07",
                                  "LOADING_08",
                                  "KOKUBAN_BACK_W",
                                  "KOKUBAN_BACK_B",
                                  "KOKUBAN_BACK_Y",
                                  "KOKUBAN_BACK_G"};

QImage Canvas(int w = 300, int h = 200) {
    QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without the fill two canvases with the same
    // drawing could compare unequal.
    canvas.fill(Qt::transparent);
    return canvas;
}

template <class Draw> QImage Drawn(Draw draw) {
    QImage canvas = Canvas();
    QPainter painter(&canvas);
    draw(painter);
    return canvas;
}

TEST(PngResources, EveryNamedPictureIsCarried) {
    for (const QString& name : AllResources) {
        SCOPED_TRACE(name.toStdString());
        const QImage image = LoadPngResource(name);
        EXPECT_FALSE(image.isNull());
        // The trailing underscore leaves out plain KOKUBAN_BACK. The fixed size matters further
        // down, where pixel (501, 376) is taken as the centre of each coloured board.
        if (name.startsWith("KOKUBAN_BACK_")) {
            EXPECT_EQ(image.size(), QSize(1002, 752));
        }
    }
    EXPECT_THROW(LoadPngResource("NO_SUCH_PICTURE"), EResNotFound);
}

TEST(PngResources, CentredWithTheRectangleRightAndBottomExclusive) {
    // The offsets fit a picture of 143 by 44: 10 + (200 - 143) / 2 = 38 and 20 + (100 - 44) / 2 =
    // 48. In the last row the rectangle is narrower than the picture, which then hangs over both
    // sides: -31 + (11 - 143) / 2 = -97.
    struct Row {
        QRect rect;
        QPoint at;
    } rows[] = {{QRect(10, 20, 200, 100), QPoint(38, 48)},
                {QRect(0, 0, 143, 44), QPoint(0, 0)},
                {QRect(-31, 5, 11, 44), QPoint(-97, 5)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.at.x() << "," << row.at.y());
        const QImage centred = Drawn([&](QPainter& p) { DrawBtnYesPng(p, row.rect); });
        const QImage placed =
            Drawn([&](QPainter& p) { DrawPngResource(p, row.at.x(), row.at.y(), "BTN_YES"); });
        EXPECT_EQ(centred, placed);
    }
}

TEST(PngResources, StateAndFramePictures) {
    const QRect box(0, 0, 300, 200);
    auto centred = [&](const QString& name) {
        return Drawn([&](QPainter& p) { DrawPngResourceCentered(p, box, name); });
    };
    struct Row {
        int counter;
        const char* frame;
    } frames[] = {
        {0, "LOADING_00"}, {4, "LOADING_04"}, {9, "LOADING_00"}, {17, "LOADING_08"}, {19, "LOADING_01"}};
    // The counter may run on without being reset, since it wraps after nine frames: 9 gives frame
    // 0, 17 gives 8 and 19 gives 1.
    for (const Row& row : frames) {
        SCOPED_TRACE(row.counter);
        EXPECT_EQ(Drawn([&](QPainter& p) { DrawLoadingFramePng(p, box, row.counter); }), centred(row.frame));
    }
    // If these two frames looked alike, the comparisons above would pass even with the wrong frame
    // drawn.
    EXPECT_NE(centred("LOADING_00"), centred("LOADING_01"));
    EXPECT_EQ(Drawn([&](QPainter& p) { DrawBtnSelectFolderPng(p, box, true); }),
              centred("BTN_SELECT_FOLDER_D"));
    EXPECT_EQ(Drawn([&](QPainter& p) { DrawBtnSelectFolderPng(p, box, false); }),
              centred("BTN_SELECT_FOLDER_N"));
    EXPECT_EQ(Drawn([&](QPainter& p) { DrawBtnCloseXPng(p, box, true); }), centred("BTN_CLOSE_X_S"));
    EXPECT_EQ(Drawn([&](QPainter& p) { DrawBtnCloseXPng(p, box, false); }), centred("BTN_CLOSE_X_N"));
}

QByteArray PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(PngToBmp, WritesABmpFileOfTheSamePixels) {
    QImage image(7, 5, QImage::Format_RGB32);
    // Red and blue differ, so swapped channels would show: (10, 200, 30) would come back as (30,
    // 200, 10).
    image.fill(qRgb(10, 200, 30));
    image.setPixel(3, 2, qRgb(255, 0, 255));
    rtl::TMemoryStream source, target;
    source.WriteBuffer(PngBytes(image));
    // Writing leaves the position at the end, so the stream is rewound for the conversion to read
    // from the first byte.
    source.SetPosition(0);
    EXPECT_TRUE(PngStreamToBmpStream(source, target));
    const QByteArray bmp = target.Bytes();
    EXPECT_TRUE(bmp.startsWith("BM"));
    // QImage equality also compares the format, hence the conversion to the RGB32 of the source
    // image.
    EXPECT_EQ(QImage::fromData(bmp, "BMP").convertToFormat(QImage::Format_RGB32), image);

    rtl::TMemoryStream junk, out;
    junk.WriteBuffer(QByteArray("\x89PNG but not really"));
    junk.SetPosition(0);
    EXPECT_THROW(PngStreamToBmpStream(junk, out), EInvalidGraphic);
    // The refusal comes before anything is written, so the target stays empty.
    EXPECT_EQ(out.Size(), 0);
}

// Pictures from the tablet and the web service are bounded before they are
// decoded: a picture larger than the system draws, or a chunk that claims more
// bytes than there are, is refused by every reader of PNGs.
TEST(PngToBmp, RefusesPicturesBeyondTheirBounds) {
    // Only the width is over the bound; the pixels are never set because their values do not
    // matter.
    const QByteArray wide = PngBytes(QImage(5000, 1, QImage::Format_RGB32));
    const QByteArray claim = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAgAAAACAQAAAABN76BAWAEAZnRFWHQAAAAAAAAMSURBVHicY1jFEAoAAlcBAGZPGY8AAAAASUVORK5Cs7"
        "Ozs7Ozs7Ozs7Ozs7Ozs7Ozs2CC");
    testsupport::TempDir dir;
    // Each picture goes through both ways in, once as a stream and once as a front file on disk.
    for (const QByteArray& bytes : {wide, claim}) {
        rtl::TMemoryStream source, out;
        source.WriteBuffer(bytes);
        source.SetPosition(0);
        EXPECT_THROW(PngStreamToBmpStream(source, out), EInvalidGraphic);
        testsupport::WriteFileBytes(dir.File("front.png"), bytes);
        EXPECT_THROW(ComposeKokubanPng(dir.File("front.png"), "", 0), EInvalidGraphic);
    }
}

// A front picture as templates have it: an opaque red frame, transparent inside.
QString WriteFront(const testsupport::TempDir& dir, const QString& name = "front.png") {
    QImage front(100, 60, QImage::Format_ARGB32);
    front.fill(Qt::transparent);
    QPainter p(&front);
    // Rows 0 to 5 become red over the full width and the rest stays transparent. Later checks rely
    // on this: (50, 2) must show the front and (50, 30) whatever lies behind it.
    p.fillRect(0, 0, 100, 6, QColor(255, 0, 0));
    // The painter has to let go of the image before it is saved.
    p.end();
    const QString path = dir.File(name);
    front.save(path, "PNG");
    return path;
}

TEST(ComposeKokuban, BoardByColourUnderTheTransparentFront) {
    testsupport::TempDir dir;
    const QString front = WriteFront(dir);
    // At 10 by 10 this is smaller than the front, so blue at (50, 30) proves that the background
    // is spread over the whole picture.
    QImage blue(10, 10, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 255));
    const QString back = dir.File("back.png");
    blue.save(back, "PNG");
    // The order G, W, B, Y follows colour numbers 0 to 3. (501, 376) is the middle of a 1002 by
    // 752 board, as (50, 30) is of the 100 by 60 result, so scaling maps one onto the other.
    const QRgb boardCentre[] = {
        LoadPngResource("KOKUBAN_BACK_G").pixel(501, 376), LoadPngResource("KOKUBAN_BACK_W").pixel(501, 376),
        LoadPngResource("KOKUBAN_BACK_B").pixel(501, 376), LoadPngResource("KOKUBAN_BACK_Y").pixel(501, 376)};
    // An unknown colour such as 7 falls back to board 0. A background file that exists replaces
    // the board, while a missing one is no error and leaves the board of the given colour; a
    // missing front throws, as the last check shows.
    struct Row {
        int color;
        QString background;
        QRgb expected;
    } rows[] = {
        {0, "", boardCentre[0]}, {1, "", boardCentre[1]}, {2, dir.File("missing.png"), boardCentre[2]},
        {3, "", boardCentre[3]}, {7, "", boardCentre[0]}, {2, back, qRgb(0, 0, 255)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.color << " " << row.background.toStdString());
        const QImage picture = ComposeKokubanPng(front, row.background, row.color);
        EXPECT_EQ(picture.size(), QSize(100, 60));
        EXPECT_EQ(picture.format(), Bitmap24Format);
        EXPECT_EQ(picture.pixel(50, 30), row.expected);
        EXPECT_EQ(picture.pixel(50, 2), qRgb(255, 0, 0));
    }
    EXPECT_NE(boardCentre[0], boardCentre[1]);
    EXPECT_NE(boardCentre[2], boardCentre[3]);
    EXPECT_THROW(ComposeKokubanPng(dir.File("none.png"), "", 0), EFOpenError);
}

TEST(CreateKokuban, WritesTheOutputFormatAndKeepsTheOldPictureOnFailure) {
    testsupport::TempDir dir;
    const QString folder = dir.File(QString::fromUtf8("工事 1"));
    // The folder must exist before WriteFront, because QImage::save creates no directories. Its
    // name has a blank and non-ASCII characters, so these paths are covered too.
    ASSERT_TRUE(ForceDirectories(folder));
    const QString front = WriteFront(dir, QString::fromUtf8("工事 1/黒板.png"));
    struct Row {
        const char* name;
        // The leading bytes show that the extension of the output name, and not that of the front,
        // decides the format.
        QByteArray magic;
    } rows[] = {{"black.jpg", "\xFF\xD8"}, {"white.png", "\x89PNG"}, {"yellow.bmp", "BM"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString out = folder + "/" + row.name;
        CreateKokubanImage(front, QString(), out, 1);
        const QByteArray bytes = testsupport::ReadFileBytes(out);
        EXPECT_TRUE(bytes.startsWith(row.magic));
        const QImage picture = QImage::fromData(bytes);
        EXPECT_EQ(picture.size(), QSize(100, 60));
        // A threshold is used and not an exact colour because JPEG is lossy.
        EXPECT_GT(qRed(picture.pixel(50, 30)), 200); // the white board
    }
    const QString out = folder + "/black.jpg";
    // The loop has already written a good black.jpg, and these bytes are what the failing call
    // must leave in place.
    const QByteArray before = testsupport::ReadFileBytes(out);
    // A missing front surfaces here as EKokubanImageError, whereas ComposeKokubanPng throws
    // EFOpenError for it. The next call fails on its output extension although the front is good.
    EXPECT_THROW(CreateKokubanImage(dir.File("none.png"), QString(), out, 0), EKokubanImageError);
    EXPECT_THROW(CreateKokubanImage(front, QString(), folder + "/black.unknown", 0), EKokubanImageError);
    EXPECT_EQ(testsupport::ReadFileBytes(out), before);
    // No file with "composing" in its name may remain, neither after the successful calls nor
    // after the failed ones.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).filter("composing"), QStringList());
}

} // namespace
