// The main window as a user meets it: the start-up walk against the tablet
// simulator of each generation, the web service on loopback and a stand-in
// AuthModuleUpdater, with every dialog answered as a user would.

#include "ui/UnitConfirmApkUpdateWebForm.h"
#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitConfirmUpdateForm.h"
#include "ui/UnitDisConnect.h"
#include "ui/UnitFirstMenu.h"
#include "ui/UnitUiSettings.h"

#include "album/UnitOstrabelApplications.h"
#include "foundation/UnitAppConfig.h"
#include "foundation/UnitBootUtils.h"
#include "foundation/UnitCopyDataUtils.h"
#include "padlink/UnitApkDownloader.h"
#include "padlink/UnitFirmwareUpdater.h"
#include "padlink/UnitPadVersionInfo.h"
#include "padlink/UnitUpdaterInfo.h"

#include "UiTestSupport.h"
#include "UpdateTestSupport.h"
#include "WorkerHold.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "standins/OstrabelInstall.h"
#include "standins/TabletAppSimulator.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

// Transcripts read as text in a failure.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << text.toStdString();
}

namespace {

using namespace uitest;
using standins::TabletAppPackage;
using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletGeneration;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using M = TFirstMenuForm::TMainMode;

constexpr uint64_t GiB = 1073741824;

// One entry of the served update_list. Code fills both version fields, so 540 is sent as
// version_name "540" and as latest_versioncode 540. File is a name below /dl/ and must have been
// put there for the download to succeed.
struct AppOffer {
    QString Package;
    int32_t Code;
    QString File;
};

// What the web service offers.
struct Offer {
    bool Desktop = false;
    // Sent as registry_param_enabled. The desktop update test sets it together with the UpdateMode
    // value in the machine's registry.
    bool RegistryParam = false;
    std::vector<AppOffer> Apps{};
    QString DependencyText{};
    std::vector<int> Tmpls{};
    // The build the firmware update is offered for, used as the key in can_update_version_list.
    // The firmware tests give it the same text as the BuildId of Pad2(). Left empty, the whole
    // firmware_info part is missing from the answer.
    QString FirmBuild{};
    QString FirmFile{};
    QString FirmHash{};
};

// Closes and hides are told apart: the window hides while AuthModuleUpdater runs.
class CloseWatch : public QObject {
public:
    explicit CloseWatch(QWidget* w) { w->installEventFilter(this); }
    bool Closed = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // Closed is set as the event arrives, before the window has handled it. Returning false
        // below passes the event on. Returning true would swallow it, and the window would never
        // close.
        if (e->type() == QEvent::Close)
            Closed = true;
        return false;
    }
};

QString Pad2Xml() {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><Applications><Application>"
                          "<PackageName>jp.morvi.tarvisolpad</PackageName></Application></Applications>");
}

// Surrounds a real TFirstMenuForm with everything the start-up walk touches: files on the loopback
// web service, environment variables, a script in place of AuthModuleUpdater and recorders for
// opened links and web pages. A test creates a tablet simulator, calls Serve with an offer, shows
// the form and lets Walk answer the dialogs. Walk returns a transcript to compare, such as
// "page:", "notice:...", "ready".
class FirstMenuWalk : public updatetest::UpdateWebTest {
protected:
    FirstMenuWalk() {
        FRuntime = std::make_unique<TempDir>();
        FXdg = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", FRuntime->Path());
        // The bodies are runs of a single letter with known lengths, so a test can compare a file
        // found on the tablet byte for byte with what was served.
        Files.Put("/dl/setup.exe", QByteArray(4000, 'I'));
        Files.Put("/dl/pad2.apk", QByteArray(3000, '2'));
        Files.Put("/dl/pad3.apk", QByteArray(3000, '3'));
        Files.Put("/fw/fw.zip", Firmware);
        updatetest::PutTemplate(Files, 21);
        updatetest::PutTemplate(Files, 22);
        OstrabelApplications().Initialize();
        const QString script = Home.Path() + "/AuthModuleUpdater";
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The shell expands $0 to the path the script was started with, so a run leaves a file
        // with the added ending .ran beside it. That is the path kept in UpdaterMarker. The
        // execute bit set below is needed for the script to be started at all.
        file.write("#!/bin/sh\necho ran > \"$0.ran\"\n");
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        TFirstMenuForm::SetUpdaterProgramPathForTesting(script);
        UpdaterMarker = script + ".ran";
    }

    ~FirstMenuWalk() override {
        CloseAllDialogs();
        TFirstMenuForm::SetUpdaterProgramPathForTesting({});
        // The factories are static and outlive the test, while the lambdas put into them capture
        // locals of the test body by reference. Left in place, a later test that opens a wizard
        // would call into variables that are gone.
        FirstMenuWizards::RegistKokubanForm = {};
        FirstMenuWizards::CreateDaichouForm = {};
        FirstMenuWizards::BackupForm = {};
        QString mode, path;
        // Called for its effect alone, and mode and path are dropped. A boot command left over
        // from one test would otherwise be waiting for the window of the next.
        TBootUtils::ExtractCommand(mode, path);
        OstrabelApplications().Finalize();
    }

