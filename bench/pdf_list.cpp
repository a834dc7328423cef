// The blackboard list PDF of 300 boards (100 A4 pages in two files of 150
// boards): pages per second of the whole run, and, beside it, the drawing of
// the board pictures and item columns alone, so the share of the PDF making
// shows. No ratio line: no tool on the machine makes this list from the
// boards (the peers that write PDFs from pictures would skip the drawing,
// which is most of the work).

#include "kokuban_export/UnitFontUtils.h"
#include "kokuban_export/UnitPDFCreator.h"

#include "kokuban/UnitKokubanDataItem.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr int BoardCount = 300;
constexpr int Types[] = {0, 2, 5, 6, 9, 12};
constexpr TKokubanColor Colors[] = {TKokubanColor::kcGreen, TKokubanColor::kcWhite, TKokubanColor::kcJetBlack,
                                    TKokubanColor::kcYellow};

// A data root with the front pictures of the types, and the boards.
class TBoards {
public:
    TBoards() {
        if (!FDir.isValid())
            throw std::runtime_error("no temporary folder");
        qputenv("TARVISOL_APPDATA_DIR", FDir.filePath("AppData").toUtf8());
        qputenv("TARVISOL_REGISTRY_DIR", FDir.filePath("Registry").toUtf8());
        qputenv("TMPDIR", FDir.filePath("Temp").toUtf8());
        QDir().mkpath(FDir.filePath("AppData"));
        QDir().mkpath(FDir.filePath("Temp"));
        for (int type : Types)
            WriteFronts(type);
        for (int i = 0; i < BoardCount; ++i) {
            auto item = std::make_unique<TKokubanDataItem>();
            item->SetKokubanType(Types[i % std::size(Types)]);
            item->SetKokubanColor(Colors[i % std::size(Colors)]);
            item->SetKoujiName(QStringLiteral("県道１２３号線道路改良工事（その%1）").arg(i / 50 + 1));
            item->SetValue(QStringLiteral("AlbumName"), QStringLiteral("土工・掘削工"));
            item->SetValue(QStringLiteral("locate"), QStringLiteral("No.%1+%2.0").arg(i).arg(i % 20));
            item->SetValue(QStringLiteral("KoujiComment"),
                           QStringLiteral("床掘り状況\r\n深さ %1.%2 m 幅 3.0 m").arg(i % 3 + 1).arg(i % 10));
            FItems.push_back(std::move(item));
        }
    }

    std::vector<TKokubanDataItem*> Items() const {
        std::vector<TKokubanDataItem*> items;
        for (const auto& item : FItems)
            items.push_back(item.get());
        return items;
    }
    const std::vector<std::unique_ptr<TKokubanDataItem>>& All() const { return FItems; }
    QString Output() const { return FDir.filePath("list.pdf"); }

private:
    static void WriteFronts(int type) {
        const TKokubanTmpl tmpl(type);
        const QString folder = GetKokubanTmplTypeFolder(type);
        QDir().mkpath(folder);
        for (const char* name : {"black.png", "white.png"}) {
            QImage image(KokubanBoardWidth, KokubanBoardHeight, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setPen(QPen(name[0] == 'b' ? QColor(235, 235, 235) : QColor(40, 40, 40), 3));
            for (int f = 0; f < tmpl.FieldCount(); ++f)
                for (int e = 0; e < tmpl.GetField(f).EntryCount(); ++e) {
                    const TKokubanEntry& entry = tmpl.GetField(f).GetEntry(e);
                    painter.drawRect(entry.Left, entry.Top, entry.Width, entry.Height);
                }
            painter.end();
            image.save(folder + u'/' + QString::fromLatin1(name), "PNG");
        }
    }

    QTemporaryDir FDir;
    std::vector<std::unique_ptr<TKokubanDataItem>> FItems;
};

TBoards& Boards() {
    static TBoards boards;
    return boards;
}

void BM_PdfList(benchmark::State& state) {
    for (auto _ : state) {
        TPDFCreator creator;
        creator.SetKokubanDataItems(Boards().Items());
        creator.SetPDFFilePath(Boards().Output());
        creator.SetCompanyName(QStringLiteral("株式会社モルヴィ建設"));
        creator.start();
        creator.wait();
        if (creator.GetSaveFileList().size() != 2)
            state.SkipWithError("the list was not written");
    }
    const double pages = double(BoardCount) / TPDFCreator::KokubanPerPage;
    state.counters["pages_per_second"] =
        benchmark::Counter(pages * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BoardPicturesOnly(benchmark::State& state) {
    const TPdfBoardFonts fonts;
    const QSizeF textBox = TPDFCreator::SlotLayout(595.276f, 841.89f, 0).TextBox.size();
    for (auto _ : state) {
        // On a thread of its own, as the creator draws: a new thread starts
        // with no glyphs cached.
        std::unique_ptr<QThread> thread(QThread::create([&] {
            TKokubanPictureCache cache;
            for (const auto& item : Boards().All()) {
                benchmark::DoNotOptimize(TPDFCreator::DrawKokubanImage(
                    *item, QStringLiteral("株式会社モルヴィ建設"), fonts.HalfFamily(), fonts.FullFamily(), cache));
                benchmark::DoNotOptimize(
                    TPDFCreator::DrawInfoImage(TPDFCreator::InfoText(*item), fonts.InfoFamily(), textBox));
            }
        }));
        thread->start();
        thread->wait();
    }
    const double pages = double(BoardCount) / TPDFCreator::KokubanPerPage;
    state.counters["pages_per_second"] =
        benchmark::Counter(pages * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_PdfList)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardPicturesOnly)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Boards();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("ratio: none: no tool here makes a blackboard list PDF from blackboard data to compare with\n");
    return 0;
}
