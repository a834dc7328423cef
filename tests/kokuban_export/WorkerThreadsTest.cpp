#include "kokuban_export/UnitCalsKokubanExporter.h"
#include "kokuban_export/UnitKokubanExporter.h"
#include "kokuban_export/UnitKokubanExporter2.h"
#include "kokuban_export/UnitPDFAnalyzer.h"
#include "kokuban_export/UnitPDFCreator.h"
#include "kokuban_export/UnitPDFExporter.h"
#include "kokuban_export/UnitPDFImporter.h"

#include "ExportTestSupport.h"
#include "TestSupport.h"
#include "WorkerChecks.h"

#include <gtest/gtest.h>

namespace {

using standins::TabletAppSimulator;
using standins::TabletGeneration;
using testsupport::TMadeWorker;
using testsupport::TWorkerKind;

// No tablet answers to this id: a run that needs none reports its start and fails.
const QString Unplugged = QStringLiteral("\\\\?\\usb#vid_0000&pid_0000#unplugged");

template <typename TWorker> std::function<bool(TThread*)> OwnFlag() {
    return [](TThread* worker) { return static_cast<TWorker*>(worker)->Canceled(); };
}

// The boards of a second-generation export and the tablet they go to.
struct TBoardsFixture {
    std::unique_ptr<TabletAppSimulator> Tablet = exporttest::Pad2Tablet();
    std::vector<std::unique_ptr<TKokubanData>> Entries;
};

// A drawing on the PC and the third-generation tablet with its kouji.
struct TDrawingFixture {
    TabletAppSimulator Tablet{exporttest::Tablet(TabletGeneration::Third)};
    testsupport::TempDir Pc;
    std::unique_ptr<TPDFExportItem> Item;
};

// Every export and drawing worker lets the form that started it go in the
// middle of its run, and tells afterwards that it was asked to stop.
TEST(ExportWorkers, LetTheirFormsGoAndKeepTheirCancelFlag) {
    testsupport::IsolatedHome home;
    const std::vector<TWorkerKind> kinds = {
        {"blackboard export, second generation",
         [](QObject* owner, std::function<void()> reported) {
             auto fixture = std::make_shared<TBoardsFixture>();
             for (const char* remark : {"備考1", "備考2", "備考3"})
                 fixture->Entries.push_back(exporttest::ChangedEntry(QStringLiteral("現場A"), remark));
             auto* worker = new TKokubanExporter(owner);
             worker->SetDevicePnpId(fixture->Tablet->PnpId());
             worker->SetKoujiName(QStringLiteral("現場A"));
             worker->SetCompanyName(QStringLiteral("施工会社"));
             worker->SetKokubanData(exporttest::EntryList(fixture->Entries));
             worker->SetFinishDelay(0);
             worker->SetCallback([reported](auto&&...) { reported(); });
             return TMadeWorker{worker, fixture};
         },
         OwnFlag<TKokubanExporter>()},
        {"blackboard export, third generation",
         [](QObject* owner, std::function<void()> reported) {
             auto* worker = new TKokubanExporter2(owner);
             worker->SetDevicePnpId(Unplugged);
             worker->SetKoujiName(QStringLiteral("現場A"));
             worker->SetCallback([reported](auto&&...) { reported(); });
             return TMadeWorker{worker, nullptr};
         },
         OwnFlag<TKokubanExporter2>()},
        {"CALS blackboard export",
         [](QObject* owner, std::function<void()> reported) {
             auto* worker = new TCalsKokubanExporter(owner);
             worker->SetDevicePnpId(Unplugged);
             worker->SetCallback([reported](auto&&...) { reported(); });
             return TMadeWorker{worker, nullptr};
         }},
        {"blackboard list PDF",
         [&home](QObject* owner, std::function<void()> reported) {
             auto* worker = new TPDFCreator(owner);
             worker->SetPDFFilePath(home.Path() + "/list.pdf");
             worker->SetCallback([reported](auto&&...) { reported(); });
             return TMadeWorker{worker, nullptr};
         }},
        {"drawings to the tablet",
         [](QObject* owner, std::function<void()> reported) {
             auto fixture = std::make_shared<TDrawingFixture>();
             fixture->Tablet.AddKouji(standins::TabletKouji{.Id = 42, .Name = QStringLiteral("県道工事")});
             const QString pdf = fixture->Pc.File(QStringLiteral("plan.pdf"));
             testsupport::WriteFileBytes(pdf, "%PDF plan");
             fixture->Item = std::make_unique<TPDFExportItem>(pdf, QStringLiteral("plan.pdf"));
             auto* worker = new TPDFExporter(owner);
             worker->SetDevicePnpId(fixture->Tablet.PnpId());
             worker->SetIsTarvisolPad3(true);
             worker->SetKoujiName(QStringLiteral("県道工事"));
             worker->SetPad3KoujiId(42);
             worker->SetSourceItems({fixture->Item.get()});
             worker->SetWaitProc([](unsigned) {});
             worker->SetCallBack([reported](auto&&...) { reported(); });
             return TMadeWorker{worker, fixture};
         },
         OwnFlag<TPDFExporter>()},
        {"drawings on the tablet",
         [](QObject* owner, std::function<void()> reported) {
             return TMadeWorker{new TPDFAnalyzer(Unplugged, true, [reported](auto&&...) { reported(); }, owner),
                                nullptr};
         }},
        {"drawings from the tablet",
         [](QObject* owner, std::function<void()> reported) {
             return TMadeWorker{
                 new TPDFImporter(Unplugged, nullptr, [reported](auto&&...) { reported(); }, owner), nullptr};
         }},
    };
    testsupport::ExpectWorkersLetTheirFormsGo(kinds);
}

} // namespace