    // A second-generation app newer than the tablet's, and template 21 newer
    // than the tablet's copy.
    void ServeANewerPad2App(TabletAppSimulator& tablet) {
        // Serve writes revision 5 for each template, so revision 1 on the tablet is outdated.
        // Likewise 540 lies above the 530 that Pad2() installs by default. The package registered
        // with the simulator has to agree with the offer in file name and version.
        tablet.AddTemplate(21, TabletAppSimulator::RevisionText(1));
        tablet.OfferPackage("pad2.apk", {PadPackage::Pad2App, 540, "5.4.0"});
        Offer offer;
        offer.Apps = {{PadPackage::Pad2App, 540, "pad2.apk"}};
        offer.DependencyText = Pad2Xml();
        offer.Tmpls = {21};
        Serve(offer);
    }
    // Builds the getinfo answer as JSON text and puts it at a fixed path, so a later call replaces
    // the earlier answer. Tests that loop over cases rely on this. It has to run before the form
    // is shown, since the walk asks for the answer early on.
    void Serve(const Offer& offer) {
        QStringList apps;
        for (const AppOffer& app : offer.Apps)
            apps
                << QStringLiteral(
                       R"({"package_name":"%1","version_name":"%2","latest_versioncode":%2,"download_url":"%3"})")
                       .arg(app.Package)
                       .arg(app.Code)
                       .arg(Url("/dl/" + app.File));
        QStringList tmpls;
        for (int id : offer.Tmpls)
            tmpls << QStringLiteral(R"({"id":%1,"revision":5,"template_url":"%2","thumbnail_url":"%3"})")
                         .arg(id)
                         .arg(Url(QStringLiteral("/t/%1.xml").arg(id)),
                              Url(QStringLiteral("/t/%1.png").arg(id)));
        QString dependency;
        // The optional parts bring their own leading comma and stay empty when unused, which keeps
        // the JSON valid either way.
        if (!offer.DependencyText.isEmpty()) {
            QString escaped = offer.DependencyText;
            // Only quotation marks are escaped, which is enough for the XML of Pad2Xml(). A text
            // with backslashes or line breaks would need more before it could stand in a JSON
            // string.
            escaped.replace("\"", "\\\"");
            dependency = QStringLiteral(R"(,"dependency_info":"%1")").arg(escaped);
        }
        QString firmware;
        if (!offer.FirmBuild.isEmpty())
            firmware =
                QStringLiteral(
                    R"(,"firmware_info":{"latest_version":"V09R99Z","can_update_version_list":{"%1":{"url":"%2","hash":"%3"}}})")
                    .arg(offer.FirmBuild, Url("/fw/" + offer.FirmFile), offer.FirmHash);
        const QString body =
            QStringLiteral(
                R"({"code":200,"connect_info":{"has_update":%1,"latest_version":"3.2.0.0","download_url":"%2","registry_param_enabled":%3},)"
                R"("apk_info":{"update_info":{"url":"https://page.invalid/update","width":600,"height":400},"update_list":[%4]%5}%6,)"
                R"("kokuban_info":{"template_list_revision":7,"template_list":[%7]}})")
                .arg(offer.Desktop ? "true" : "false", Url("/dl/setup.exe"),
                     offer.RegistryParam ? "true" : "false", apps.join(','), dependency, firmware,
                     tmpls.join(','));
        Files.Put("/connect/tarvpad/getinfo", body.toUtf8());
    }

    // One dialog the walk showed: its kind and text.
    struct Seen {
        QString Kind;
        QString Text;
    };
    using Answerer = std::function<bool(const Seen&)>;

    // Lets the window walk until it is ready with nothing up, or closed;
    // every dialog is recorded, shot and answered (yes unless the answerer says no).
    QStringList Walk(TFirstMenuForm& form, const QString& shotPrefix, const Answerer& answer = {}) {
        CloseWatch watch(&form);
        QStringList seen;
        // The limit stops a walk that keeps showing the same dialog, for instance a retry that
        // never succeeds, from running forever.
        for (int round = 0; round < 30; ++round) {
            const bool settled = testsupport::ProcessEventsUntil(
                [&] {
                    // The ready mode alone does not end the wait. The window can be in that mode
                    // and still be locked by work, or hidden while the updater program runs, and a
                    // test that clicked then would reach nothing.
                    return watch.Closed || ShownConfirmDialog() || ShownConfirmUpdateForm() ||
                           ShownDisConnectForm() || ShownApkUpdateWebForm() ||
                           (form.MainMode() == M::mmReady && !form.WorkLocked() && form.isVisible());
                },
                120000);
            EXPECT_TRUE(settled) << "mode " << MainModeName(form.MainMode()).toStdString();
            // Without this exit an unsettled walk would wait the full two minutes again in each of
            // the remaining rounds.
            if (!settled || watch.Closed)
                break;
            Seen s;
            // A confirm dialog with one button is recorded as "message", one with two buttons as
            // "question". The disconnect dialog and the web page carry no text, so they appear in
            // the transcript as "disconnect:" and "page:".
            if (TConfilmDialogForm* d = ShownConfirmDialog())
                s = {d->OneButton() ? "message" : "question", d->Title()};
            else if (TConfirmUpdateForm* n = ShownConfirmUpdateForm())
                s = {"notice", n->Message()};
            else if (ShownDisConnectForm())
                s = {"disconnect", {}};
            else if (ShownApkUpdateWebForm())
                s = {"page", {}};
            else
                break;
            seen << s.Kind + ":" + s.Text;
            if (!shotPrefix.isEmpty())
                SaveScreenshot(&form, QStringLiteral("main/%1-%2").arg(shotPrefix).arg(seen.size()));
            // The answerer runs while the dialog is still up and before its button is pressed.
            // Tests use this moment to plug in a tablet or change its apps, so that the walk finds
            // the new state when it goes on.
            const bool yes = answer ? answer(s) : true;
            // Remembered before the answer, because the dialog may be deleted by it, and a
            // QPointer then turns null instead of dangling. The forms are asked for in the same
            // order as in the two chains around this one, so the dialog recorded, answered and
            // waited for is the same.
            const QPointer<QWidget> shown =
                ShownConfirmDialog()       ? static_cast<QWidget*>(ShownConfirmDialog())
                : ShownConfirmUpdateForm() ? static_cast<QWidget*>(ShownConfirmUpdateForm())
                : ShownDisConnectForm()    ? static_cast<QWidget*>(ShownDisConnectForm())
                                           : static_cast<QWidget*>(ShownApkUpdateWebForm());
            if (TConfilmDialogForm* d = ShownConfirmDialog())
                d->CloseWithResult(yes);
            else if (TConfirmUpdateForm* n = ShownConfirmUpdateForm())
                n->PaintBox1->OnClick();
            else if (TDisConnectForm* c = ShownDisConnectForm())
                (yes ? c->PBConnect : c->PBClose)->OnClick();
            else if (ShownApkUpdateWebForm())
                Pages.Last()->PageNavigates(
                    QUrl(yes ? UiSettings::ApkUpdateSignalUrl() : UiSettings::ApkCloseSignalUrl()));
            // The answered dialog goes before the walk is looked at again.
            EXPECT_TRUE(testsupport::ProcessEventsUntil([&] {
                // Deleted, hidden or no longer the current dialog all count as gone. If the loop
                // went on earlier, it would find the same dialog again, record it twice and press
                // its button a second time.
                return !shown || !shown->isVisible() ||
                       (ShownConfirmDialog() != shown && ShownConfirmUpdateForm() != shown &&
                        ShownDisConnectForm() != shown && ShownApkUpdateWebForm() != shown);
            }));
        }
        seen << (watch.Closed ? "closed" : "ready");
        return seen;
    }

