// The PDF writer's pictures: pixels handed over raw make the same document as
// the same pixels read from a PNG file.

#include "platform/HaruPdf.h"

#include "TestSupport.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <functional>

namespace {

// Pictures of the kinds a blackboard list places: a flat board with drawn
// shapes, an odd width whose rows are padded in memory, a one-pixel picture.
std::vector<QImage> Pictures() {
    // The pictures are built afresh on each call, so both documents compared below start from the
    // same pixels.
    std::vector<QImage> pictures;
    QImage board(1002, 752, QImage::Format_RGB888);
    board.fill(QColor(30, 90, 60));
    {
        // The block ends the painter before the board is copied into the list.
        QPainter painter(&board);
        painter.setPen(Qt::white);
        painter.drawRect(20, 20, 900, 600);
        painter.fillRect(QRect(100, 100, 200, 50), QColor(250, 240, 10));
    }
    pictures.push_back(board);
    QImage column(575, 752, QImage::Format_RGB888);
    // Neighbouring pixels and channels differ, so a shifted row or swapped colour changes the
    // document.
    for (int y = 0; y < column.height(); ++y)
        for (int x = 0; x < column.width(); ++x)
            column.setPixel(x, y, qRgb(x * 7 % 256, y * 3 % 256, (x ^ y) % 256));
    pictures.push_back(column);
    pictures.push_back(QImage(1, 1, QImage::Format_RGB888));
    pictures.back().fill(Qt::red);
    return pictures;
}

QByteArray Packed(const QImage& picture) {
    QByteArray rows;
    // RGB888 rows are aligned to four bytes: 575 pixels take 1725 bytes but 1728 in memory.
    // Copying row by row drops the padding, which would otherwise shift the rows after the first.
    for (int y = 0; y < picture.height(); ++y)
        rows.append(reinterpret_cast<const char*>(picture.constScanLine(y)), qsizetype(picture.width()) * 3);
    return rows;
}

// Builds one page per picture with the same size and placement whatever the loader, so only the
// way of loading can make two results differ.
QByteArray Document(const std::function<HPDF_Image(THaruDocument&, const QImage&, int)>& load) {
    THaruDocument doc;
    doc.SetCompressionMode(HPDF_COMP_ALL);
    int index = 0;
    for (const QImage& picture : Pictures()) {
        HPDF_Page page = doc.AddPage();
        HPDF_Image image = load(doc, picture, index++);
        EXPECT_EQ(THaruDocument::ImageWidth(image), picture.width());
        EXPECT_EQ(THaruDocument::ImageHeight(image), picture.height());
        doc.DrawImage(page, image, 10, 10, 300, 200);
    }
    return doc.SaveToBytes();
}

TEST(HaruPdf, RawPixelsMakeTheSameDocumentAsAPng) {
    testsupport::TempDir dir;
    // The index gives each picture its own file name.
    const QByteArray fromPng = Document([&](THaruDocument& doc, const QImage& picture, int index) {
        const QString path = dir.File(QStringLiteral("%1.png").arg(index));
        EXPECT_TRUE(picture.save(path, "PNG"));
        return doc.LoadPngImageFromFile(path);
    });
    const QByteArray fromPixels = Document([](THaruDocument& doc, const QImage& picture, int) {
        // These rows last until the lambda returns, while the document is saved later.
        const QByteArray rows = Packed(picture);
        return doc.LoadRawRgbImage(reinterpret_cast<const uchar*>(rows.constData()), picture.width(),
                                   picture.height());
    });
    // Keeps two empty or nearly empty results from passing as equal.
    ASSERT_GT(fromPng.size(), 1000);
    EXPECT_TRUE(fromPixels == fromPng) << fromPixels.size() << " bytes against " << fromPng.size();
}

TEST(HaruPdf, RawPicturesOfNoPixelsAreRefused) {
    THaruDocument doc;
    const uchar pixel[3] = {1, 2, 3};
    // The last pair is 65536 x 32768, or 2147483648 pixels, one more than a 32-bit int holds. The
    // buffer has a single pixel, so a size must be refused before pixels are read.
    for (const auto& [width, height] : {std::pair{0, 1}, {1, 0}, {-1, 5}, {1 << 16, 1 << 15}})
        EXPECT_THROW(doc.LoadRawRgbImage(pixel, width, height), EPDFLibError) << width << "x" << height;
}

} // namespace
