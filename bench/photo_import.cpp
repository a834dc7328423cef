// Importing a kouji of 500 photos (2-5 MB each, with EXIF and APP7 photo
// information) from a third-generation folder tablet into the Pictures folder
// with the photo import thread, against `cp -r` of the same photo folders in
// the same run. The two alternate, cp -r first (ABAB...), for 7 pairs, so both
// meet the same load of the machine. Prints "ratio: <ours / cp -r>" of the
// throughputs (the inverse of the median times) and the process's peak memory
// (targets: 0.95 or more, under 200 MB).

#include "album/UnitKoujiInfo.h"
#include "padlink/UnitWPDFileImporter2.h"

#include "BenchPhotos.h"
#include "BenchRatio.h"
#include "BenchRun.h"
#include "TestTablet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int PhotoCount = 500;
constexpr int FolderCount = 5;
constexpr int MinPhotoBytes = 2 << 20;
constexpr int MaxPhotoBytes = 5 << 20;
constexpr int KoujiId = 1;
const char* const KoujiName = "ベンチ工事";
constexpr int PairCount = 7;

QByteArray PhotoInfo(int album) {
    return QStringLiteral(
               "<TarvisolConnectPhotoInfo version=\"1\">"
               "<device versionCode=\"600\" model=\"KYT34\"/>"
               "<kouji name=\"%1\" company=\"ベンチ建設\" calsReferenceNumber=\"0\" createdAt=\"2024-03-01 "
               "09:00\"/>"
               "<kokuban templateVersion=\"1\" templateRevision=\"2\" templateId=\"3\"><fields>"
               "<_ index=\"0\" type=\"koujiName\" fieldname=\"工事名\" fieldtitle=\"工事名\" value=\"%1\"/>"
               "<_ index=\"1\" type=\"albumName\" fieldname=\"工種\" fieldtitle=\"工種\" value=\"工種%2\"/>"
               "<_ index=\"2\" type=\"text\" fieldname=\"測点\" fieldtitle=\"測点\" value=\"No.%2\"/>"
               "</fields><photoTagInfo><tag index=\"1\">大分類</tag></photoTagInfo></kokuban>"
               "</TarvisolConnectPhotoInfo>")
        .arg(QString::fromUtf8(KoujiName))
        .arg(album)
        .toUtf8();
}

QByteArray Photo(int size, int index, std::mt19937_64& random) {
    return BenchPhoto(size, QDateTime(QDate(2024, 3, 1), QTime(9, 0)).addSecs(index * 7), PhotoInfo(index % 4),
                      random);
}

// The tablet with its kouji and photos and an empty home for the import, made once.
class TBench {
public:
    TBench() {
        const QString root = FTablet.Path("Internal/tarvisol");
        QDir().mkpath(root + "/connect");
        testsupport::WriteFileBytes(root + "/koujidata.json",
                  QStringLiteral("{\"kouji\":[{\"id\":%1,\"name\":\"%2\",\"companyName\":\"ベンチ建設\","
                                 "\"calsReferenceNumber\":0,\"createdAt\":0,\"updatedAt\":0}]}")
                      .arg(KoujiId)
                      .arg(QString::fromUtf8(KoujiName))
                      .toUtf8());
        FPicFolder = root + QStringLiteral("/kouji/%1/pic").arg(KoujiId, 8, 10, QChar(u'0'));
        std::mt19937_64 random(20240301);
        std::uniform_int_distribution<int> size(MinPhotoBytes, MaxPhotoBytes);
        const QDateTime first(QDate(2024, 3, 1), QTime(9, 0));
        for (int i = 0; i < PhotoCount; ++i) {
            const QString folder = FPicFolder + QStringLiteral("/%1").arg(20240301 + i % FolderCount);
            const QString path = folder + QString::asprintf("/IMG_%04d.jpg", i);
            const QByteArray photo = Photo(size(random), i, random);
            testsupport::WriteFileBytes(path, photo);
            SetModified(path, first.addSecs(i * 7));
            FBytes += photo.size();
        }
        qputenv("TARVISOL_APPDATA_DIR", QFile::encodeName(FDir.File("appdata")));
        qputenv("TARVISOL_PICTURES_DIR", QFile::encodeName(FDir.File("pictures")));
    }

    const QString& PicFolder() const { return FPicFolder; }
    int64_t Bytes() const { return FBytes; }
    QString PnpId() const { return FTablet.PnpId(); }
    // Empties the import's targets (the Pictures folder, the cache and cp's
    // folder) and lets the disk catch up, so each timed run starts alike.
    void Clean() {
        for (const char* name : {"pictures", "appdata", "cp"})
            QDir(FDir.File(name)).removeRecursively();
        QDir().mkpath(FDir.File("pictures"));
        sync();
    }
    QString CopyTarget() const { return FDir.File("cp"); }

private:
    testsupport::TestTablet FTablet{"KYT34", "BENCH0001"};
    testsupport::TempDir FDir;
    QString FPicFolder;
    int64_t FBytes = 0;
};

TBench& Bench() {
    static TBench bench;
    return bench;
}

void CopyWithCp() {
    const int code = QProcess::execute("cp", {"-r", Bench().PicFolder(), Bench().CopyTarget()});
    if (code != 0)
        throw std::runtime_error("cp -r failed");
}

void Import() {
    TWPDFileImporter2 importer;
    importer.SetDevicePnpId(Bench().PnpId());
    importer.SetKoujiId(KoujiId);
    importer.SetKoujiName(QString::fromUtf8(KoujiName));
    int photos = 0;
    TWPDCallbackType end = TWPDCallbackType::wctStarted;
    importer.SetCallback(
        [&](TWPDFileImporter2*, TWPDCallbackType type, std::unique_ptr<TKoujiInfoItem> item, int32_t) {
            if (item)
                ++photos;
            if (type != TWPDCallbackType::wctInterim && type != TWPDCallbackType::wctStarted)
                end = type;
        });
    RunWorker(importer);
    if (end != TWPDCallbackType::wctFinished || photos != PhotoCount)
        throw std::runtime_error(("import failed: " + importer.ErrorMessage()).toStdString());
}

TAlternatingPairs& Pairs() {
    static TAlternatingPairs pairs({"cp", [] { Bench().Clean(); }, &CopyWithCp},
                                   {"import", [] { Bench().Clean(); }, &Import});
    return pairs;
}

// Each iteration is one pair: cp -r, then the import, each into emptied targets.
void BM_AlternatingPairs(benchmark::State& state) {
    Pairs().Run(state);
}

} // namespace

BENCHMARK(BM_AlternatingPairs)->Iterations(PairCount)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The photos are made, and each side run once, before any timing.
    Bench().Clean();
    CopyWithCp();
    Bench().Clean();
    Import();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\n");
    Pairs().PrintPairs();
    // Throughputs of the same bytes: the inverse of the median times.
    const QByteArray measure = QStringLiteral("bytes per second of %1 photos, %2 MB, medians of alternating pairs")
                                   .arg(PhotoCount)
                                   .arg(double(Bench().Bytes()) / 1e6, 0, 'f', 0)
                                   .toUtf8();
    const double cp = Pairs().MedianA(), import = Pairs().MedianB();
    PrintRatio(import > 0 ? 1 / import : 0, cp > 0 ? 1 / cp : 0, "cp -r", measure.constData(), 0.95);
    const double peakMb = double(usage.ru_maxrss) / 1024.0;
    std::printf("peak memory: %.1f MB of the whole run (goal < 200 MB: %s)\n", peakMb,
                peakMb < 200 ? "met" : "MISSED");
    return 0;
}