    // Gives the hash as hexadecimal text, the form in which Serve puts it into the firmware entry.
    static QByteArray Md5(const QByteArray& bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    }

    // FXdg comes after FRuntime and is therefore destroyed first: the variable is restored before
    // the directory it points to is removed.
    std::unique_ptr<TempDir> FRuntime;
    std::unique_ptr<ScopedEnv> FXdg;
    ScopedEnv FApiKey{"TARVISOL_UPDATER_API_KEY", QStringLiteral("walk-key")};
    ScopedEnv FSite{"TARVISOL_MAKER_SITE_URL", QStringLiteral("https://maker.example")};
    // Walk answers the web page by navigating to one of these two signal addresses, which
    // UiSettings hands back to it. They have to differ, since the address is the only thing that
    // tells yes from no.
    ScopedEnv FUpdateSignal{"TARVISOL_APK_UPDATE_SIGNAL_URL",
                            QStringLiteral("https://page.invalid/signal/update")};
    ScopedEnv FCloseSignal{"TARVISOL_APK_CLOSE_SIGNAL_URL",
                           QStringLiteral("https://page.invalid/signal/close")};
    ScopedShellOpen Shell;
    ScopedFakePageView Pages;
    QString UpdaterMarker;
    // Initialised before the constructor body runs, like the other members, so the body can
    // already serve it although it is declared last.
    const QByteArray Firmware = QByteArray(6000, 'F');
};

// App version 610 is the base the tests build on: an offer of 620 counts as newer. A small
// capacity makes the tablet too full for updates.
TabletDescription Pad3(uint64_t capacity = 64 * GiB) {
    TabletDescription d;
    d.Generation = TabletGeneration::Third;
    d.Capacity = capacity;
    d.Apps = {{PadPackage::Pad3App, 610, "6.1.0"}};
    return d;
}

// The version argument changes only the version code, and the text stays "5.3.0". The build
// V01R30A is the one the firmware tests make their offer for. The updater app is installed too,
// beside the tablet app.
TabletDescription Pad2(int32_t version = 530, uint64_t capacity = 64 * GiB) {
    TabletDescription d;
    d.Generation = TabletGeneration::Second;
    d.Model = QStringLiteral("M555");
    d.BuildId = QStringLiteral("V01R30A");
    d.Capacity = capacity;
    d.Apps = {{PadPackage::Pad2App, version, "5.3.0"}, {PadPackage::UpdaterApp, 14, "1.4"}};
    return d;
}

TEST_F(FirstMenuWalk, NothingToUpdateEndsReadyWithTheTilesAndTheEnvironmentReport) {
    TabletAppSimulator tablet(Pad3());
    Serve({});
    TFirstMenuForm form;
    form.show();
    EXPECT_EQ(Walk(form, "01-nothing"), QStringList{"ready"});
    EXPECT_EQ(form.Title(), "TarvisolPad接続完了");
    EXPECT_TRUE(form.Connected());
    // No tile has been chosen yet, so Next must still be off. It comes on with the first selection
    // in the loop below.
    EXPECT_FALSE(form.BtnNextEnabled());
    SaveScreenshot(&form, "main/01-ready");
    const QStringList report = Log.Entries(QStringLiteral("TAppEnvironmentChecker"));
    ASSERT_FALSE(report.isEmpty());
    EXPECT_EQ(report.first(), "started.");
    EXPECT_EQ(report.last(), "completed.");

    // Each tile selected in turn; Next opens nothing while no wizard exists.
    const std::pair<TFirstMenuForm::TTile, const char*> tiles[] = {
        {TFirstMenuForm::TTile::Kokuban, "kokuban"},
        {TFirstMenuForm::TTile::Daichou, "daichou"},
        {TFirstMenuForm::TTile::Pdf, "pdf"},
        {TFirstMenuForm::TTile::Backup, "backup"}};
    int n = 2;
    for (const auto& [tile, name] : tiles) {
        Click(form.TileBox(tile));
        EXPECT_TRUE(form.TileStates(tile).Contains(TBtnState::bsSelected));
        EXPECT_TRUE(form.BtnNextEnabled());
        // The number is padded to two digits, so the pictures are named 02 to 05 and sort behind
        // 01-ready.
        SaveScreenshot(&form, QStringLiteral("main/%1-selected-%2").arg(n++, 2, 10, QChar('0')).arg(name));
        // The wizard factories are empty in this test. Next then has to leave the window visible
        // and without a work form.
        Click(form.PBNext);
        ProcessEvents();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.WorkForm(), nullptr);
    }
    EXPECT_TRUE(Log.Text().contains("TBackupForm is not available."));
}

TEST_F(FirstMenuWalk, NoTabletShowsTheRetryAndAPluggedTabletWalksOn) {
    Serve({});
    TFirstMenuForm form;
    form.show();
    std::unique_ptr<TabletAppSimulator> tablet;
    const QStringList seen = Walk(form, "06-no-tablet", [&](const Seen& s) {
        // The tablet appears while the first retry dialog is up, before its button is pressed, so
        // that retry already finds it. The check for an existing tablet keeps a second dialog from
        // creating another one.
        if (s.Kind == "disconnect" && !tablet) {
            EXPECT_EQ(form.Title(), "TarvisolPad未接続");
            tablet = std::make_unique<TabletAppSimulator>(Pad3());
        }
        return true;
    });
    EXPECT_EQ(seen, (QStringList{"disconnect:", "ready"}));
    EXPECT_EQ(form.MainMode(), M::mmReady);

    // Unplugged before Next: the retry again, and closing it ends the run.
    Click(form.TileBox(TFirstMenuForm::TTile::Pdf));
    tablet.reset();
    Click(form.PBNext);
    // Answering no presses the close button of the retry dialog instead of the connect button, and
    // that closes the main window.
    EXPECT_EQ(Walk(form, {}, [](const Seen&) { return false; }), (QStringList{"disconnect:", "closed"}));
}

TEST_F(FirstMenuWalk, UnsupportedModelStopsAtItsNoticeAndOpensTheDownloadPage) {
    TabletDescription d = Pad2();
    d.Model = QStringLiteral("K010");
    TabletAppSimulator tablet(d);
    Serve({});
    TFirstMenuForm form;
    form.show();
    const QStringList seen = Walk(form, "07-not-supported");
    EXPECT_EQ(seen, (QStringList{"notice:" + FirstMenuText::NotSupportedNotice, "closed"}));
    // The address is the site set in the fixture's environment followed by the path of the
    // download page. It is opened although the walk itself ends with a closed window.
    EXPECT_EQ(Shell.Opened, QStringList{"https://maker.example/download/connect2/"});
}

