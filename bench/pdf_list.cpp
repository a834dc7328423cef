// The blackboard list PDF of 300 boards (100 A4 pages in two files of 150
// boards): pages per second of the whole run, against a small program that
// places the same pictures, already drawn, with libharu alone, with the same
// font, texts and compression (bench/peers/haru_list.cpp). Beside them the
// drawing of the board pictures and item columns alone, so the share of the
// drawing shows. Prints "ratio: <ours / libharu alone>" (goal 0.90 or more)
// and the peak memory of the process (goal under 300 MB).

#include "kokuban_export/UnitFontUtils.h"
#include "kokuban_export/UnitPDFCreator.h"

#include "kokuban/UnitKokubanDataItem.h"
#include "platform/CodePage.h"

#include "BenchRatio.h"

#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int BoardCount = 300;
// Types and colours are picked by i % 6 and i % 4, so the pairs repeat every 12 boards: board 13
// has type 2 (13 % 6 = 1) in white (13 % 4 = 1). Only 12 of the 24 possible pairs occur, 25 times
// each.
constexpr int Types[] = {0, 2, 5, 6, 9, 12};
constexpr TKokubanColor Colors[] = {TKokubanColor::kcGreen, TKokubanColor::kcWhite, TKokubanColor::kcJetBlack,
                                    TKokubanColor::kcYellow};

