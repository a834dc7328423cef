// The blackboard grid after a paste of 2,000 boards from a spreadsheet into
// an empty grid of 2,000 rows: the paste into the grid's model (records split,
// limits checked, the undo state kept), the grid told and its visible part
// repainted, which is the time a user waits after Ctrl+V. The peer is a plain
// QTableWidget of 2,000 rows filled with the same texts, cell by cell, and
// repainted.
// Prints "ratio: <ours / QTableWidget>" (goal >= 1.00).

#include "ui/kokuban/UnitKokubanData.h"

#include "BenchRatio.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <stdexcept>

namespace {

constexpr int BoardCount = 2000;
constexpr int Columns = 3; // template 5: 工種, 測点, 備考

// The clipboard text of 2,000 boards, remarks with a quoted line break.
const QString& PastedText() {
    static const QString text = [] {
        QString t;
        for (int i = 0; i < BoardCount; ++i)
            t += QStringLiteral("舗装工%1\tNo.%1+5.0\t\"施工状況 %1\n転圧確認\"\r\n").arg(i);
        return t;
    }();
    return text;
}

void BM_OurGridPaste(benchmark::State& state) {
    TKokubanDataFrame frame;
    frame.resize(1000, 600);
    frame.SetKokubanData(QStringLiteral("国道１２号線舗装補修工事"), 5, TKokubanColor::kcGreen, nullptr);
    frame.Model().SetRowCount(BoardCount);
    frame.show();
    TKokubanPasteQuestions questions;
    questions.UpdateRange = [](const TKokubanGridRange&) { return true; };
    for (auto _ : state) {
        state.PauseTiming();
        frame.Model().Clear({0, 0, BoardCount - 1, Columns - 1});
        frame.Grid()->viewport()->repaint();
        state.ResumeTiming();
        if (!frame.Model().Paste({0, 0, 0, 0}, PastedText(), TKokubanPasteMode::kpmReplace, questions))
            throw std::runtime_error("paste refused");
        frame.Grid()->viewport()->repaint();
        benchmark::DoNotOptimize(frame.Model().Text(BoardCount - 1, 2));
    }
}
BENCHMARK(BM_OurGridPaste)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_QTableWidgetFill(benchmark::State& state) {
    QTableWidget table(BoardCount, Columns);
    table.resize(1000, 600);
    table.show();
    for (auto _ : state) {
        state.PauseTiming();
        table.clearContents();
        table.viewport()->repaint();
        state.ResumeTiming();
        // The same records, split as a plain spreadsheet paste would.
        const QStringList records = PastedText().split(QStringLiteral("\"\r\n"), Qt::SkipEmptyParts);
        for (int r = 0; r < records.size(); ++r) {
            const QStringList fields = records[r].split(u'\t');
            for (int c = 0; c < Columns && c < fields.size(); ++c)
                table.setItem(r, c, new QTableWidgetItem(QString(fields[c]).remove(u'"')));
        }
        table.viewport()->repaint();
        benchmark::DoNotOptimize(table.item(BoardCount - 1, 2));
    }
}
BENCHMARK(BM_QTableWidgetFill)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("TARVISOL_APPDATA_DIR", home.filePath("AppData").toUtf8());
    qputenv("TARVISOL_REGISTRY_DIR", home.filePath("Registry").toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TRunTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatio(reporter.Rate("BM_OurGridPaste"), reporter.Rate("BM_QTableWidgetFill"), "QTableWidget",
               "2,000 pasted boards filled in and repainted per second", 1.0);
    return 0;
}
