#include "album/UnitAlbumAnalizer.h"
#include "album/UnitAlbumRegistor.h"
#include "album/UnitBoxCreator.h"
#include "album/UnitCsvTree.h"
#include "album/UnitKoujiMaster.h"
#include "album/UnitOstrabelApplications.h"

#include "OstrabelTestWaits.h"
#include "TestSupport.h"
#include "WorkerChecks.h"
#include "standins/OstrabelInstall.h"

#include <gtest/gtest.h>

namespace {

using testsupport::CallbackKind;
using testsupport::TWorkerKind;

// Every worker of the album side lets the form that started it go in the
// middle of its run, and tells afterwards that it was asked to stop.
TEST(AlbumWorkers, LetTheirFormsGoAndKeepTheirCancelFlag) {
    // Declared first and so destroyed last: the install and the shortened waits are gone before
    // the home they were set up in.
    testsupport::IsolatedHome home;
    TFastOstrabelWaits waits;
    standins::TOstrabelInstall install(home.Path() + "/Ostrabel");
    const QString data = home.Path() + "/Data";
    QDir().mkpath(data);
    install.WriteProfile({{"RootDir", data}});
    OstrabelApplications().Initialize();
    standins::AddBookShelf(data, "data1", "第1工区", 9);
    const QString shelf = QStringLiteral("第1工区");
    const QString csv = home.Path() + "/master.csv";

    // The setup lambdas capture shelf, csv and home by reference, so these must outlive the call
    // that uses the table.
    const std::vector<TWorkerKind> kinds = {
        CallbackKind<TAlbumAnalizer>("album analysis", [&](TAlbumAnalizer& w) { w.SetBookShelfName(shelf); }),
        CallbackKind<TAlbumRegistor>("album registration", [&](TAlbumRegistor& w) { w.SetBookShelfName(shelf); }),
        CallbackKind<TBoxCreator>("box creation", [&](TBoxCreator& w) { w.SetBokkShelfName(shelf); }),
        CallbackKind<TKoujiMasterImporter>("organize information import",
                                   [&](TKoujiMasterImporter& w) { w.SetBookShelfFolderPath(home.Path()); }),
        CallbackKind<TCsvTreeExporter>("CSV tree export", [&](TCsvTreeExporter& w) { w.SetCSVFilePath(csv); }),
        CallbackKind<TCsvTreeImporter>("CSV tree import", [&](TCsvTreeImporter& w) { w.SetCSVFilePath(csv); }),
    };
    testsupport::ExpectWorkersLetTheirFormsGo(kinds);
    // Pairs with Initialize above and runs while the install and its home still exist.
    OstrabelApplications().Finalize();
}

} // namespace