// A data root with the front pictures of the types, and the boards.
class TBoards {
public:
    // FDir is created before this body runs, so it lies in the system's usual temporary folder,
    // while temporary files made later go to its own Temp. The variables are set before
    // WriteFronts asks for the template folders, and they hold for the whole process and the peer
    // it starts.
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
            // The number goes up every 50 boards: 1 for boards 0 to 49, 6 for boards 250 to 299.
            item->SetKoujiName(QStringLiteral("県道１２３号線道路改良工事（その%1）").arg(i / 50 + 1));
            item->SetValue(QStringLiteral("AlbumName"), QStringLiteral("土工・掘削工"));
            item->SetValue(QStringLiteral("locate"), QStringLiteral("No.%1+%2.0").arg(i).arg(i % 20));
            // Board 14 reads 深さ 3.4 m: 14 % 3 + 1 = 3 and 14 % 10 = 4.
            item->SetValue(QStringLiteral("KoujiComment"),
                           QStringLiteral("床掘り状況\r\n深さ %1.%2 m 幅 3.0 m").arg(i % 3 + 1).arg(i % 10));
            FItems.push_back(std::move(item));
        }
    }

    // The pointers are borrowed: FItems keeps the boards, which live as long as this object.
    std::vector<TKokubanDataItem*> Items() const {
        std::vector<TKokubanDataItem*> items;
        for (const auto& item : FItems)
            items.push_back(item.get());
        return items;
    }
    const std::vector<std::unique_ptr<TKokubanDataItem>>& All() const { return FItems; }
    QString Output() const { return FDir.filePath("list.pdf"); }
    QString PeerPlan() const { return FDir.filePath("peer/plan.txt"); }

    // The pictures the list places, drawn once and kept as raw RGB files, and
    // the plan the peer places them by.
    void WritePeerPlan() const {
        // The plan is plain text: a font line and a footer line, then a file line ahead of each
        // group of boards and one board line per board. Each board line ends with the two pictures
        // that raw writes and describes.
        const QString folder = FDir.filePath("peer");
        QDir().mkpath(folder);
        const TPdfBoardFonts fonts;
        TKokubanPictureCache cache;
        QFile footer(folder + "/footer.txt");
        footer.open(QIODevice::WriteOnly);
        footer.write(UnicodeToAnsi(TPDFCreator::FooterText));
        footer.close();
        QByteArray plan = "font " + QFile::encodeName(PdfFontSettings::PdfFontFile()) + "\nfooter " +
                          QFile::encodeName(footer.fileName()) + "\n";
        // Writes the pixels as bare RGB and returns the text for the plan: file name, pixel size
        // and the place on the page. The leading space lets it be appended straight to a board
        // line.
        const auto raw = [&](const QImage& picture, const QString& name, const QRectF& box) {
            const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
            QFile file(folder + u'/' + name);
            file.open(QIODevice::WriteOnly);
            // Written row by row because QImage pads its rows to multiples of four bytes: 101
            // pixels use 303 bytes of a 304-byte row, and the padding must not reach the file.
            for (int y = 0; y < rgb.height(); ++y)
                file.write(reinterpret_cast<const char*>(rgb.constScanLine(y)), qint64(rgb.width()) * 3);
            // The place comes from the creator's own FitImage, so the peer gets the same fitted
            // box and needs no layout rules of its own.
            const QRectF drawn = TPDFCreator::FitImage(box, rgb.width(), rgb.height());
            return QStringLiteral(" %1 %2 %3 %4 %5 %6 %7")
                .arg(file.fileName())
                .arg(rgb.width())
                .arg(rgb.height())
                .arg(drawn.x())
                .arg(drawn.y())
                .arg(drawn.width())
                .arg(drawn.height())
                .toUtf8();
        };
        for (int i = 0; i < BoardCount; ++i) {
            // True for the first board of each output file, which is named after that board's
            // index: with 150 boards per file, list_0.pdf and list_150.pdf.
            if (i % TPDFCreator::KokubanPerFile == 0)
                plan += "file " + QFile::encodeName(FDir.filePath(QStringLiteral("peer/list_%1.pdf").arg(i))) + "\n";
            const TKokubanDataItem& item = *FItems[size_t(i)];
            const int slot = i % TPDFCreator::KokubanPerPage;
            // The page is A4 in points (210 mm / 25.4 * 72 = 595.276). BM_BoardPicturesOnly passes
            // the same size, so its text boxes agree with these; change both together.
            const auto layout = TPDFCreator::SlotLayout(595.276f, 841.89f, slot);
            plan += QStringLiteral("board %1 %2 %3 %4 %5")
                        .arg(slot)
                        .arg(i + 1)
                        .arg(layout.NumberX)
                        .arg(layout.NumberY)
                        .arg(item.KokubanColor() == TKokubanColor::kcWhite ? 1 : 0)
                        .toUtf8();
            plan += raw(TPDFCreator::DrawKokubanImage(item, QStringLiteral("株式会社モルヴィ建設"), fonts.HalfFamily(),
                                                      fonts.FullFamily(), cache),
                        QStringLiteral("board_%1.rgb").arg(i), layout.PictureBox);
            plan += raw(TPDFCreator::DrawInfoImage(TPDFCreator::InfoText(item), fonts.InfoFamily(),
                                                   layout.TextBox.size()),
                        QStringLiteral("info_%1.rgb").arg(i), layout.TextBox);
            plan += "\n";
        }
        QFile file(PeerPlan());
        file.open(QIODevice::WriteOnly);
        file.write(plan);
    }

private:
    // Draws stand-alone fronts for one type: a frame around each entry of its template on a
    // transparent ground, light lines for black.png and dark ones for white.png, told apart by the
    // first letter of the name.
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

// Built on the first call, which main makes through WritePeerPlan before any benchmark runs, so
// neither the boards nor the environment are set up inside a timing. The folder is removed when
// the program ends.
TBoards& Boards() {
    static TBoards boards;
    return boards;
}

