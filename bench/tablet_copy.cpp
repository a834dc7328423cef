// Copying a folder of 300 photos (2-6 MB each) from a tablet to the PC through
// the tablet storage, against cp copying the same files in the same run (what
// a user would do with a tablet mounted as a folder). The tablet is a folder
// device; the photos are random bytes. The two copies alternate, cp first
// (ABAB...), for at least 5 pairs, so both meet the same load of the machine;
// prints "ratio: <ours / cp>" of the median times (goal: 0.95 or more).

#include "WPD/WPDStorage.h"
#include "platform/Stream.h"

#include "BenchRatio.h"
#include "BenchRun.h"
#include "TestTablet.h"

#include <QDir>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr int PhotoCount = 300;
constexpr int MinPhotoBytes = 2 << 20;
constexpr int MaxPhotoBytes = 6 << 20;
constexpr int RetryCount = 3;
constexpr int PairCount = 5;

// The tablet with its photos, made once per run.
class TTabletWithPhotos {
public:
    TTabletWithPhotos() {
        FPhotoFolder = FTablet.Path("Internal/DCIM/TarvCamera/photos");
        std::mt19937_64 random(20240131);
        std::uniform_int_distribution<int> size(MinPhotoBytes, MaxPhotoBytes);
        for (int i = 0; i < PhotoCount; ++i) {
            const QByteArray bytes = RandomBytes(size(random), random);
            testsupport::WriteFileBytes(FPhotoFolder + QString::asprintf("/IMG_%04d.JPG", i), bytes);
            FBytes += bytes.size();
        }
    }

    const QString& PhotoFolder() const { return FPhotoFolder; }
    int64_t Bytes() const { return FBytes; }
    QString PnpId() const { return FTablet.PnpId(); }
    // A fresh, empty folder on the PC side.
    QString Target() {
        const QString target = FDir.File("pc");
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        return target;
    }

private:
    testsupport::TestTablet FTablet{"KYT34", "BENCH"};
    testsupport::TempDir FDir;
    QString FPhotoFolder;
    int64_t FBytes = 0;
};

TTabletWithPhotos& Tablet() {
    static TTabletWithPhotos tablet;
    return tablet;
}

void CopyPlain(const QString& target) {
    QStringList arguments{"--"};
    for (const QString& name : QDir(Tablet().PhotoFolder()).entryList(QDir::Files, QDir::Name))
        arguments << Tablet().PhotoFolder() + u'/' + name;
    QProcess cp;
    cp.start(QStringLiteral("cp"), arguments << target);
    if (!cp.waitForFinished(-1) || cp.exitStatus() != QProcess::NormalExit || cp.exitCode() != 0)
        throw std::runtime_error("cp failed.");
}

void CopyFromTablet(const QString& target) {
    TWPDStorage storage(Tablet().PnpId());
    if (!storage.Connect())
        throw std::runtime_error("connect failed.");
    const QString dcim = storage.FindRootFolderId("DCIM");
    const QString camera = storage.FindSubFolderId(dcim, "TarvCamera");
    const QString photos = storage.FindSubFolderId(camera, "photos");
    for (const auto& object : storage.ListupObjects(photos)) {
        if (object->IsFolder())
            continue;
        rtl::TFileStream copy(target + u'/' + TWPDStorage::PlainFileName(object->OriginalName()),
                              FileMode::fmCreate);
        if (!TWPDStorageUtils::GetFile(storage, object->ObjectId(), copy, RetryCount) ||
            copy.Size() != object->Size())
            throw std::runtime_error("get file failed.");
    }
}

// Each side copies into a fresh target, made and synced before its timing.
QString target;

void FreshTarget() {
    target = Tablet().Target();
    sync();
}

TAlternatingPairs& Pairs() {
    static TAlternatingPairs pairs({"cp", &FreshTarget, [] { CopyPlain(target); }},
                                   {"ours", &FreshTarget, [] { CopyFromTablet(target); }});
    return pairs;
}

// Each iteration is one pair: cp, then the tablet storage, on fresh targets.
void BM_AlternatingPairs(benchmark::State& state) {
    Pairs().Run(state);
}

} // namespace

BENCHMARK(BM_AlternatingPairs)->Iterations(PairCount)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The photos are made, and each copy run once, before any timing, so that
    // neither copy pays for writing back the freshly made photos.
    CopyPlain(Tablet().Target());
    CopyFromTablet(Tablet().Target());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("%.0f MB copied per run\n", double(Tablet().Bytes()) / 1e6);
    Pairs().PrintPairs();
    // Throughput is the inverse of the time for the same photos.
    const double cp = Pairs().MedianA(), ours = Pairs().MedianB();
    PrintRatio(ours > 0 ? 1 / ours : 0, cp > 0 ? 1 / cp : 0, "cp",
               "bytes copied per second from a folder of 300 photos, medians of alternating pairs", 0.95);
    return 0;
}
