// Throughput of the buffered stream against plain read/write with the same
// buffer size, and of an MD5 of 1 GiB taken through it against
// QCryptographicHash over the same bytes and against md5sum on the same file,
// measured in one run. Prints one "ratio: <ours / peer>" line per peer at the
// end (md5sum among them); the goal is at least 0.90 for each, 0.95 for md5sum.

#include "BenchRatio.h"
#include "BufferedStream/UnitBufferedStream.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "platform/SpecialFolders.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t FileSize = 1LL << 30;
// The buffer size the backup uses, and the piece size a caller reads or writes.
constexpr int32_t BufferSize = 16384;
constexpr int64_t PieceSize = 4096;
// The piece a hash reads: larger than the buffer, so it goes straight from the
// file into the piece and is hashed where it lies.
constexpr int64_t HashPieceSize = 65536;

QString sourcePath;
QString targetPath;

std::vector<char> Pattern(int64_t size) {
    std::vector<char> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 + i / 4093);
    return bytes;
}

void MakeSourceFile() {
    const std::vector<char> chunk = Pattern(1 << 20);
    QFile file(sourcePath);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot create the source file");
    for (int64_t done = 0; done < FileSize; done += int64_t(chunk.size()))
        file.write(chunk.data(), qint64(chunk.size()));
}

int OpenNative(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path.toStdString());
    return fd;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * FileSize);
}

void PlainRead(benchmark::State& state) {
    std::vector<char> buffer(BufferSize);
    for (auto _ : state) {
        const int fd = OpenNative(sourcePath, O_RDONLY);
        int64_t total = 0;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
            total += got;
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    SetBytes(state);
}

void ReadThroughBuffer(benchmark::State& state, int64_t pieceSize) {
    std::vector<char> piece(static_cast<size_t>(pieceSize));
    for (auto _ : state) {
        TFileStream file(sourcePath, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
        TBufferedStream buffered(file, BufferSize);
        int64_t total = 0;
        for (int64_t got; (got = buffered.Read(piece.data(), pieceSize)) > 0;)
            total += got;
        benchmark::DoNotOptimize(total);
    }
    SetBytes(state);
}

// Reads of the buffer's size, as the plain loop makes them.
void BufferedRead(benchmark::State& state) {
    ReadThroughBuffer(state, BufferSize);
}

// Reads of small pieces: every byte is copied once more, out of the buffer, so
// this is shown for information only.
void BufferedReadPieces(benchmark::State& state) {
    ReadThroughBuffer(state, PieceSize);
}

void PlainWrite(benchmark::State& state) {
    const std::vector<char> buffer = Pattern(BufferSize);
    for (auto _ : state) {
        const int fd = OpenNative(targetPath, O_WRONLY | O_CREAT | O_TRUNC);
        for (int64_t done = 0; done < FileSize; done += BufferSize) {
            if (::write(fd, buffer.data(), buffer.size()) != BufferSize)
                state.SkipWithError("short write");
        }
        ::close(fd);
    }
    SetBytes(state);
}

void BufferedWrite(benchmark::State& state) {
    const std::vector<char> piece = Pattern(PieceSize);
    for (auto _ : state) {
        TFileStream file(targetPath, FileMode::fmCreate);
        TBufferedStream buffered(file, BufferSize);
        for (int64_t done = 0; done < FileSize; done += PieceSize)
            buffered.WriteBuffer(piece.data(), PieceSize);
        buffered.FlushBuffer();
    }
    SetBytes(state);
}

void PlainMD5(benchmark::State& state) {
    for (auto _ : state) {
        QFile file(sourcePath);
        file.open(QIODevice::ReadOnly);
        QCryptographicHash hash(QCryptographicHash::Md5);
        hash.addData(&file);
        benchmark::DoNotOptimize(hash.result());
    }
    SetBytes(state);
}

void BufferedMD5(benchmark::State& state) {
    std::vector<char> piece(HashPieceSize);
    for (auto _ : state) {
        TFileStream file(sourcePath, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
        TBufferedStream buffered(file, BufferSize);
        buffered.Seek(0, TSeekOrigin::soBeginning);
        QCryptographicHash hash(QCryptographicHash::Md5);
        for (int64_t got; (got = buffered.Read(piece.data(), HashPieceSize)) > 0;)
            hash.addData(QByteArrayView(piece.data(), qsizetype(got)));
        benchmark::DoNotOptimize(hash.result());
    }
    SetBytes(state);
}

// What a user would run to check a file: md5sum, on the same file.
void Md5sum(benchmark::State& state) {
    for (auto _ : state) {
        QProcess md5sum;
        md5sum.start(QStringLiteral("md5sum"), {QStringLiteral("--"), sourcePath});
        if (!md5sum.waitForFinished(-1) || md5sum.exitStatus() != QProcess::NormalExit ||
            md5sum.exitCode() != 0) {
            state.SkipWithError("md5sum failed");
            return;
        }
    }
    SetBytes(state);
}

} // namespace

#define STREAM_BENCHMARK(name)                                                                               \
    BENCHMARK(name)                                                                                          \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->UseRealTime()                                                                                      \
        ->MinTime(0.5)                                                                                       \
        ->Repetitions(3)                                                                                     \
        ->ReportAggregatesOnly()

STREAM_BENCHMARK(PlainRead);
STREAM_BENCHMARK(BufferedRead);
STREAM_BENCHMARK(BufferedReadPieces);
STREAM_BENCHMARK(PlainWrite);
STREAM_BENCHMARK(BufferedWrite);
STREAM_BENCHMARK(PlainMD5);
STREAM_BENCHMARK(BufferedMD5);
STREAM_BENCHMARK(Md5sum);

int main(int argc, char** argv) {
    QTemporaryDir folder(SystemTempFolder() + QStringLiteral("bench-streams-XXXXXX"));
    if (!folder.isValid())
        return 1;
    sourcePath = folder.filePath(QStringLiteral("source.bin"));
    targetPath = folder.filePath(QStringLiteral("target.bin"));
    MakeSourceFile();

    benchmark::Initialize(&argc, argv);
    TRunTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    struct TComparison {
        const char* Ours;
        const char* Peer;
        const char* PeerName;
        const char* Measure;
        double Goal;
    };
    const TComparison comparisons[] = {
        {"BufferedRead", "PlainRead", "read(2) in 16 KiB pieces", "bytes read per second, 16 KiB pieces",
         0.9},
        {"BufferedWrite", "PlainWrite", "write(2) in 16 KiB pieces", "bytes written per second, 4 KiB pieces",
         0.9},
        {"BufferedMD5", "PlainMD5", "QCryptographicHash over the file", "MD5 bytes per second", 0.9},
        {"BufferedMD5", "Md5sum", "md5sum", "MD5 bytes per second, 64 KiB pieces", 0.95},
        {"BufferedReadPieces", "PlainRead", "read(2) in 16 KiB pieces",
         "bytes read per second, 4 KiB pieces (each byte copied once more)", NoGoal},
    };
    // Every run goes over the same file: throughput is the inverse of the median time.
    std::printf("\n");
    for (const TComparison& c : comparisons)
        PrintRatio(reporter.Rate(c.Ours), reporter.Rate(c.Peer), c.PeerName, c.Measure, c.Goal);
    return 0;
}