void BM_PdfList(benchmark::State& state) {
    for (auto _ : state) {
        // A new creator per iteration, so its setting up and the start of its thread count as part
        // of the run.
        TPDFCreator creator;
        creator.SetKokubanDataItems(Boards().Items());
        creator.SetPDFFilePath(Boards().Output());
        creator.SetCompanyName(QStringLiteral("株式会社モルヴィ建設"));
        creator.start();
        creator.wait();
        // 300 boards at 150 per file must give two files; any other number marks the run as
        // failed.
        if (creator.GetSaveFileList().size() != 2)
            state.SkipWithError("the list was not written");
    }
    // 300 boards at three per page make 100 pages. kIsRate only divides by the time, so the
    // iterations are multiplied in here: one run of 2 s gives 50 pages per second.
    const double pages = double(BoardCount) / TPDFCreator::KokubanPerPage;
    state.counters["pages_per_second"] =
        benchmark::Counter(pages * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Set in main before the benchmarks run, since the program's folder is known only once the
// application object exists.
QString PeerProgram;

void BM_HaruAlone(benchmark::State& state) {
    for (auto _ : state) {
        QProcess peer;
        peer.start(PeerProgram, {Boards().PeerPlan()});
        // Waits without a time limit, then tells apart three failures: the peer never started, it
        // crashed, or it ended with an error code. The start of the process is within the time.
        if (!peer.waitForFinished(-1) || peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0)
            state.SkipWithError("the peer failed");
    }
    const double pages = double(BoardCount) / TPDFCreator::KokubanPerPage;
    state.counters["pages_per_second"] =
        benchmark::Counter(pages * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BoardPicturesOnly(benchmark::State& state) {
    const TPdfBoardFonts fonts;
    // The size of slot 0 serves for all boards here, while the plan takes each slot's own box.
    const QSizeF textBox = TPDFCreator::SlotLayout(595.276f, 841.89f, 0).TextBox.size();
    for (auto _ : state) {
        // On a thread of its own, as the creator draws: a new thread starts
        // with no glyphs cached.
        std::unique_ptr<QThread> thread(QThread::create([&] {
            // The cache lives for one iteration only, so every iteration starts with it empty and
            // pays for filling it.
            TKokubanPictureCache cache;
            for (const auto& item : Boards().All()) {
                benchmark::DoNotOptimize(TPDFCreator::DrawKokubanImage(
                    *item, QStringLiteral("株式会社モルヴィ建設"), fonts.HalfFamily(), fonts.FullFamily(), cache));
                benchmark::DoNotOptimize(
                    TPDFCreator::DrawInfoImage(TPDFCreator::InfoText(*item), fonts.InfoFamily(), textBox));
            }
        }));
        thread->start();
        // The thread uses fonts and textBox by reference and must have ended before its QThread is
        // deleted, so this wait is needed for more than the timing.
        thread->wait();
    }
    const double pages = double(BoardCount) / TPDFCreator::KokubanPerPage;
    state.counters["pages_per_second"] =
        benchmark::Counter(pages * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

// Single runs, repeated and interleaved at random, so that both sides meet the
// same load of the machine; the medians are compared.
BENCHMARK(BM_PdfList)
    ->Name("PdfList")
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// The settings must stay the same as PdfList's for a fair ratio, and main looks up both results by
// these names. Of the five repetitions the median counts: 2.0, 2.1, 2.2, 2.4 and 3.0 s give 2.2 s.
BENCHMARK(BM_HaruAlone)
    ->Name("HaruAlone")
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Enters no ratio; it only shows how much of the list's time the drawing takes.
BENCHMARK(BM_BoardPicturesOnly)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin when constructed. A
    // platform chosen by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    PeerProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_peer_haru_list");
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Goes right behind the program name, ahead of the user's own arguments, so that the same flag
    // given on the command line is read later and wins.
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    // Draws and stores all the peer's pictures before the timing, as the peer only places them.
    Boards().WritePeerPlan();
    TRunTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\n");
    // Each iteration of both handles the same 300 boards, so iterations per second compare like
    // pages per second: 2.0 s for ours against 1.9 s gives 0.95 and meets 0.9.
    PrintRatio(reporter.Rate("PdfList"), reporter.Rate("HaruAlone"), "libharu alone",
               "pages per second of a 300-board list, medians of interleaved runs (ours draws the pictures too)",
               0.9);
    // The peer program is another process: this is the list's own peak.
    const double peakMb = double(usage.ru_maxrss) / 1024.0;
    // Linux reports ru_maxrss in kilobytes, so 204800 prints as 200.0 MB. The peak covers the
    // whole process, including WritePeerPlan and the drawing benchmark.
    std::printf("peak memory: %.1f MB of the whole run (goal < 300 MB: %s)\n", peakMb,
                peakMb < 300 ? "met" : "MISSED");
    // A missed goal shows only in the printed lines; the exit code stays 0.
    return 0;
}