TEST_F(FirstMenuWalk, DesktopUpdateByTypeAndDownloadOutcome) {
    struct Case {
        const char* What;
        // Without a value nothing is written to the registry and registry_param_enabled stays
        // false. These cases come first because a value written by a later case is not removed
        // between the passes.
        std::optional<QString> Mode; // the machine's update mode
        bool InstallerThere;
        QStringList Expected;
        bool UpdateOnExit;
    };
    const QString notice = Format(FirstMenuText::DesktopUpdateNotice, {"3.2.0.0"});
    const Case cases[] = {
        {"normal, downloaded",
         std::nullopt,
         true,
         {"notice:" + notice, "message:" + FirstMenuText::DesktopDownloaded, "closed"},
         true},
        {"normal, download failed",
         std::nullopt,
         false,
         {"notice:" + notice, "message:" + FirstMenuText::DesktopDownloadFailed, "ready"},
         false},
        {"message mode",
         QString("1"),
         true,
         {"notice:" + FirstMenuText::DesktopUpdateContact, "ready"},
         false},
        {"skip mode", QString("2"), true, {"ready"}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // These settings live outside the form, and the first case leaves the flag on. Without the
        // reset the next case would start with the result of the one before.
        SetUpdateOnExit(false);
        SetUpdateInstallerPath({});
        if (c.Mode) {
            TRegistry machine(TRootKey::HKEY_LOCAL_MACHINE);
            ASSERT_TRUE(machine.OpenKey("SOFTWARE\\Morvi\\TarvisolConnect", true));
            machine.WriteString("UpdateMode", *c.Mode);
        }
        // Put anew in each pass, since the 404 of the second case would otherwise still be served
        // to the cases after it.
        if (c.InstallerThere)
            Files.Put("/dl/setup.exe", QByteArray(4000, 'I'));
        else
            Files.PutReply("/dl/setup.exe", {.Status = 404});
        TabletAppSimulator tablet(Pad3());
        Offer offer;
        offer.Desktop = true;
        offer.RegistryParam = c.Mode.has_value();
        Serve(offer);
        TFirstMenuForm form;
        form.show();
        EXPECT_EQ(Walk(form, QStringLiteral("08-desktop-%1").arg(++n)), c.Expected);
        EXPECT_EQ(GetUpdateOnExit(), c.UpdateOnExit);
        // The installer must still be on disk after the window has closed, because it is to be run
        // when the program exits.
        if (c.UpdateOnExit)
            EXPECT_TRUE(QFile::exists(GetUpdateInstallerPath()));
        CloseAllDialogs();
    }
}

TEST_F(FirstMenuWalk, ThirdGenerationAppAndTemplateUpdates) {
    struct Case {
        const char* What;
        bool App;
        uint64_t Capacity;
        QStringList Expected;
    };
    const Case cases[] = {
        {"app", true, 64 * GiB, {"page:", "notice:" + FirstMenuText::AppsReady, "ready"}},
        {"templates", false, 64 * GiB, {"ready"}},
        {"full tablet",
         true,
         2 * GiB,
         {"page:", "message:" + FirstMenuText::NoRoomForApps, "message:" + FirstMenuText::NoRoomForTmpls,
          "ready"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TabletAppSimulator tablet(Pad3(c.Capacity));
        tablet.AddTemplate(21, TabletAppSimulator::RevisionText(1));
        tablet.OfferPackage("pad3.apk", {PadPackage::Pad3App, 620, "6.2.0"});
        Offer offer;
        if (c.App)
            offer.Apps = {{PadPackage::Pad3App, 620, "pad3.apk"}};
        offer.Tmpls = {21};
        Serve(offer);
        TFirstMenuForm form;
        form.show();
        EXPECT_EQ(Walk(form, QStringLiteral("09-pad3-%1").arg(++n)), c.Expected);
        // Picks out the "full tablet" row: its 2 GiB lie below the limit, the 64 GiB of the others
        // above it. That row sends nothing, so the checks for arrived files further down are
        // skipped.
        if (c.Capacity < 4 * GiB) {
            EXPECT_FALSE(tablet.Exists("tarvisol/connect/pad3.apk"));
            continue;
        }
        if (c.App) {
            EXPECT_EQ(tablet.Read("tarvisol/connect/pad3.apk"), QByteArray(3000, '3'));
            // After an app update a claim file lies beside the package. It has to name the kind of
            // work and exactly the file that was sent.
            const QByteArray claim = tablet.Read("tarvisol/connect/action_start.json");
            EXPECT_TRUE(claim.contains(R"("type":"update")")) << claim.constData();
            EXPECT_TRUE(claim.contains(R"("apks":[{"filename":"pad3.apk"}])")) << claim.constData();
        } else {
            // 7 is the revision of the whole list as Serve sends it, not the revision 5 of the
            // single template.
            EXPECT_EQ(tablet.Read("tarvisol/.kokubantmpl/revision"), "7");
            EXPECT_TRUE(tablet.Exists("tarvisol/.kokubantmpl/21/template.xml"));
            EXPECT_TRUE(tablet.Exists("tarvisol/.kokubantmpl/21/revision"));
        }
        // Nothing downloaded stays on the PC.
        EXPECT_FALSE(QFile::exists(GetUpdaterFolder() + "/pad3.apk"));
    }
}

TEST_F(FirstMenuWalk, SecondGenerationAppUpdateWaitsForTheTabletThenSendsTheTemplates) {
    TabletAppSimulator tablet(Pad2());
    ServeANewerPad2App(tablet);
    // Lets the tablet side act on its own while the walk waits for the app to be updated. The
    // returned object is kept in a variable so that this goes on until the test ends.
    const auto app = tablet.RunInBackground(std::chrono::milliseconds(20));
    TFirstMenuForm form;
    form.show();
    EXPECT_EQ(Walk(form, "10-pad2-app"),
              (QStringList{"page:", "notice:" + FirstMenuText::AppsReady, "ready"}));
    EXPECT_FALSE(tablet.Events(standins::TabletEventKind::Upload).empty());
    // The second generation keeps its templates below DCIM/TarvCamera, while the third uses
    // tarvisol/.kokubantmpl. The served revision 7 must arrive in either place.
    EXPECT_EQ(tablet.Read("DCIM/TarvCamera/.kokubanTmpl/revision"), "7");
    EXPECT_TRUE(tablet.Exists("DCIM/TarvCamera/.kokubanTmpl/21/template.xml"));
    EXPECT_TRUE(Log.Text().contains("SetMainMode mmSendTmpls"));
}

// The apps reached the tablet but their hand-over file did not: the walk says
// so in its own words and goes on as after a send, waiting for the tablet,
// which here is brought up to date by hand, and then sending the templates.
TEST_F(FirstMenuWalk, SecondGenerationHandOverThatFailsIsShownAndTheWalkGoesOn) {
    TabletAppSimulator tablet(Pad2());
    ServeANewerPad2App(tablet);
    // The package goes; the hand-over file after it does not.
    tablet.Device()->AddFault(
        {.Operation = TFolderDeviceOperation::CreateObject, .AfterCalls = 1, .Times = 1});
    const auto app = tablet.RunInBackground(std::chrono::milliseconds(20));
    TFirstMenuForm form;
    form.show();
    EXPECT_EQ(Walk(form, "10b-pad2-hand-over",
                   [&](const Seen& s) {
                       // Brings the app to 540 at the moment the failure is shown. Without the
                       // hand-over file the tablet does not update by itself, and the walk would
                       // go on waiting for the new version.
                       if (s.Text == FirstMenuText::AppsNotHandedOver)
                           tablet.SetApps(
                               {{PadPackage::Pad2App, 540, "5.4.0"}, {PadPackage::UpdaterApp, 14, "1.4"}});
                       return true;
                   }),
              (QStringList{"page:", "message:" + FirstMenuText::AppsNotHandedOver, "ready"}));
    // The fault lets one created object through and fails the next one. The package therefore
    // exists while uploadedFiles.xml does not, which proves that the package is sent first.
    EXPECT_TRUE(tablet.Exists("TarvisolPad/Update/pad2.apk"));
    EXPECT_FALSE(tablet.Exists("TarvisolPad/Update/uploadedFiles.xml"));
    EXPECT_TRUE(Log.Text().contains("send uploadedFiles.xml is failed."));
    EXPECT_TRUE(Log.Text().contains("SetMainMode mmSendTmpls"));
    EXPECT_EQ(tablet.Read("DCIM/TarvCamera/.kokubanTmpl/revision"), "7");
}

TEST_F(FirstMenuWalk, FirmwareOutcomes) {
    struct Case {
        const char* What;
        QString File;
        QString Hash;
        QString Message;
    };
    // No file was put under missing.zip, so that download fails before any hash is looked at. In
    // the last row the file itself arrives, but the offer carries the hash of other bytes.
    const Case cases[] = {
        {"completed", "fw.zip", Md5(Firmware), "ファームウェアのダウンロードが完了しました。"},
        {"download failed", "missing.zip", Md5(Firmware), "ファームウェアのダウンロードに失敗しました。"},
        {"hash differs", "fw.zip", Md5("other"), "ファームウェアのHash値が一致しませんでした。"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TabletAppSimulator tablet(Pad2());
        Offer offer;
        offer.FirmBuild = "V01R30A";
        offer.FirmFile = c.File;
        offer.FirmHash = c.Hash;
        Serve(offer);
        TFirstMenuForm form;
        form.show();
        // The texts must match the build in the offer and the latest version V09R99Z that Serve
        // writes. If either changes there, this line has to follow.
        const QString question = FirstMenuRules::FirmwareQuestionText(true, false, "V01R30A", "V09R99Z");
        EXPECT_EQ(Walk(form, QStringLiteral("11-firmware-%1").arg(++n)),
                  (QStringList{"question:" + question, "message:" + c.Message, "ready"}));
    }
}

TEST_F(FirstMenuWalk, AuthenticationModuleOlderRunsTheUpdaterNewerDoesNot) {
    for (const bool older : {true, false}) {
        SCOPED_TRACE(older ? "older" : "newer");
        // The older case runs first and leaves the marker behind. Without removing it the newer
        // case would seem to have run the updater too.
        QFile::remove(UpdaterMarker);
        standins::TOstrabelInstall album(Home.Path() + (older ? "/o18a" : "/o18b"),
                                         {"Tarvisol Ostrabel 18", "Ostrabel 18", "18.0.0.0", "Ostrabel"});
        album.WriteJacicModule(older ? "1.0.0.0" : "1.2.0.0");
        // The fixture has already called this once, but before the album installation of this pass
        // existed, so the applications have to be looked up again.
        OstrabelApplications().Initialize();
        TabletAppSimulator tablet(Pad3());
        Serve({});
        TFirstMenuForm form;
        form.show();
        const QStringList expected =
            older ? QStringList{"message:" + FirstMenuText::JacicDllUpdate, "ready"} : QStringList{"ready"};
        EXPECT_EQ(Walk(form, older ? "12-module" : QString()), expected);
        EXPECT_EQ(QFile::exists(UpdaterMarker), older);
        // The window hides while the updater runs, so being visible here means that it came back
        // afterwards.
        EXPECT_TRUE(form.isVisible());
    }
}

// A wizard stand-in that records what it was given and closes at once.
class TStandInWizard final : public TBaseForm {
public:
    TStandInWizard() {
        FormCreate();
        // The close comes from the event loop after construction, when the main window has had
        // time to show the wizard. With this object as its context, the timer does nothing if the
        // wizard is destroyed earlier.
        QTimer::singleShot(50, this, [this] { close(); });
    }

protected:
    void BackClicked(QObject*) override {}
    void NextClicked(QObject*) override {}
};

TEST_F(FirstMenuWalk, BootCommandWaitsForTheReadyWindowAndOpensItsWizard) {
    QStringList opened;
    FirstMenuWizards::RegistKokubanForm = [&](QWidget*, const TKokubanWizardInputs& in) {
        // The addition " no tablet" would show up in the expected text below, so its absence
        // proves that the wizard was given a connected device.
        opened << "kokuban " + in.CommandBksPath + (in.DevicePnpId.isEmpty() ? " no tablet" : "");
        return TFirstMenuWizard{std::make_unique<TStandInWizard>(), {}, {}};
    };
    FirstMenuWizards::CreateDaichouForm = [&](QWidget*, const TDaichouWizardInputs& in) {
        opened << "daichou " + in.CommandBksPath;
        // The second member is a function that tells what follows the closed wizard: true ends the
        // run and closes the main window, false returns to it. The third, used by the backup test,
        // reports that the wizard was left through its update button.
        return TFirstMenuWizard{std::make_unique<TStandInWizard>(), [] { return true; }, {}};
    };
    // A command before the walk: it waits through the device error.
    TBootUtils::SetCmdLineData(R"("mode=createBlackboard","path=/shelf/a")");
    Serve({});
    TFirstMenuForm form;
    form.show();
    std::unique_ptr<TabletAppSimulator> tablet;
    Walk(form, {}, [&](const Seen& s) {
        if (s.Kind == "disconnect") {
            EXPECT_TRUE(opened.isEmpty());
            tablet = std::make_unique<TabletAppSimulator>(Pad3());
        }
        return true;
    });
    // Walk returns as soon as the window is ready, and the waiting command is taken from the event
    // loop after that. The wait therefore covers both the opening of the wizard and its closing.
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return !opened.isEmpty() && !form.WorkForm(); }));
    EXPECT_EQ(opened, QStringList{"kokuban /shelf/a"});
    EXPECT_TRUE(form.isVisible());

    // Handed over by a second instance in the ready state; a finished ledger ends the run.
    CloseWatch watch(&form);
    // Sent from a second thread so that this one stays free to process the events that deliver the
    // command. The thread is joined before the test ends, as destroying a joinable std::thread
    // would terminate the program.
    std::thread sender([&] {
        CopyDataToHWnd(FindWindow(TFirstMenuForm::WindowClassName, form.windowTitle()),
                       R"("mode=registerPhoto","path=/shelf/b")", 0);
    });
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return watch.Closed; }));
    sender.join();
    EXPECT_EQ(opened, (QStringList{"kokuban /shelf/a", "daichou /shelf/b"}));
}

