// Thumbnails of 160 x 120 from 12-megapixel photos (60 files of 4000 x 3000
// JPEGs made here), each read from its file and written as a JPEG file:
//   ours: decoding at the best scale and resampling, on one thread;
//   vipsthumbnail (Debian libvips-tools), on the same files in the same run,
//   also on one thread (VIPS_CONCURRENCY=1), the tool a user would reach for;
//   one run of it makes all 60, so its start-up is shared as ours is;
//   libjpeg-turbo alone decoding each file at 1/8 and nothing more: the floor.
// Prints "ratio: <ours / vipsthumbnail>" (goal: at least its throughput,
// ratio >= 1) and "ratio: <ours / 1/8 decode>" for information.

#include "BenchRatio.h"
#include "Image/UnitJpegUtils.h"
#include "Image/UnitResample.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

constexpr int PhotoWidth = 4000;
constexpr int PhotoHeight = 3000;
const QSize Thumbnail(160, 120);

// Something like a site photo: sky, ground, a few objects and sensor noise.
QByteArray MakePhoto(unsigned seed) {
    QImage image(PhotoWidth, PhotoHeight, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, PhotoHeight / 2);
    sky.setColorAt(0, QColor(90, 140, 210));
    sky.setColorAt(1, QColor(200, 220, 240));
    p.fillRect(0, 0, PhotoWidth, PhotoHeight / 2, sky);
    QLinearGradient ground(0, PhotoHeight / 2, 0, PhotoHeight);
    ground.setColorAt(0, QColor(120, 110, 90));
    ground.setColorAt(1, QColor(70, 60, 50));
    p.fillRect(0, PhotoHeight / 2, PhotoWidth, PhotoHeight / 2, ground);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pos(0, PhotoWidth), size(40, 600), colour(0, 255);
    for (int i = 0; i < 120; ++i) {
        p.setBrush(QColor(colour(random), colour(random), colour(random)));
        p.setPen(Qt::NoPen);
        p.drawEllipse(pos(random), pos(random) * 3 / 4, size(random), size(random));
    }
    p.end();
    std::normal_distribution<double> noise(0, 6);
    for (int y = 0; y < PhotoHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < PhotoWidth; ++x) {
            const int n = int(noise(random));
            auto c = [n](int v) { return std::clamp(v + n, 0, 255); };
            row[x] = qRgb(c(qRed(row[x])), c(qGreen(row[x])), c(qBlue(row[x])));
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(90);
    writer.write(image);
    return jpeg;
}

// Distinct photos, and the files made of them (each photo under several names).
constexpr int DistinctPhotos = 6;
constexpr int PhotoCount = 60;
constexpr int ThumbnailQuality = 85;
const QString VipsThumbnail = QStringLiteral("vipsthumbnail");

// The photos as files, and a folder for the thumbnails; made once, before any timing.
struct TPhotoFiles {
    QTemporaryDir Folder;
    QStringList Photos;
    QString Thumbnails;

    TPhotoFiles() {
        Thumbnails = Folder.filePath(QStringLiteral("thumbnails"));
        QDir().mkpath(Thumbnails);
        std::vector<QByteArray> photos;
        for (int i = 0; i < DistinctPhotos; ++i)
            photos.push_back(MakePhoto(7 + unsigned(i)));
        for (int i = 0; i < PhotoCount; ++i) {
            const QString path =
                Folder.filePath(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(photos[size_t(i % DistinctPhotos)]) <= 0)
                throw std::runtime_error("cannot write the photos");
            Photos << path;
        }
    }
};

TPhotoFiles& Files() {
    static TPhotoFiles files;
    return files;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}

void WriteThumbnail(const QImage& thumbnail, const QString& photo) {
    QImageWriter writer(Files().Thumbnails + u'/' + QFileInfo(photo).completeBaseName() + ".jpg", "JPEG");
    writer.setQuality(ThumbnailQuality);
    if (!writer.write(thumbnail))
        std::abort();
}

// The smallest decoding that still covers the thumbnail.
TJpegScale BestScale(int width, int height, QSize target) {
    for (TJpegScale scale : {TJpegScale::jsEighth, TJpegScale::jsQuarter, TJpegScale::jsHalf}) {
        const int k = 1 << int(scale);
        if ((width + k - 1) / k >= target.width() && (height + k - 1) / k >= target.height())
            return scale;
    }
    return TJpegScale::jsFull;
}

void BM_OurThumbnails(benchmark::State& state) {
    for (auto _ : state) {
        for (const QString& photo : Files().Photos) {
            rtl::TMemoryStream stream;
            stream.WriteBuffer(ReadFile(photo));
            stream.SetPosition(0);
            QImage decoded;
            if (!DecodeJpegToBitmap(stream, decoded, BestScale(PhotoWidth, PhotoHeight, Thumbnail)))
                std::abort();
            QImage thumb(Thumbnail, Bitmap24Format);
            ResampleBitmap(decoded, thumb, ResampleFilter::Sinc);
            WriteThumbnail(thumb, photo);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * PhotoCount);
}
BENCHMARK(BM_OurThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// One vipsthumbnail run over all the photos, as a user would start it.
void BM_VipsThumbnail(benchmark::State& state) {
    if (QStandardPaths::findExecutable(VipsThumbnail).isEmpty()) {
        state.SkipWithError("vipsthumbnail is not installed (Debian libvips-tools)");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
    const QStringList arguments =
        QStringList{"-s", QStringLiteral("%1x%2").arg(Thumbnail.width()).arg(Thumbnail.height()), "-o",
                    Files().Thumbnails + QStringLiteral("/%s.jpg[Q=%1]").arg(ThumbnailQuality)} +
        Files().Photos;
    for (auto _ : state) {
        QProcess vips;
        vips.setProcessEnvironment(environment);
        vips.start(VipsThumbnail, arguments);
        if (!vips.waitForFinished(-1) || vips.exitStatus() != QProcess::NormalExit || vips.exitCode() != 0) {
            state.SkipWithError("vipsthumbnail failed");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * PhotoCount);
}
BENCHMARK(BM_VipsThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// libjpeg-turbo decoding each file at 1/8 into RGB rows, read from the file
// as ours reads it; no resampling, no thumbnail written.
void BM_EighthDecode(benchmark::State& state) {
    std::vector<JSAMPLE> row;
    for (auto _ : state) {
        for (const QString& photo : Files().Photos) {
            const QByteArray bytes = ReadFile(photo);
            jpeg_decompress_struct info{};
            jpeg_error_mgr errors{};
            info.err = jpeg_std_error(&errors);
            jpeg_create_decompress(&info);
            jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                         static_cast<unsigned long>(bytes.size()));
            jpeg_read_header(&info, TRUE);
            info.scale_num = 1;
            info.scale_denom = 8;
            info.out_color_space = JCS_RGB;
            jpeg_start_decompress(&info);
            row.resize(size_t(info.output_width) * size_t(info.output_components));
            JSAMPROW rows[1] = {row.data()};
            while (info.output_scanline < info.output_height)
                jpeg_read_scanlines(&info, rows, 1);
            jpeg_finish_decompress(&info);
            jpeg_destroy_decompress(&info);
            benchmark::DoNotOptimize(row.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * PhotoCount);
}
BENCHMARK(BM_EighthDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Files(); // made once, outside the timings
    TRunTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Throughput is the inverse of the time for the same photos.
    PrintRatio(reporter.Rate("BM_OurThumbnails"), reporter.Rate("BM_VipsThumbnail"), "vipsthumbnail",
               "160 x 120 thumbnails of 12-megapixel JPEGs per second, one thread", 1.0);
    PrintRatio(reporter.Rate("BM_OurThumbnails"), reporter.Rate("BM_EighthDecode"), "libjpeg-turbo 1/8 decode",
               "photos per second: our thumbnails against the bare 1/8 decode of the same files (the floor)",
               NoGoal);
    return 0;
}
