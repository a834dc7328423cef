// Blackboard data records: writing 10,000 boards of 10 fields each into one
// stream, and reading them back in one pass over the stream (from memory, and
// from a file through the buffered stream). Reports boards/s and bytes/s.

#include "BufferedStream/UnitBufferedStream.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "kokuban/UnitKokubanDataItem.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

constexpr int BoardCount = 10000;
// The built-in type with ten fields.
constexpr int32_t TenFieldType = 9;
const TDateTime LastModified = EncodeDateTime(2024, 4, 1, 10, 30, 0, 0);

// Saves one empty ten-field record and loads it into every board, so each board starts with the
// same type and fields before its own texts go in.
std::vector<std::unique_ptr<TKokubanDataItem>> MakeBoards() {
    TKokubanDataItem prototype;
    prototype.SetKokubanType(TenFieldType);
    rtl::TMemoryStream record;
    prototype.SaveToStream(record, LastModified);

    std::vector<std::unique_ptr<TKokubanDataItem>> boards;
    boards.reserve(BoardCount);
    for (int i = 0; i < BoardCount; ++i) {
        auto board = std::make_unique<TKokubanDataItem>();
        // Loading reads from the current position, which the previous board left behind its
        // record.
        record.SetPosition(0);
        board->LoadFromStream(record);
        // The remainders repeat some texts and vary others: board 301 gets 第1工区 (301 % 50) and B1
        // (301 % 300), but its own No.301.
        board->SetKoujiName(QStringLiteral("第%1工区 配筋検査").arg(i % 50));
        board->SetKoujiKind(QStringLiteral("基礎梁 B%1").arg(i % 300));
        for (const char* key : {"locate", "designSize", "realSize", "observer", "exInfo5"})
            board->SetValue(QString::fromLatin1(key), QStringLiteral("D13@200 No.%1").arg(i));
        board->SetValue(QStringLiteral("KoujiComment"),
                        QStringLiteral("かぶり厚さ確認済み\r\nスペーサー間隔 %1mm").arg(900 + i % 100));
        boards.push_back(std::move(board));
    }
    return boards;
}

const std::vector<std::unique_ptr<TKokubanDataItem>>& Boards() {
    static const auto boards = MakeBoards();
    return boards;
}

void WriteAll(TStream& stream) {
    for (const auto& board : Boards())
        board->SaveToStream(stream, LastModified);
}

// bytes is the size of one full pass, not of all rounds: the counter flag multiplies by the
// iterations and divides by the time. A pass of 20 ms gives 10,000 / 0.02 = 500,000 boards per
// second.
void Report(benchmark::State& state, int64_t bytes) {
    state.counters["boards"] =
        benchmark::Counter(double(BoardCount), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB"] =
        benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WriteBoards(benchmark::State& state) {
    // Builds the boards here, so that their making stays out of the timed loop.
    Boards();
    // One stream, grown to its size beforehand: the rounds measure the writer.
    rtl::TMemoryStream stream;
    WriteAll(stream);
    for (auto _ : state) {
        // Each round overwrites the same bytes; without the rewind the stream would grow by a
        // whole set per round and Size() below would no longer be one pass.
        stream.SetPosition(0);
        WriteAll(stream);
        benchmark::DoNotOptimize(stream.Memory());
    }
    Report(state, stream.Size());
}

void BM_ReadBoards(benchmark::State& state) {
    rtl::TMemoryStream stream;
    WriteAll(stream);
    for (auto _ : state) {
        stream.SetPosition(0);
        TKokubanDataItem item;
        // The records lie back to back without an index, so each load must end exactly where the
        // next record starts. One item takes them all in turn.
        for (int i = 0; i < BoardCount; ++i)
            item.LoadFromStream(stream);
        benchmark::DoNotOptimize(item.DataCount());
    }
    Report(state, stream.Size());
}

void BM_ReadBoardsFromFile(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("boards.kd"));
    int64_t bytes = 0;
    {
        TFileStream file(path, FileMode::fmCreate);
        TBufferedStream buffered(file, 64 * 1024);
        WriteAll(buffered);
        // Pushes out what is still buffered before the size is taken; the block then closes the
        // file ahead of the reading rounds.
        buffered.FlushBuffer();
        bytes = file.Size();
    }
    for (auto _ : state) {
        // Opened anew in each round, so opening the file and filling the buffer are part of the
        // time.
        TFileStream file(path, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
        TBufferedStream buffered(file, 64 * 1024);
        TKokubanDataItem item;
        for (int i = 0; i < BoardCount; ++i)
            item.LoadFromStream(buffered);
        benchmark::DoNotOptimize(item.DataCount());
    }
    Report(state, bytes);
}

BENCHMARK(BM_WriteBoards)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBoards)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBoardsFromFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