// The backup wizard's update button runs the start-up work again while the
// window stays in its ready mode: a boot command that waits meanwhile is
// taken only once that work has walked back to the ready window.
TEST_F(FirstMenuWalk, BootCommandWaitsForTheStartUpWorkAfterTheBackupUpdateButton) {
    TabletAppSimulator tablet(Pad3());
    Serve({});
    TFirstMenuForm form;
    form.show();
    ASSERT_EQ(Walk(form, {}), QStringList{"ready"});
    // Counts the log lines that mark the beginning of a walk: one after the start, two once the
    // update button has made the work run again.
    const auto walks = [&] { return Log.Text().count(QStringLiteral("SetMainMode mmCheckDevice")); };
    ASSERT_EQ(walks(), 1);
    FirstMenuWizards::BackupForm = [&](QWidget*, const TBackupWizardInputs&) {
        // A command arrives while the wizard is up; the wizard is left through its update button.
        TBootUtils::SetCmdLineData(R"("mode=createBlackboard","path=/shelf/c")");
        return TFirstMenuWizard{std::make_unique<TStandInWizard>(), {}, [] { return true; }};
    };
    struct Opened {
        int Walks;
        bool Busy;
        M Mode;
    };
    std::vector<Opened> opened;
    FirstMenuWizards::RegistKokubanForm = [&](QWidget*, const TKokubanWizardInputs& in) {
        EXPECT_EQ(in.CommandBksPath, "/shelf/c");
        // Taken at the very moment the wizard is created. Looked at later, the window would be
        // idle in any case, and an opening that came too early would go unnoticed.
        opened.push_back(
            {int(walks()), form.WorkLocked() || form.ProgressForm() != nullptr, form.MainMode()});
        return TFirstMenuWizard{std::make_unique<TStandInWizard>(), {}, {}};
    };
    Click(form.TileBox(TFirstMenuForm::TTile::Backup));
    Click(form.PBNext);
    // The situation this test needs: the work is due to run again but has not begun. Were it
    // already running, the call below would not cover the gap before it.
    ASSERT_FALSE(form.Started());
    // An idle moment may come at any point of the start-up work that is to
    // run again; this one comes before it has begun.
    form.CheckPendingCommand();
    EXPECT_TRUE(opened.empty());
    // The command must be held back, not lost: it is still pending here and opens its wizard after
    // the second walk.
    EXPECT_TRUE(TBootUtils::CommandPending());
    EXPECT_EQ(Walk(form, {}), QStringList{"ready"});
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !opened.empty() && !form.WorkForm(); }));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Walks, 2);
    EXPECT_FALSE(opened[0].Busy);
    EXPECT_EQ(opened[0].Mode, M::mmReady);
}

