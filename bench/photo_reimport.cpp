// Importing a kouji of 200 photos (2-4 MB each, with EXIF and APP7 photo
// information) from a second-generation folder tablet with the photo import
// thread: the first import into an empty Pictures folder against a re-import
// of the unchanged kouji, which finds every photo on the PC already and reads
// only the beginnings of the tablet's photos. The two alternate, first import
// then re-import (ABAB...), for 5 pairs; prints "ratio: <re-import / first
// import>" of the throughputs (the inverse of the median times).

#include "album/UnitKoujiInfo.h"
#include "kokuban/UnitKokubanDataItem.h"
#include "padlink/UnitWPDFileImporter.h"
#include "platform/Stream.h"

#include "BenchPhotos.h"
#include "BenchRatio.h"
#include "BenchRun.h"
#include "TestTablet.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

using TType = TWPDFileImporter::TCallbackType;

constexpr int PhotoCount = 200;
constexpr int FolderCount = 5;
constexpr int MinPhotoBytes = 2 << 20;
constexpr int MaxPhotoBytes = 4 << 20;
constexpr int PairCount = 5;
const char* const KoujiName = "ベンチ工事";

// The blackboard data record of a photo folder.
QByteArray Record(int folder) {
    TKokubanDataItem item;
    item.SetKokubanType(9);
    item.SetKoujiName(QString::fromUtf8(KoujiName));
    item.SetKoujiKind(QStringLiteral("工種%1").arg(folder));
    item.SetValue("locate", QStringLiteral("No.%1").arg(folder));
    rtl::TMemoryStream stream;
    item.SaveToStream(stream, EncodeDateTime(2024, 3, 1));
    return stream.Bytes();
}

QByteArray PhotoInfo(int folder) {
    return QStringLiteral("<KoujiInfo kokubanType=\"9\"><name title=\"工事名\" value=\"%1\"/>"
                          "<kind title=\"工種\" value=\"工種%2\"/><locate title=\"測点\" value=\"No.%2\"/>"
                          "</KoujiInfo>")
        .arg(QString::fromUtf8(KoujiName))
        .arg(folder)
        .toUtf8();
}

// The tablet with its kouji and photos and an empty home for the import, made once.
class TBench {
public:
    TBench() {
        const QString kouji = FTablet.Path("Internal/DCIM/TarvCamera/kouji1");
        std::mt19937_64 random(20240302);
        std::uniform_int_distribution<int> size(MinPhotoBytes, MaxPhotoBytes);
        const QDateTime first(QDate(2024, 3, 1), QTime(9, 0));
        for (int f = 0; f < FolderCount; ++f)
            testsupport::WriteFileBytes(kouji + QStringLiteral("/%1/KokubanData.kd").arg(f), Record(f));
        for (int i = 0; i < PhotoCount; ++i) {
            const int folder = i % FolderCount;
            const QString path = kouji + QStringLiteral("/%1/IMG_%2.JPG").arg(folder).arg(i, 4, 10, QChar(u'0'));
            const QByteArray photo = BenchPhoto(size(random), first.addSecs(i * 7), PhotoInfo(folder), random);
            testsupport::WriteFileBytes(path, photo);
            SetModified(path, first.addSecs(i * 7));
            FBytes += photo.size();
        }
        qputenv("TARVISOL_APPDATA_DIR", QFile::encodeName(FDir.File("appdata")));
        qputenv("TARVISOL_PICTURES_DIR", QFile::encodeName(FDir.File("pictures")));
    }

    int64_t Bytes() const { return FBytes; }
    QString PnpId() const { return FTablet.PnpId(); }
    // Empties the Pictures folder and lets the disk catch up.
    void Clean() {
        QDir(FDir.File("pictures")).removeRecursively();
        QDir().mkpath(FDir.File("pictures"));
        sync();
    }

private:
    testsupport::TestTablet FTablet{"M555", "BENCH0002"};
    testsupport::TempDir FDir;
    int64_t FBytes = 0;
};

TBench& Bench() {
    static TBench bench;
    return bench;
}

void Import() {
    TWPDFileImporter importer;
    importer.SetDevicePnpId(Bench().PnpId());
    importer.SetRootFolderName("TarvCamera");
    importer.SetKoujiName(QString::fromUtf8(KoujiName));
    int photos = 0;
    TType end = TType::wfiStarted;
    importer.SetCallback([&](TWPDFileImporter*, TType type, std::unique_ptr<TKoujiInfoItem> item, int32_t, int32_t) {
        if (item)
            ++photos;
        if (type == TType::wfiFinished || type == TType::wfiAborted || type == TType::wfiFailed)
            end = type;
    });
    RunWorker(importer);
    if (end != TType::wfiFinished || photos != PhotoCount)
        throw std::runtime_error(("import failed: " + importer.ErrorMessage()).toStdString());
}

TAlternatingPairs& Pairs() {
    static TAlternatingPairs pairs({"first", [] { Bench().Clean(); }, &Import}, {"reimport", [] { sync(); }, &Import});
    return pairs;
}

// Each iteration is one pair: the first import into an empty Pictures folder,
// then the re-import over what it left.
void BM_FirstImportThenReimport(benchmark::State& state) {
    Pairs().Run(state);
}

} // namespace

BENCHMARK(BM_FirstImportThenReimport)->Iterations(PairCount)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The pause the import makes for the wizard at its end is no work: left out of both sides.
    TWPDFileImporter::SetSleepProcForTesting([](unsigned) {});
    // The photos are made, and a first import run, before any timing.
    Bench().Clean();
    Import();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%.0f MB in %d photos per import\n", double(Bench().Bytes()) / 1e6, PhotoCount);
    Pairs().PrintPairs();
    const double first = Pairs().MedianA(), again = Pairs().MedianB();
    PrintRatio(again > 0 ? 1 / again : 0, first > 0 ? 1 / first : 0, "first import",
               "photos per second, re-import of an unchanged kouji over its first import, medians of "
               "alternating pairs",
               NoGoal);
    return 0;
}
