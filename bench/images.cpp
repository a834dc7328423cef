// JPEG decoding and thumbnails on a 4000 x 3000 photo made here:
//   decoding at 1/8 against a full decode (target: at most 20%), and a
//   thumbnail of 160 x 120 made by decoding at the best scale and resampling,
//   against loading the photo at full size with QImage and scaling it smoothly
//   (target: at most 100%).

#include "Image/UnitJpegUtils.h"
#include "Image/UnitResample.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>

namespace {

constexpr int PhotoWidth = 4000;
constexpr int PhotoHeight = 3000;
const QSize Thumbnail(160, 120);

// Something like a site photo: sky, ground, a few objects and sensor noise.
QByteArray MakePhoto() {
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
    std::mt19937 random(7);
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

const QByteArray& Photo() {
    static const QByteArray photo = MakePhoto();
    return photo;
}

struct TPhotoStream : rtl::TMemoryStream {
    TPhotoStream() { WriteBuffer(Photo()); }
};

QImage Decode(TJpegScale scale) {
    static TPhotoStream stream;
    stream.SetPosition(0);
    QImage bitmap;
    if (!DecodeJpegToBitmap(stream, bitmap, scale))
        std::abort();
    return bitmap;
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

void BM_DecodeFull(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Decode(TJpegScale::jsFull));
}
BENCHMARK(BM_DecodeFull)->Unit(benchmark::kMillisecond);

void BM_DecodeEighth(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Decode(TJpegScale::jsEighth));
}
BENCHMARK(BM_DecodeEighth)->Unit(benchmark::kMillisecond);

void BM_ThumbnailScaledDecodeAndResample(benchmark::State& state) {
    for (auto _ : state) {
        QImage decoded = Decode(BestScale(PhotoWidth, PhotoHeight, Thumbnail));
        QImage thumb(Thumbnail, Bitmap24Format);
        ResampleBitmap(decoded, thumb, ResampleFilter::Sinc);
        benchmark::DoNotOptimize(thumb);
    }
}
BENCHMARK(BM_ThumbnailScaledDecodeAndResample)->Unit(benchmark::kMillisecond);

void BM_ThumbnailQImageSmooth(benchmark::State& state) {
    for (auto _ : state) {
        const QImage full = QImage::fromData(Photo(), "JPEG");
        benchmark::DoNotOptimize(full.scaled(Thumbnail, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}
BENCHMARK(BM_ThumbnailQImageSmooth)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of every run for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            Times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintRatio(const char* what, double part, double whole, double target) {
    const double ratio = whole > 0 ? part / whole * 100 : 0;
    std::printf("%-58s %6.1f%%  (target <= %.0f%%: %s)\n", what, ratio, target,
                ratio <= target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Photo(); // made once, outside the timings
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.Times;
    if (t.count("BM_DecodeFull") && t.count("BM_DecodeEighth"))
        PrintRatio("1/8 decode vs full decode", t["BM_DecodeEighth"], t["BM_DecodeFull"], 20);
    if (t.count("BM_ThumbnailScaledDecodeAndResample") && t.count("BM_ThumbnailQImageSmooth"))
        PrintRatio("thumbnail (scaled decode + resample) vs QImage load + scale",
                   t["BM_ThumbnailScaledDecodeAndResample"], t["BM_ThumbnailQImageSmooth"], 100);
    benchmark::Shutdown();
    return 0;
}