// A worker of the walk that has sent its last report may still wind down (close
// the tablet, say). Held there, it must not hold up what its last report
// started: the next download of the walk, the boot command that waits for the
// ready window, a tile and Next pressed in it.
TEST_F(FirstMenuWalk, WhatFollowsAWorkersLastReportGoesOnWhileItWindsDown) {
    using testsupport::ScopedWorkerHold;
    QStringList opened;
    ScopedWorkerHold* hold = nullptr;
    const auto record = [&](const QString& what) {
        // The mark " (held)" is added only while the worker is still parked, so the expected texts
        // prove that the wizard opened before that worker had ended.
        opened << what + (hold && hold->Held() ? " (held)" : "");
    };
    FirstMenuWizards::RegistKokubanForm = [&](QWidget*, const TKokubanWizardInputs& in) {
        record("kokuban " + in.CommandBksPath);
        return TFirstMenuWizard{std::make_unique<TStandInWizard>(), {}, {}};
    };
    FirstMenuWizards::CreateDaichouForm = [&](QWidget*, const TDaichouWizardInputs&) {
        record("daichou");
        return TFirstMenuWizard{std::make_unique<TStandInWizard>(), [] { return false; }, {}};
    };
    struct Case {
        const char* What;
        TabletDescription Tablet;
        Offer Served;
        // Selects the worker to hold by its thread type: the downloader in the first case, the
        // firmware updater in the second.
        std::function<bool(TThread*)> Worker;
        QString LastMessage; // shown by the held worker's last report
        QStringList Expected;
        QString Command;
        QStringList Opened;
    };
    Offer desktopFails;
    desktopFails.Desktop = true;
    // The template gives the walk a second download to start while the downloader of the failed
    // desktop update is still held.
    desktopFails.Tmpls = {21};
    Offer firmware;
    firmware.FirmBuild = "V01R30A";
    firmware.FirmFile = "fw.zip";
    firmware.FirmHash = Md5(Firmware);
    const Case cases[] = {
        {"the desktop download failed: the template download follows",
         Pad3(),
         desktopFails,
         ScopedWorkerHold::Of<TApkDownloader>(),
         FirstMenuText::DesktopDownloadFailed,
         {"notice:" + Format(FirstMenuText::DesktopUpdateNotice, {"3.2.0.0"}),
          "message:" + FirstMenuText::DesktopDownloadFailed, "ready"},
         {},
         {"daichou (held)"}},
        {"the firmware is on the tablet: the waiting boot command is taken",
         Pad2(),
         firmware,
         ScopedWorkerHold::Of<TFirmwareUpdater>(),
         QStringLiteral("ファームウェアのダウンロードが完了しました。"),
         {"question:" + FirstMenuRules::FirmwareQuestionText(true, false, "V01R30A", "V09R99Z"),
          "message:ファームウェアのダウンロードが完了しました。", "ready"},
         R"("mode=createBlackboard","path=/shelf/f")",
         {"kokuban /shelf/f (held)", "daichou (held)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        opened.clear();
        Files.PutReply("/dl/setup.exe", {.Status = 404});
        TabletAppSimulator tablet(c.Tablet);
        tablet.AddTemplate(21, TabletAppSimulator::RevisionText(1));
        Serve(c.Served);
        if (!c.Command.isEmpty())
            TBootUtils::SetCmdLineData(c.Command);
        // Created before the form, so it is in place when the walk starts its first worker, and
        // destroyed after it.
        ScopedWorkerHold held(ScopedWorkerHold::TAt::AfterLastReport, c.Worker);
        hold = &held;
        TFirstMenuForm form;
        form.show();
        const QStringList seen = Walk(form, {}, [&](const Seen& s) {
            if (s.Text == c.LastMessage)
                EXPECT_TRUE(held.WaitHeld());
            return true;
        });
        EXPECT_EQ(seen, c.Expected);
        if (!c.Command.isEmpty())
            EXPECT_TRUE(
                testsupport::ProcessEventsUntil([&] { return !opened.isEmpty() && !form.WorkForm(); }));
        // The worker must still be parked when Next is pressed. If it had ended already, the rest
        // of the case would prove nothing.
        ASSERT_NE(held.Held(), nullptr);
        Click(form.TileBox(TFirstMenuForm::TTile::Daichou));
        Click(form.PBNext);
        EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return !form.WorkForm() && form.isVisible(); }));
        EXPECT_EQ(opened.join(" | "), c.Opened.join(" | "));
        // The template was downloaded and sent while the first downloader was held, so the second
        // download did not wait for it.
        if (c.Served.Desktop)
            EXPECT_TRUE(tablet.Exists("tarvisol/.kokubantmpl/21/template.xml"));
        // Released while the tablet and the form still exist, so the worker can finish its winding
        // down. The pointer is cleared because held ends with this pass and the factories would
        // otherwise look at a dead object.
        held.Release();
        hold = nullptr;
    }
}

