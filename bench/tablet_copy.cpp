// Copying a folder of 300 photos (2-6 MB each) from a tablet to the PC through
// the tablet storage, against cp copying the same files in the same run (what
// a user would do with a tablet mounted as a folder). The tablet is a folder
// device; the photos are random bytes. Prints "ratio: <ours / cp>" of the
// throughputs (goal: 0.80 or more).

#include "WPD/WPDStorage.h"
#include "platform/Stream.h"

#include "BenchRatio.h"
#include "BenchRun.h"
#include "TestTablet.h"

#include <QDir>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace {

constexpr int PhotoCount = 300;
constexpr int MinPhotoBytes = 2 << 20;
constexpr int MaxPhotoBytes = 6 << 20;
constexpr int RetryCount = 3;
const char* const PlainName = "CpCopy";
const char* const TabletName = "TabletStorageCopy";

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

void RunCopy(benchmark::State& state, void (*copy)(const QString&)) {
    QString target;
    TimeEachRun(
        state, Tablet().Bytes(), [&] { target = Tablet().Target(); }, [&] { copy(target); });
}

void BM_CpCopy(benchmark::State& state) {
    RunCopy(state, &CopyPlain);
}

void BM_TabletStorageCopy(benchmark::State& state) {
    RunCopy(state, &CopyFromTablet);
}

} // namespace

BENCHMARK(BM_CpCopy)->Name(PlainName)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabletStorageCopy)
    ->Name(TabletName)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The photos are made, and each copy run once, before any timing, so that
    // neither copy pays for writing back the freshly made photos.
    CopyPlain(Tablet().Target());
    CopyFromTablet(Tablet().Target());
    TRunTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("%.0f MB copied per run\n", double(Tablet().Bytes()) / 1e6);
    // Throughput is the inverse of the time for the same photos.
    PrintRatio(reporter.Rate(TabletName), reporter.Rate(PlainName), "cp",
               "bytes copied per second from a folder of 300 photos", 0.8);
    return 0;
}