// From the moment the walk starts a worker until its first report (the
// firmware update has not said "started" yet, no progress covers the window)
// the window takes no tile, Next or settings click.
TEST_F(FirstMenuWalk, AWorkerThatHasNotReportedYetLocksTheWindow) {
    using testsupport::ScopedWorkerHold;
    QStringList opened;
    FirstMenuWizards::CreateDaichouForm = [&](QWidget*, const TDaichouWizardInputs&) {
        opened << "daichou";
        return TFirstMenuWizard{std::make_unique<TStandInWizard>(), [] { return false; }, {}};
    };
    TabletAppSimulator tablet(Pad2());
    Offer offer;
    offer.FirmBuild = "V01R30A";
    offer.FirmFile = "fw.zip";
    offer.FirmHash = Md5(Firmware);
    Serve(offer);
    ScopedWorkerHold held(ScopedWorkerHold::TAt::BeforeFirstReport, ScopedWorkerHold::Of<TFirmwareUpdater>());
    TFirstMenuForm form;
    form.show();
    // The question is answered by hand because Walk would go on waiting for the next dialog, which
    // cannot come while the worker is held.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([] { return ShownConfirmDialog() != nullptr; }, 120000));
    ASSERT_FALSE(ShownConfirmDialog()->OneButton());
    ShownConfirmDialog()->CloseWithResult(true);
    ASSERT_TRUE(held.WaitHeld());
    // Nothing covers the window at this point, so the lock alone must keep the clicks below from
    // having an effect.
    EXPECT_EQ(form.ProgressForm(), nullptr);
    EXPECT_TRUE(form.WorkLocked());
    Click(form.TileBox(TFirstMenuForm::TTile::Daichou));
    EXPECT_FALSE(form.TileStates(TFirstMenuForm::TTile::Daichou).Contains(TBtnState::bsSelected));
    EXPECT_FALSE(form.BtnNextEnabled());
    Click(form.PBNext);
    Click(form.PBOption);
    ProcessEvents();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(form.OptionFrame(), nullptr);
    held.Release();
    EXPECT_EQ(Walk(form, {}), (QStringList{"message:ファームウェアのダウンロードが完了しました。", "ready"}));
    // Looked at again after the release: the clicks made during the lock must have been dropped,
    // not kept for later.
    EXPECT_TRUE(opened.isEmpty());
}

// The window goes (its close ends the run) while the update download has not
// even reported its start: the download, let go, winds down on the offered
// entries it was given, which must still be there.
TEST_F(FirstMenuWalk, AWindowGoneDuringTheUpdateDownloadLeavesTheDownloadItsEntries) {
    using testsupport::ScopedWorkerHold;
    TabletAppSimulator tablet(Pad3());
    tablet.AddTemplate(21, TabletAppSimulator::RevisionText(1));
    Offer offer;
    offer.Apps = {{PadPackage::Pad3App, 620, "pad3.apk"}};
    offer.Tmpls = {21};
    Serve(offer);
    ScopedWorkerHold held(ScopedWorkerHold::TAt::BeforeFirstReport, ScopedWorkerHold::Of<TApkDownloader>());
    // Held by pointer so that the window can be destroyed in the middle of the test, while the
    // downloader is parked.
    auto form = std::make_unique<TFirstMenuForm>();
    form->show();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([] { return ShownApkUpdateWebForm() != nullptr; }, 120000));
    Pages.Last()->PageNavigates(QUrl(UiSettings::ApkUpdateSignalUrl()));
    ASSERT_TRUE(held.WaitHeld());
    const QPointer<TThread> download = held.Held();
    // The form goes first and the worker is released afterwards, so the download does its
    // remaining work without a window. It still reads the list of offered entries, which therefore
    // may not die with the form.
    form.reset();
    held.Release();
    // The pointer turns null once the thread object is deleted, which shows that the download
    // ended and was cleaned up without its form.
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return download.isNull(); }));
    EXPECT_FALSE(tablet.Exists("tarvisol/connect/pad3.apk"));
}

// A wizard stand-in that, as the wizards do when the tablet is gone, shows the
// device-error dialog and closes whichever button is pressed.
class TDeviceErrorWizard final : public TBaseForm {
public:
    TDeviceErrorWizard() {
        FormCreate();
        // Delayed to the first turn of the event loop, so the dialog does not open inside the
        // constructor. The handler ignores the result, as both buttons are to close the wizard.
        QTimer::singleShot(0, this, [this] {
            ShowDisConnectForm(this, [this](QObject*, TConfirmDisConnectResult) { close(); });
        });
    }

protected:
    void BackClicked(QObject*) override {}
    void NextClicked(QObject*) override {}
};

// The tablet unplugged while a wizard runs, and still gone when the user
// presses the retry of the wizard's device-error dialog: back at the main
// window the tablet is looked for again, and the window says it is missing
// instead of ready.
TEST_F(FirstMenuWalk, AWizardThatLostTheTabletReturnsToTheRetryNotToReady) {
    auto tablet = std::make_unique<TabletAppSimulator>(Pad3());
    Serve({});
    FirstMenuWizards::CreateDaichouForm = [&](QWidget*, const TDaichouWizardInputs&) {
        // Unplugs the tablet at the moment the wizard is created, so the main window was still
        // connected when Next was pressed.
        tablet.reset();
        return TFirstMenuWizard{std::make_unique<TDeviceErrorWizard>(), [] { return false; }, {}};
    };
    TFirstMenuForm form;
    form.show();
    ASSERT_EQ(Walk(form, {}), QStringList{"ready"});
    Click(form.TileBox(TFirstMenuForm::TTile::Daichou));
    QPointer<TBaseForm> wizard;
    QTimer press;
    press.setInterval(10);
    QObject::connect(&press, &QTimer::timeout, [&] {
        wizard = form.WorkForm();
        // The main window has a retry dialog of its own. Comparing the parent makes sure that only
        // the dialog of the wizard is pressed here, and that the other one stays up for the checks
        // below.
        if (TDisConnectForm* dialog = ShownDisConnectForm(); dialog && wizard && dialog->parent() == wizard) {
            // Stopped before the click, so that events handled during it cannot make the timer
            // press again.
            press.stop();
            Click(dialog->PBConnect); // 再接続
        }
    });
    press.start();
    Click(form.PBNext);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !form.WorkForm() && form.isVisible(); }));
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return ShownDisConnectForm() != nullptr; }));
    EXPECT_EQ(ShownDisConnectForm()->parent(), &form);
    EXPECT_EQ(form.MainMode(), M::mmDeviceError);
    EXPECT_EQ(form.Title(), "TarvisolPad未接続");
    EXPECT_FALSE(form.Connected());
    SaveScreenshot(&form, "main/14-back-from-a-wizard-without-tablet");
    // Plugged in again, the retry walks to the ready window.
    tablet = std::make_unique<TabletAppSimulator>(Pad3());
    // The retry dialog is already open when Walk begins, so it is the first entry. Its connect
    // button then finds the new tablet.
    EXPECT_EQ(Walk(form, {}), (QStringList{"disconnect:", "ready"}));
    EXPECT_EQ(form.Title(), "TarvisolPad接続完了");
}

// The settings page opened while the start-up walk still runs: the walk's
// titles wait behind the page's own, and the last one shows when it closes.
TEST_F(FirstMenuWalk, TheSettingsPageKeepsItsTitleWhileTheWalkGoesOn) {
    TabletAppSimulator tablet(Pad3());
    Serve({});
    TFirstMenuForm form;
    form.show();
    // Clicked right after show, before the test has let the walk run on to its end, so the titles
    // of the walk arrive while the page is open.
    Click(form.PBOption);
    ASSERT_NE(form.OptionFrame(), nullptr);
    EXPECT_EQ(form.Title(), "設定");
    EXPECT_EQ(Walk(form, {}), QStringList{"ready"});
    EXPECT_EQ(form.MainMode(), M::mmReady);
    EXPECT_EQ(form.Title(), "設定");
    SaveScreenshot(&form, "main/15-settings-during-the-walk");
    // Closing the page brings up the last title the walk has set, not the one that was showing
    // when the page was opened.
    Click(form.PBOptionNext);
    EXPECT_EQ(form.OptionFrame(), nullptr);
    EXPECT_EQ(form.Title(), "TarvisolPad接続完了");
}

} // namespace

namespace {

TEST_F(FirstMenuWalk, TabletUnpluggedWhileTheAppIsSentGivesTheRetry) {
    TabletAppSimulator tablet(Pad3());
    Offer offer;
    offer.Apps = {{PadPackage::Pad3App, 620, "pad3.apk"}};
    Serve(offer);
    // The package has 3000 bytes, so the tablet vanishes after about a third of it. This is a loss
    // in the middle of a file, not between two files.
    tablet.Device()->AddFault(
        {.Operation = TFolderDeviceOperation::CreateObject, .AfterBytes = 1000, .Vanish = true});
    TFirstMenuForm form;
    form.show();
    // Says yes to the update page but no to the retry, which closes the window and ends the walk.
    EXPECT_EQ(Walk(form, "13-unplugged", [](const Seen& s) { return s.Kind != "disconnect"; }),
              (QStringList{"page:", "disconnect:", "closed"}));
    // Cleared before the checks, so that the tablet can be read again. Neither a partial package
    // nor a claim for it may be found there.
    tablet.Device()->ClearFaults();
    EXPECT_FALSE(tablet.Exists("tarvisol/connect/pad3.apk"));
    EXPECT_FALSE(tablet.Exists("tarvisol/connect/action_start.json"));
    EXPECT_FALSE(QFile::exists(GetUpdaterFolder() + "/pad3.apk"));
}

} // namespace
