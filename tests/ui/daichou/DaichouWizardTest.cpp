// The ledger wizard walked as a user walks it: against the tablet simulator of
// either generation, the album-program stand-in and its builder, pressing Next
// and Back and picking rows through what the buttons and lists call.

#include "ui/daichou/UnitCreateDaichou.h"
#include "ui/daichou/UnitDaichouMessagePages.h"
#include "ui/daichou/UnitSelectBox2.h"
#include "ui/daichou/UnitSelectDaichouKouji.h"
#include "ui/daichou/UnitSelectRegistAlbum.h"
#include "ui/daichou/UnitSelectRegistType.h"
#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitDisConnect.h"
#include "ui/UnitScreenForm.h"
#include "ui/UnitStandardDialogs.h"
#include "ui/pages/UnitAbortedFrame.h"

#include "album/UnitBoxCreator.h"
#include "album/UnitMMAlbumBuilder.h"
#include "album/UnitOstrabelApplications.h"
#include "album/UnitOstrabelBookShelf.h"
#include "album/UnitOstrabelControl.h"
#include "album/UnitOstrabelLog.h"
#include "album/UnitOstrabelNetProf.h"
#include "album/UnitRegistAlbums.h"
#include "album/UnitRegistMemory.h"
#include "foundation/UnitConnectOptions.h"
#include "platform/FolderDevice.h"
#include "platform/Stream.h"

#include "AlbumProgramPick.h"
#include "OstrabelTestWaits.h"
#include "PhotoSamples.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "standins/OstrabelAppStandin.h"
#include "standins/OstrabelInstall.h"
#include "standins/TabletAppSimulator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <set>

namespace {

using Daichou::TMainMode;
using enum Daichou::TMainMode;
using standins::TAlbumBuilderProgram;
using standins::AddBookShelf;
using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletGeneration;
using standins::TabletKouji;
using standins::TOstrabelAppProgram;
using standins::TOstrabelAppScript;
using standins::TOstrabelInstall;
using testsupport::IsolatedHome;
using testsupport::ScopedEnv;
using testsupport::TempDir;

constexpr int Limit = 60000;

// The platform's message boxes, answered OK; the hook is what the user does
// meanwhile (in the album program, say).
class THookDialogs final : public TStandardDialogs {
public:
    TModalResult MessageBox(const TMessageBoxRequest& ARequest) override {
        Messages << ARequest;
        if (OnMessage)
            OnMessage(ARequest);
        return TModalResult::mrOk;
    }
    QStringList OpenFiles(const TOpenFileRequest&) override { return {}; }
    QString SaveFile(const TSaveFileRequest&) override { return {}; }
    QString SelectFolder(const TSelectFolderRequest&) override { return {}; }

    std::function<void(const TMessageBoxRequest&)> OnMessage;
    QList<TMessageBoxRequest> Messages;

private:
    TScopedStandardDialogs FScope{*this};
};

// Sees every event the application hands out while it lives.
class TEventHook final : public QObject {
public:
    explicit TEventHook(std::function<void(QObject*, QEvent*)> AOnEvent) : FOnEvent(std::move(AOnEvent)) {
        qApp->installEventFilter(this);
    }
    ~TEventHook() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        FOnEvent(watched, event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> FOnEvent;
};

QByteArray CalsJson(const QString& koujiName, int referenceNumber, const QString& kousyu) {
    return QStringLiteral(
               "{\"version\":3,\"dataType\":\"cals\",\"data\":{\"mKokubanType\":20,"
               "\"calsReferenceNumber\":%2,\"AllItemDatas\":[{\"Index\":0,\"Key\":\"工事名\","
               "\"mTitle\":\"工事名\",\"mValue\":\"%1\"}],"
               "\"selectOrganizeInfo\":{\"daibunrui\":\"工事\",\"kubun\":\"施工状況\",\"kousyu\":\"%3\"}}}")
        .arg(koujiName)
        .arg(referenceNumber)
        .arg(kousyu)
        .toUtf8();
}

QByteArray CalsInfo(const QString& koujiName, int referenceNumber) {
    return QStringLiteral("<KoujiInfo dataType=\"cals\" referenceNumber=\"%2\"><cals><kokubanInfo>"
                          "<item index=\"0\" name=\"工事名\" title=\"工事名\" value=\"%1\"/>"
                          "</kokubanInfo></cals></KoujiInfo>")
        .arg(koujiName)
        .arg(referenceNumber)
        .toUtf8();
}

class DaichouWizard : public ::testing::Test {
protected:
    static constexpr int CalsKijun = 26;

    void SetUp() override {
        OstrabelApplications().Initialize();
        ASSERT_NE(OstrabelApplications().UseItem(), nullptr);
        SetUseSelectRegistAlbum(false);
        TOstrabelAppScript script;
        script.DataFolder = install.Folder();
        program.WriteScript(script);
    }
    void TearDown() override {
        uitest::CloseAllDialogs();
        form.reset();
        uitest::ProcessEvents();
        program.KillAll();
    }

    void Open(const TabletAppSimulator& tablet, bool pad3) {
        form = std::make_unique<TCreateDaichouForm>();
        form->SetDevicePnpId(tablet.PnpId());
        form->SetIsTarvisolPad3(pad3);
        form->show();
    }
    // Waits until the wizard shows the mode and nothing is left to do in it.
    bool WaitMode(TMainMode mode, int timeoutMs = Limit) {
        // A failure page ends the wait at once.
        static const std::set<TMainMode> failures = {mmNoOstrabel,     mmInportFailed,     mmAborted,
                                                     mmDeviceError,    mmBookShelfError,   mmBookShelfUsed,
                                                     mmLockBookShelfFailed, mmRegistError, mmRegistAborted,
                                                     mmCreateBoxError, mmCreateBoxAborted};
        const bool reached = testsupport::ProcessEventsUntil(
            [&] {
                return (form->MainMode() == mode || failures.contains(form->MainMode())) && !form->WorkerRunning();
            },
            timeoutMs);
        uitest::WaitForIdleMoments(2);
        return reached && form->MainMode() == mode;
    }
    bool WaitMessage(int timeoutMs = Limit) {
        return testsupport::ProcessEventsUntil([] { return ShownConfirmDialog() != nullptr; }, timeoutMs);
    }
    QString AnswerMessage() {
        if (!WaitMessage())
            return QStringLiteral("<no message>");
        TConfilmDialogForm* dialog = ShownConfirmDialog();
        const QString text = dialog->LBMessage->text();
        dialog->CloseWithResult(true);
        uitest::ProcessEvents();
        return text;
    }
    void Next() {
        ASSERT_TRUE(form->BtnNextEnabled()) << Daichou::MainModeName(form->MainMode()).toStdString();
        uitest::Click(form->PBNext);
    }
    void Back() {
        ASSERT_TRUE(form->BtnBackEnabled());
        uitest::Click(form->PBBack);
    }
    void Shot(const QString& name) {
        uitest::WaitForIdleMoments(1);
        uitest::SaveScreenshot(form.get(), QStringLiteral("daichou/%1-%2")
                                               .arg(int(form->MainMode()), 2, 10, QChar(u'0'))
                                               .arg(name.isEmpty() ? Daichou::MainModeName(form->MainMode()) : name));
    }
    template <class TPage>
    TPage* Page() {
        return qobject_cast<TPage*>(form->MainFrame());
    }
    void PickKouji(const QString& name) {
        auto* page = Page<TSelectKoujiFrame>();
        ASSERT_NE(page, nullptr);
        const int row = page->LBKoujiName->Rows()->FindName(name);
        ASSERT_GE(row, 0) << name.toStdString();
        page->LBKoujiName->SelectRow(row);
        page->ListClick();
    }

    // A third-generation tablet with one kouji of general civil works and its photos.
    void AddPad3Kouji(TabletAppSimulator& tablet, int64_t id, const QString& name, int ref,
                      const QStringList& albums) {
        tablet.AddKouji(TabletKouji{id, name, "試験建設", ref});
        int grey = 10;
        int n = 0;
        for (const QString& album : albums) {
            ++n;
            const QByteArray photo = phototest::Photo(
                phototest::Pad3InfoXml({.KoujiName = name, .AlbumName = album, .Text = "No." + QString::number(n)}),
                grey += 10, true, QStringLiteral("2024:03:01 09:%1:00").arg(n, 2, 10, QChar(u'0')).toLatin1());
            tablet.AddPhoto(id, "20240301", QStringLiteral("IMG_%1.jpg").arg(n, 4, 10, QChar(u'0')), photo);
        }
    }
    // A second-generation public-standard kouji with one photo folder per kind.
    void AddPad2CalsKouji(TabletAppSimulator& tablet, const QString& name, const QStringList& kinds,
                          int kijun = CalsKijun) {
        int n = 0;
        for (const QString& kind : kinds) {
            const QString folder = tablet.Pad2PhotoFolder("K1", QStringLiteral("P%1").arg(++n));
            tablet.Put(folder + "/KokubanData.json", CalsJson(name, kijun, kind));
            testsupport::WriteFileBytes(tablet.Path(folder) + QStringLiteral("/IMG_%1.jpg").arg(n),
                                        phototest::Photo(CalsInfo(name, kijun), 10 + n * 10));
        }
    }

    // A second-generation tablet with one public-standard kouji whose sorting
    // type is remembered, and its bookshelf; the bookshelf's folder.
    QString Pad2CalsKoujiWithBookShelf(TabletAppSimulator& tablet, const QString& name, const QStringList& kinds,
                                       const QString& folder = QStringLiteral("data2")) {
        AddPad2CalsKouji(tablet, name, kinds);
        WriteAlbumRegistType(name, CalsKijun, TAlbumRegistType::artCalsKubun);
        return AddBookShelf(install.Folder(), folder, name, CalsKijun);
    }
    // Opens the wizard and walks to the sorting type of the kouji.
    void OpenAtSortingType(const TabletAppSimulator& tablet, bool pad3, const QString& kouji) {
        Open(tablet, pad3);
        ASSERT_TRUE(WaitMode(mmSelectKouji));
        PickKouji(kouji);
        Next();
        ASSERT_TRUE(WaitMode(mmSelectRegistType)) << Daichou::MainModeName(form->MainMode()).toStdString();
    }
    // From the opening to the bookshelf confirmation of a second-generation kouji with a remembered type.
    void OpenAtCalsBookShelf(const TabletAppSimulator& tablet, const QString& name) {
        ASSERT_NO_FATAL_FAILURE(OpenAtSortingType(tablet, false, name));
        ASSERT_NE(Page<TConfirmSameRegistTypeFrame>(), nullptr);
        Next();
        ASSERT_TRUE(WaitMode(mmConfirmBookShelfCals));
    }

    // The album folders of a bookshelf: hierarchy lines -> photo files.
    static std::map<QStringList, QStringList> Albums(const QString& shelf) {
        std::map<QStringList, QStringList> albums;
        for (const QString& folder : ListSubFolders(shelf)) {
            TOstrabelAlbum album;
            album.LoadAlbumData(folder);
            albums[album.KaisouLines()] = QDir(folder).entryList({"*.jpg"}, QDir::Files, QDir::Name);
        }
        return albums;
    }
    // Next towards a builder that works on past the longest wait (cut to
    // 300 ms here): true once the overlay offers to stop waiting.
    bool NextUntilTheBuilderOutlastsTheLongestWait() {
        TFastOstrabelWaits shortWaits(50, 5, 2, /*longestWaitMs*/ 300);
        Next();
        return testsupport::ProcessEventsUntil(
            [&] { return form->StopWaitButton() && form->StopWaitButton()->isVisible(); }, Limit);
    }
    // The user picks the bookshelf the wizard asks for in the album program's kouji list.
    void PickInAlbumProgram(const QString& bookShelf) {
        dialogs.OnMessage = [this, bookShelf](const TMessageBoxRequest& request) {
            if (request.Caption != "本棚の選択")
                return;
            // The list opened anew picks the bookshelf and closes, before the box is answered.
            ASSERT_TRUE(PickBookShelfInAlbumProgram(program, install.Folder(), bookShelf));
        };
    }
    static bool LockedByUs(const QString& shelf) {
        if (!QFile::exists(shelf + "/NetProf.dat"))
            return false;
        return testsupport::ReadFileBytes(shelf + "/NetProf.dat").contains(TOstrabelNetProfUtils::LocalPCId().toLatin1()) &&
               testsupport::ReadFileBytes(shelf + "/NetProf.dat").contains("CAN'T_OPEN");
    }

    IsolatedHome home;
    TempDir runtime;
    ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.Path()};
    TempDir programFolder;
    testsupport::ScopedCommandLine commandLine{{programFolder.File("TarvisolConnect")}};
    TOstrabelInstall install{home.Path() + QStringLiteral("/Programs/Ostrabel")};
    TOstrabelAppProgram program{install};
    TAlbumBuilderProgram builder{programFolder.Path()};
    TFastOstrabelWaits waits;
    THookDialogs dialogs;
    std::unique_ptr<TCreateDaichouForm> form;
};

// ---- the standard sorting through the running album program

TEST_F(DaichouWizard, ThirdGenerationKoujiIsRegisteredThroughTheAlbumProgram) {
    // The album program's launch is given its budget in pauses: pauses at
    // their full length, so that a slow start on a busy machine still fits.
    TFastOstrabelWaits fullPauses(1);
    TabletAppSimulator tablet{TabletDescription{}};
    AddPad3Kouji(tablet, 1, "第1工事", 9, {"土工", "土工", "舗装"});
    AddPad3Kouji(tablet, 2, "第2工事", 9, {"基礎工"});
    PickInAlbumProgram("第1工事");

    Open(tablet, true);
    ASSERT_TRUE(WaitMode(mmSelectKouji));
    EXPECT_EQ(form->Title(), "工事を選択してください。");
    EXPECT_FALSE(form->BtnNextEnabled());
    Shot({});
    PickKouji("第1工事");
    EXPECT_TRUE(form->BtnNextEnabled());
    Next();
    ASSERT_TRUE(WaitMode(mmSelectRegistType));
    auto* typePage = Page<TSelectRegistTypeFrame>();
    ASSERT_NE(typePage, nullptr);
    EXPECT_FALSE(typePage->UseBox());
    Shot({});
    Next();

    ASSERT_TRUE(WaitMode(mmClose)) << Daichou::MainModeName(form->MainMode()).toStdString() << " "
                                    << form->ErrorMessage().toStdString() << "\n"
                                    << program.Journal().join('\n').toStdString() << "\nregistor "
                                    << (form->AlbumRegistor() != nullptr) << " box " << (form->BoxCreator() != nullptr)
                                    << " locked " << form->LockedBookShelfPath().toStdString() << " path "
                                    << form->BookShelfDataPath().toStdString();
    EXPECT_TRUE(form->Completed());
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(dialogs.Messages.size(), 2);
    EXPECT_EQ(dialogs.Messages[0].Text, "「第1工事」を選択してください。");
    EXPECT_EQ(dialogs.Messages[1].Text, "台帳の作成が完了しました。Tarvisolコネクトを終了します。");
    EXPECT_EQ(dialogs.Messages[1].Caption, "Tarvisolコネクト");

    // The bookshelf on disk: one album per album name, the work log, no lock left.
    const QString shelf = FindBookShelfDataPath("第1工事");
    ASSERT_FALSE(shelf.isEmpty());
    const auto albums = Albums(shelf);
    ASSERT_EQ(albums.size(), 2u);
    EXPECT_EQ(albums.at({"土工"}).size(), 2);
    EXPECT_EQ(albums.at({"舗装"}).size(), 1);
    EXPECT_TRUE(QFile::exists(TOstrabelLog::LogFileName("第1工事"))) << TOstrabelLog::LogFileName("第1工事").toStdString();
    EXPECT_FALSE(LockedByUs(shelf));
    EXPECT_EQ(ReadAlbumRegistType("第1工事", 9), TAlbumRegistType::artNormal);
}

TEST_F(DaichouWizard, AnAlbumProgramThatNeverComesUpLeavesTheWizardWaitingUntilClosed) {
    TOstrabelAppScript script;
    script.DataFolder = install.Folder();
    script.BusyAfterStartMs = -1;
    program.WriteScript(script);
    TabletAppSimulator tablet{TabletDescription{}};
    AddPad3Kouji(tablet, 1, "第1工事", 9, {"土工"});

    ASSERT_NO_FATAL_FAILURE(OpenAtSortingType(tablet, true, "第1工事"));
    Next();
    ASSERT_TRUE(WaitMode(mmSelectBookShelfNormal));
    uitest::WaitForIdleMoments(3);
    EXPECT_EQ(form->MainMode(), mmSelectBookShelfNormal);
    EXPECT_FALSE(form->BtnBackEnabled());
    EXPECT_FALSE(form->BtnNextEnabled());
    EXPECT_TRUE(dialogs.Messages.isEmpty());
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->Completed());
}

// ---- the public-standard sorting through the album builder

TEST_F(DaichouWizard, SecondGenerationPublicStandardKoujiIsRegisteredAndBoxed) {
    SetUseSelectRegistAlbum(true);
    const QString shelf = AddBookShelf(install.Folder(), QStringLiteral("data2"), QStringLiteral("第2工事"), CalsKijun);
    TabletDescription description;
    description.Generation = TabletGeneration::Second;
    description.Model = "M555";
    TabletAppSimulator tablet{description};
    AddPad2CalsKouji(tablet, "第2工事", {"土工", "舗装"});

    ASSERT_NO_FATAL_FAILURE(OpenAtSortingType(tablet, false, "第2工事"));
    auto* calsPage = Page<TSelectRegistTypeCalsFrame>();
    ASSERT_NE(calsPage, nullptr);
    EXPECT_EQ(calsPage->Buttons.size(), 4u);
    EXPECT_FALSE(form->BtnNextEnabled()); // no type remembered, none chosen
    uitest::Click(calsPage->Buttons[0]);  // by kind of work
    EXPECT_TRUE(form->BtnNextEnabled());
    Shot("mmSelectRegistType-cals");
    Next();

    ASSERT_TRUE(WaitMode(mmSelectRegistAlbum)) << Daichou::MainModeName(form->MainMode()).toStdString();
    auto* albumPage = Page<TSelectRegistAlbumFrame>();
    ASSERT_NE(albumPage, nullptr);
    ASSERT_FALSE(albumPage->Albums().empty());
    EXPECT_TRUE(form->BtnNextEnabled());
    Shot({});
    // Clearing every mark turns Next off; one mark back turns it on.
    const int rows = int(albumPage->Albums().size());
    for (int row = 0; row < rows; ++row)
        albumPage->ToggleRow(row);
    EXPECT_FALSE(form->BtnNextEnabled());
    albumPage->ToggleRow(0);
    EXPECT_TRUE(form->BtnNextEnabled());
    Next();

    ASSERT_TRUE(WaitMode(mmConfirmBookShelfCals));
    EXPECT_NE(Page<TConfirmBookShelfCalsFrame>(), nullptr);
    Shot({});
    Next();
    ASSERT_TRUE(WaitMode(mmClose)) << Daichou::MainModeName(form->MainMode()).toStdString() << " "
                                    << form->ErrorMessage().toStdString();
    EXPECT_TRUE(form->Completed());

    // Only the marked album was made, its box file written, the sorting type and the ticks remembered.
    const auto albums = Albums(shelf);
    ASSERT_EQ(albums.size(), 1u) << albums.begin()->first.join('/').toStdString();
    EXPECT_EQ(albums.begin()->second.size(), 2);
    EXPECT_TRUE(QFile::exists(shelf + "/BOXPROF.DAT"));
    EXPECT_EQ(TBoxCreator::LoadBoxProf(shelf).size(), 1u);
    EXPECT_EQ(ReadAlbumRegistType("第2工事", CalsKijun), TAlbumRegistType::artCalsKoushu);
    EXPECT_TRUE(QFile::exists(TRegistAlbums::HistoryFileName("第2工事", TAlbumRegistType::artCalsKoushu)));
    EXPECT_TRUE(QFile::exists(TOstrabelLog::LogFileName("第2工事")));
    EXPECT_FALSE(LockedByUs(shelf));
    EXPECT_EQ(builder.Runs().size(), 2u); // the album, then its photo
}

TEST_F(DaichouWizard, ABookShelfLockedByAnotherPcIsNotWritten) {
    const QString shelf = AddBookShelf(install.Folder(), QStringLiteral("data2"), QStringLiteral("第2工事"), CalsKijun);
    testsupport::WriteFileBytes(shelf + "/NetProf.dat",
                                "[LOCK]\r\nCAN'T_OPEN=" + TOstrabelNetProfUtils::EncodePCId("B-PC").toLatin1() + "\r\n");
    TabletDescription description;
    description.Generation = TabletGeneration::Second;
    TabletAppSimulator tablet{description};
    AddPad2CalsKouji(tablet, "第2工事", {"土工"});
    WriteAlbumRegistType("第2工事", CalsKijun, TAlbumRegistType::artCalsKubun);

    ASSERT_NO_FATAL_FAILURE(OpenAtSortingType(tablet, false, "第2工事"));
    // The remembered type is offered first.
    auto* confirm = Page<TConfirmSameRegistTypeFrame>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->RegistType(), TAlbumRegistType::artCalsKubun);
    Shot("mmSelectRegistType-same");
    Next();
    ASSERT_TRUE(WaitMode(mmConfirmBookShelfCals));
    Next();
    ASSERT_TRUE(WaitMode(mmBookShelfUsed));
    EXPECT_EQ(form->Title(), "本棚「第2工事」は他のPCで使用中です。");
    auto* page = Page<TBookShelfErrorFrame>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->MessageText().contains("ロックしているPC : B-PC"));
    Shot({});
    EXPECT_TRUE(Albums(shelf).empty());
    Back();
    ASSERT_TRUE(WaitMode(mmSelectBookShelfCals));
    Shot({});
}

// ---- an album builder that takes long

// The builder works on until the test lets it go, far past the longest wait,
// which is short here: the overlay says it is still working and offers to stop
// waiting. Waiting on finishes the ledger; stopping cancels the registration
// at once, and the builder, never stopped, still makes its album.
TEST_F(DaichouWizard, ASlowAlbumBuilderIsWaitedForUntilItEndsOrTheUserStopsWaiting) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "the user stops waiting" : "the user waits");
        const QString name = stop ? QStringLiteral("第3工事") : QStringLiteral("第2工事");
        TabletDescription description;
        description.Generation = TabletGeneration::Second;
        TabletAppSimulator tablet{description};
        const QString shelf = Pad2CalsKoujiWithBookShelf(tablet, name, {"土工"}, stop ? "data3" : "data2");
        const QString release = home.Path() + "/" + name + "-release";
        builder.WriteScript(QStringLiteral(R"({"UntilFile": "%1"})").arg(release).toUtf8());
        const auto letGo = qScopeGuard([&] { testsupport::WriteFileBytes(release, "go"); });

        ASSERT_NO_FATAL_FAILURE(OpenAtCalsBookShelf(tablet, name));
        ASSERT_TRUE(NextUntilTheBuilderOutlastsTheLongestWait()) << Daichou::MainModeName(form->MainMode()).toStdString();
        EXPECT_EQ(form->MainMode(), mmRegistAlbum);
        TScreenForm* screen = TScreenForm::GetScreenForm();
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(screen->Message2().startsWith("Ostrabelがアルバムを作成しています...（0分")) << screen->Message2().toStdString();
        EXPECT_TRUE(form->StopWaitButton()->isEnabled());
        EXPECT_TRUE(Albums(shelf).empty());
        if (!stop)
            uitest::SaveScreenshot(screen, "daichou/19-mmRegistAlbum-builder-still-working");

        if (!stop) {
            testsupport::WriteFileBytes(release, "go");
            // Once the builder has ended, the overlay no longer offers to stop waiting.
            ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !form->StopWaitButton(); }, Limit));
            ASSERT_TRUE(WaitMode(mmClose)) << Daichou::MainModeName(form->MainMode()).toStdString() << " "
                                            << form->ErrorMessage().toStdString();
            EXPECT_TRUE(form->Completed());
            EXPECT_EQ(Albums(shelf).size(), 1u);
        } else {
            uitest::Click(form->StopWaitButton());
            ASSERT_TRUE(WaitMode(mmRegistAborted)) << Daichou::MainModeName(form->MainMode()).toStdString();
            EXPECT_EQ(form->Title(), "台帳の作成は中止されました。");
            auto* page = Page<TRegistAlbumErrorFrame>();
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->InfoText().startsWith("Ostrabelはアルバムの作成を続けています。")) << page->InfoText().toStdString();
            EXPECT_EQ(TScreenForm::GetScreenForm(), nullptr);
            EXPECT_FALSE(form->isMinimized());
            Shot("mmRegistAborted-builder-runs-on");
            // The builder was left running: its album comes once it is let go; no photo was handed to it.
            EXPECT_TRUE(Albums(shelf).empty());
            testsupport::WriteFileBytes(release, "go");
            EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return !ListSubFolders(shelf).isEmpty(); }, Limit));
            EXPECT_FALSE(form->Completed());
        }
        EXPECT_FALSE(LockedByUs(shelf));
        form.reset();
        uitest::ProcessEvents();
        builder.WriteScript("{}");
        QFile::remove(builder.JournalPath());
    }
}

// After the user stopped waiting, the builder left running still writes into
// the bookshelf: registering into it again is refused with a message while
// the builder runs, and goes in once it has ended.
TEST_F(DaichouWizard, ABookShelfALeftBuilderStillWorksInIsRefusedUntilItEnds) {
    TabletDescription description;
    description.Generation = TabletGeneration::Second;
    TabletAppSimulator tablet{description};
    const QString shelf = Pad2CalsKoujiWithBookShelf(tablet, "第2工事", {"土工"});
    const QString release = home.Path() + "/release";
    builder.WriteScript(QStringLiteral(R"({"UntilFile": "%1"})").arg(release).toUtf8());
    const auto letGo = qScopeGuard([&] { testsupport::WriteFileBytes(release, "go"); });

    ASSERT_NO_FATAL_FAILURE(OpenAtCalsBookShelf(tablet, "第2工事"));
    ASSERT_TRUE(NextUntilTheBuilderOutlastsTheLongestWait()) << Daichou::MainModeName(form->MainMode()).toStdString();
    uitest::Click(form->StopWaitButton());
    ASSERT_TRUE(WaitMode(mmRegistAborted)) << Daichou::MainModeName(form->MainMode()).toStdString();

    // The same kouji once more, up to its bookshelf.
    Back();
    ASSERT_TRUE(WaitMode(mmSelectKouji));
    Next();
    ASSERT_TRUE(WaitMode(mmSelectRegistType));
    Next();
    ASSERT_TRUE(WaitMode(mmConfirmBookShelfCals));
    Next();
    ASSERT_TRUE(WaitMessage());
    Shot("mmConfirmBookShelfCals-builder-still-working");
    EXPECT_EQ(AnswerMessage(),
              "Ostrabelが本棚「第2工事」に\nアルバムを作成しています。\n作成が終わってから再度試してみてください。");
    uitest::WaitForIdleMoments(2);
    EXPECT_EQ(form->MainMode(), mmConfirmBookShelfCals);
    EXPECT_EQ(form->AlbumRegistor(), nullptr);
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(TScreenForm::GetScreenForm(), nullptr);
    EXPECT_EQ(builder.Runs().size(), 1u);

    // Once the builder has ended, the same Next registers.
    testsupport::WriteFileBytes(release, "go");
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !TMMAlbumBuilder::WorksIn(shelf); }, Limit));
    builder.WriteScript("{}");
    Next();
    ASSERT_TRUE(WaitMode(mmClose)) << Daichou::MainModeName(form->MainMode()).toStdString() << " "
                                    << form->ErrorMessage().toStdString();
    EXPECT_TRUE(form->Completed());
    bool registered = false;
    for (const auto& [lines, photos] : Albums(shelf))
        registered = registered || (!lines.isEmpty() && photos.size() == 1);
    EXPECT_TRUE(registered);
}

// The standard sorting finds its bookshelf through the album program: when a
// builder left running still works in the bookshelf picked there, the
// registration is refused before it writes, and the wizard comes back.
TEST_F(DaichouWizard, TheStandardSortingIsRefusedABookShelfABuilderStillWorksIn) {
    TFastOstrabelWaits fullPauses(1);
    const QString shelf = AddBookShelf(install.Folder(), QStringLiteral("data1"), QStringLiteral("第1工事"), 9);
    // A builder that an earlier registration stopped waiting for.
    const QString release = home.Path() + "/release";
    builder.WriteScript(QStringLiteral(R"({"UntilFile": "%1"})").arg(release).toUtf8());
    const auto letGo = qScopeGuard([&] { testsupport::WriteFileBytes(release, "go"); });
    std::unique_ptr<QThread> earlier(QThread::create([&] { TMMAlbumBuilder::CreateAlbum(shelf, "新しいアルバム"); }));
    earlier->start();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return TMMAlbumBuilder::WorksIn(shelf); }, Limit));
    earlier->requestInterruption();
    ASSERT_TRUE(earlier->wait(Limit));

    TabletAppSimulator tablet{TabletDescription{}};
    AddPad3Kouji(tablet, 1, "第1工事", 9, {"土工"});
    PickInAlbumProgram("第1工事");
    ASSERT_NO_FATAL_FAILURE(OpenAtSortingType(tablet, true, "第1工事"));
    Next();
    ASSERT_TRUE(WaitMode(mmRegistError)) << Daichou::MainModeName(form->MainMode()).toStdString();
    EXPECT_EQ(form->Title(), "台帳の作成に失敗しました。");
    auto* page = Page<TRegistAlbumErrorFrame>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->InfoText(),
              "Ostrabelが本棚「第1工事」に\nアルバムを作成しています。\n作成が終わってから再度試してみてください。");
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(form->AlbumRegistor(), nullptr);
    EXPECT_FALSE(LockedByUs(shelf));
    EXPECT_TRUE(Albums(shelf).empty());
    Shot("mmRegistError-builder-still-working");
    Back();
    ASSERT_TRUE(WaitMode(mmSelectKouji));
}

// This PC's album program holds the bookshelf open and locked: the in-use
// check lets the registration in, and the lock, which the wizard did not
// write, is still the album program's afterwards. A lock the wizard wrote goes.
TEST_F(DaichouWizard, OnlyALockTheWizardWroteIsRemovedAtTheEnd) {
    const QByteArray own = TOstrabelNetProfUtils::LocalPCId().toLatin1();
    struct Case {
        const char* what;
        QString kouji;
        QString folder;
        QByteArray profile;
        bool lockedAfter;
    };
    const Case cases[] = {
        {"this PC's album program holds the lock", "第2工事", "data2",
         "[USED]\r\n1=" + own + "\r\n[LOCK]\r\nCAN'T_OPEN=" + own + "\r\n", true},
        {"nobody holds the lock", "第3工事", "data3", "[USED]\r\n1=" + own + "\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TabletDescription description;
        description.Generation = TabletGeneration::Second;
        TabletAppSimulator tablet{description};
        const QString shelf = Pad2CalsKoujiWithBookShelf(tablet, c.kouji, {"土工"}, c.folder);
        testsupport::WriteFileBytes(shelf + "/NetProf.dat", c.profile);

        ASSERT_NO_FATAL_FAILURE(OpenAtCalsBookShelf(tablet, c.kouji));
        Next();
        ASSERT_TRUE(WaitMode(mmClose)) << Daichou::MainModeName(form->MainMode()).toStdString() << " "
                                        << form->ErrorMessage().toStdString();
        EXPECT_TRUE(form->Completed());
        EXPECT_EQ(Albums(shelf).size(), 1u);
        EXPECT_EQ(LockedByUs(shelf), c.lockedAfter);
        form.reset();
        uitest::ProcessEvents();
    }
}

// A building-works kouji whose remembered sorting is by detail, which such a
// kouji is not offered: the question shows only the change button.
TEST_F(DaichouWizard, ARememberedTypeWithoutPictureShowsOnlyTheChangeButton) {
    constexpr int EizenKijun = 31;
    TabletDescription description;
    description.Generation = TabletGeneration::Second;
    TabletAppSimulator tablet{description};
    AddPad2CalsKouji(tablet, "営繕工事", {"土工"}, EizenKijun);
    WriteAlbumRegistType("営繕工事", EizenKijun, TAlbumRegistType::artCalsSaibetu);
    ASSERT_NO_FATAL_FAILURE(OpenAtSortingType(tablet, false, "営繕工事"));
    auto* page = Page<TConfirmSameRegistTypeFrame>();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->PBSame->isVisible());
    EXPECT_TRUE(page->PBChange->isVisible());
    Shot("mmSelectRegistType-same-without-picture");
}

// A long kouji name on the bookshelf confirmation: one line, drawn smaller.
TEST_F(DaichouWizard, TheBookShelfConfirmationDrawsALongNameSmallerOnOneLine) {
    const QString name = QStringLiteral("令和６年度国道１２３号線道路改良工事（その２）及び付帯施設整備工事");
    TabletDescription description;
    description.Generation = TabletGeneration::Second;
    TabletAppSimulator tablet{description};
    Pad2CalsKoujiWithBookShelf(tablet, name, {"土工"});
    ASSERT_NO_FATAL_FAILURE(OpenAtCalsBookShelf(tablet, name));
    auto* page = Page<TConfirmBookShelfCalsFrame>();
    ASSERT_NE(page, nullptr);
    EXPECT_LT(page->FittingPoints(), TConfirmBookShelfCalsFrame::StartPoints);
    EXPECT_EQ(page->MessageLines().first(), "『" + name + "』の本棚に");
    Shot("mmConfirmBookShelfCals-long-name");
}

// ---- failures of the tablet side

// A photo the tablet fails to hand over is counted in a note, and the ledger
// goes on with the photos that came.
TEST_F(DaichouWizard, AnUnreadablePhotoIsCountedAndTheOthersGoOn) {
    SetUseSelectRegistAlbum(true);
    TabletAppSimulator tablet{TabletDescription{}};
    AddPad3Kouji(tablet, 1, "第1工事", 9, {"土工", "舗装"});

    ASSERT_NO_FATAL_FAILURE(OpenAtSortingType(tablet, true, "第1工事"));
    // The import reads the kouji list once more, then the photos one after the other: the first photo fails.
    tablet.Device()->AddFault({TFolderDeviceOperation::ReadObject, 1, 1, -1, false, false});
    Next();
    const QString note = AnswerMessage();
    EXPECT_TRUE(note.startsWith("1枚の写真を端末から読み込めませんでした。")) << note.toStdString();
    ASSERT_TRUE(WaitMode(mmSelectRegistAlbum)) << Daichou::MainModeName(form->MainMode()).toStdString() << " "
                                                << form->ErrorMessage().toStdString();
    ASSERT_NE(Page<TSelectRegistAlbumFrame>(), nullptr);
    EXPECT_EQ(Page<TSelectRegistAlbumFrame>()->Albums().size(), 1u);
    EXPECT_EQ(form->KoujiItem()->ItemCount(), 1);
}

TEST_F(DaichouWizard, AKoujiListThatCannotBeReadIsAFailureNotAnEmptyTablet) {
    TabletAppSimulator tablet{TabletDescription{}};
    AddPad3Kouji(tablet, 1, "第1工事", 9, {"土工"});
    tablet.Put("tarvisol/koujidata.json", "{\"kouji\": [");
    Open(tablet, true);
    ASSERT_TRUE(WaitMode(mmInportFailed));
    EXPECT_EQ(form->Title(), "写真の読み込みに失敗しました。");
    auto* page = Page<TAbortedFrame>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Text().startsWith("工事一覧の読み込みに失敗しました。")) << page->Text().toStdString();
    EXPECT_EQ(ShownConfirmDialog(), nullptr);
    Shot({});
    Back();
    ASSERT_TRUE(WaitMode(mmClose));
    EXPECT_FALSE(form->Completed());
}

TEST_F(DaichouWizard, ATabletWithoutPhotosSaysSoAndCloses) {
    TabletAppSimulator tablet{TabletDescription{}};
    tablet.AddKouji(TabletKouji{1, "空の工事", "試験建設", 9});
    Open(tablet, true);
    EXPECT_TRUE(AnswerMessage().startsWith("まだ写真が1枚も撮影されていません。"));
    ASSERT_TRUE(WaitMode(mmClose));
}

TEST_F(DaichouWizard, AKoujiOfAnUnknownStandardStaysOnTheKoujiPage) {
    TabletAppSimulator tablet{TabletDescription{}};
    AddPad3Kouji(tablet, 1, "第1工事", 1000, {"土工"});
    Open(tablet, true);
    ASSERT_TRUE(WaitMode(mmSelectKouji));
    PickKouji("第1工事");
    Next();
    EXPECT_TRUE(AnswerMessage().startsWith("写真が転送先のOstrabelに無い要領で"));
    uitest::WaitForIdleMoments(2);
    EXPECT_EQ(form->MainMode(), mmSelectKouji);
}

// ---- closing while a worker runs

TEST_F(DaichouWizard, ClosingWhileAWorkerRunsLetsItGoUnheard) {
    TabletAppSimulator tablet{TabletDescription{}};
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral("工種%1").arg(i);
    AddPad3Kouji(tablet, 1, "第1工事", 9, many);

    // At the kouji-list reader.
    Open(tablet, true);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->KoujiListReader() != nullptr; }, Limit));
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->WorkerRunning());
    form.reset();
    uitest::WaitForIdleMoments(3);

    // At the photo importer.
    ASSERT_NO_FATAL_FAILURE(OpenAtSortingType(tablet, true, "第1工事"));
    Next();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->PhotoImporter() != nullptr; }, Limit));
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->WorkerRunning());
    form.reset();
    // The importer ends on its own; nothing of it reaches the freed form.
    uitest::WaitForIdleMoments(5);
}

// The user closes the wizard while each of its threads runs: the form holds
// the thread when it closes (the close comes on the first event the UI thread
// handles once the thread is referred to), lets it go, and nothing of the
// thread reaches the wizard afterwards; a bookshelf locked for the writing is
// free again once the thread has ended.
TEST_F(DaichouWizard, ClosingAtEachThreadLetsItGoUnheard) {
    struct Case {
        const char* what;
        QThread* (TCreateDaichouForm::*worker)() const;
        bool box; // the custom sorting of a standard kouji (the album analysis)
        bool cals; // a public-standard kouji of the second generation
    };
    const Case cases[] = {
        {"kouji list", &TCreateDaichouForm::KoujiListReader, false, false},
        {"photo import", &TCreateDaichouForm::PhotoImporter, false, false},
        {"album analysis", &TCreateDaichouForm::AlbumAnalizer, true, false},
        {"registration", &TCreateDaichouForm::AlbumRegistor, false, true},
        {"box creation", &TCreateDaichouForm::BoxCreator, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TabletDescription description;
        if (c.cals)
            description.Generation = TabletGeneration::Second;
        TabletAppSimulator tablet{description};
        QString shelf;
        if (c.cals) {
            shelf = Pad2CalsKoujiWithBookShelf(tablet, "第2工事", {"土工", "舗装"});
        } else {
            AddPad3Kouji(tablet, 1, "第1工事", 9, {"土工", "舗装"});
            // The album analysis reads the kouji's bookshelf.
            AddBookShelf(install.Folder(), QStringLiteral("data1"), QStringLiteral("第1工事"), 9);
        }

        bool closed = false;
        QPointer<QThread> caught; // goes once the thread has freed itself
        TEventHook hook([&](QObject*, QEvent* event) {
            if (closed || !form || (event->type() != QEvent::MetaCall && event->type() != QEvent::Timer))
                return;
            if (QThread* thread = (form.get()->*c.worker)()) {
                closed = true;
                caught = thread;
                form->close();
            }
        });
        const auto walking = [&](TMainMode mode) {
            return testsupport::ProcessEventsUntil([&] { return closed || form->MainMode() == mode; }, Limit) &&
                   !closed;
        };
        Open(tablet, !c.cals);
        if (walking(mmSelectKouji)) {
            PickKouji(c.cals ? "第2工事" : "第1工事");
            Next();
        }
        if (walking(mmSelectRegistType)) {
            if (c.box)
                Page<TSelectRegistTypeFrame>()->SetUseBox(true);
            Next();
        }
        if (c.cals && walking(mmConfirmBookShelfCals))
            Next();
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return closed; }, Limit))
            << Daichou::MainModeName(form->MainMode()).toStdString();
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->WorkerRunning());
        const TMainMode closedIn = form->MainMode();
        // The thread ends on its own and frees itself; the wizard stays where it was closed.
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !caught; }, Limit));
        uitest::WaitForIdleMoments(3);
        EXPECT_EQ(form->MainMode(), closedIn);
        EXPECT_EQ(ShownConfirmDialog(), nullptr);
        EXPECT_FALSE(form->Completed());
        if (!shelf.isEmpty())
            EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return !LockedByUs(shelf); }, Limit));
        form.reset();
        uitest::ProcessEvents();
    }
}

// Next on the sorting type of a second-generation kouji closes the album
// program first, so that it holds no photo while they are copied; when it
// will not close, the wizard says so, copies nothing and keeps the page.
TEST_F(DaichouWizard, AnAlbumProgramThatWillNotCloseKeepsTheSortingTypePage) {
    TOstrabelAppScript script;
    script.DataFolder = install.Folder();
    script.RefuseClose = true;
    program.WriteScript(script);
    program.Start();
    ASSERT_TRUE(program.WaitUntilRunning());
    TabletDescription description;
    description.Generation = TabletGeneration::Second;
    TabletAppSimulator tablet{description};
    Pad2CalsKoujiWithBookShelf(tablet, "第2工事", {"土工"});

    ASSERT_NO_FATAL_FAILURE(OpenAtSortingType(tablet, false, "第2工事"));
    Next();
    const QString text = AnswerMessage();
    EXPECT_TRUE(text.startsWith("Ostrabelを終了できませんでした。\nOstrabelを終了させてから再度実行してください。"))
        << text.toStdString();
    uitest::WaitForIdleMoments(2);
    EXPECT_EQ(form->MainMode(), mmSelectRegistType);
    EXPECT_NE(Page<TConfirmSameRegistTypeFrame>(), nullptr);
    EXPECT_EQ(form->PhotoImporter(), nullptr);
    EXPECT_EQ(form->KoujiItem()->ItemCount(), 0);

    // Once the album program lets itself be closed, the same Next goes on.
    script.RefuseClose = false;
    program.WriteScript(script);
    Next();
    ASSERT_TRUE(WaitMode(mmConfirmBookShelfCals));
    EXPECT_EQ(form->KoujiItem()->ItemCount(), 1);
    EXPECT_TRUE(program.Processes().empty());
}

// Another PC takes the bookshelf's lock after the in-use check passed: the
// lock the registration needs is refused, nothing is written and the page
// names the PC.
TEST_F(DaichouWizard, ALockTakenByAnotherPcAfterTheCheckStopsTheRegistration) {
    TabletDescription description;
    description.Generation = TabletGeneration::Second;
    TabletAppSimulator tablet{description};
    const QString shelf = Pad2CalsKoujiWithBookShelf(tablet, "第2工事", {"土工"});

    ASSERT_NO_FATAL_FAILURE(OpenAtCalsBookShelf(tablet, "第2工事"));
    // The other PC locks it as the registration's overlay comes up, before the wizard locks it.
    bool lockedByOther = false;
    TEventHook hook([&](QObject* watched, QEvent* event) {
        if (!lockedByOther && event->type() == QEvent::Show && qobject_cast<TScreenForm*>(watched)) {
            lockedByOther = true;
            testsupport::WriteFileBytes(shelf + "/NetProf.dat", "[LOCK]\r\nCAN'T_OPEN=" +
                                                                     TOstrabelNetProfUtils::EncodePCId("B-PC").toLatin1() +
                                                                     "\r\n");
        }
    });
    Next();
    ASSERT_TRUE(WaitMode(mmLockBookShelfFailed)) << Daichou::MainModeName(form->MainMode()).toStdString();
    EXPECT_TRUE(lockedByOther);
    EXPECT_EQ(form->Title(), "本棚「第2工事」は他のPCで使用中です。");
    auto* page = Page<TBookShelfErrorFrame>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->MessageText().contains("ロックしているPC : B-PC")) << page->MessageText().toStdString();
    EXPECT_EQ(TScreenForm::GetScreenForm(), nullptr);
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(form->AlbumRegistor(), nullptr);
    EXPECT_TRUE(form->LockedBookShelfPath().isEmpty());
    EXPECT_TRUE(Albums(shelf).empty());
    EXPECT_TRUE(builder.Runs().empty());
    Shot({});
    Back();
    ASSERT_TRUE(WaitMode(mmSelectBookShelfCals));
}

// The custom sorting: the box page shows one box per album name, a box can be
// opened into its children and closed again, Next leads to the albums of the
// plan and Back from there returns to the box page.
TEST_F(DaichouWizard, TheBoxPageWalk) {
    SetUseSelectRegistAlbum(true);
    TabletAppSimulator tablet{TabletDescription{}};
    AddPad3Kouji(tablet, 1, "第1工事", 9, {"土工", "土工", "舗装"});

    ASSERT_NO_FATAL_FAILURE(OpenAtSortingType(tablet, true, "第1工事"));
    auto* typePage = Page<TSelectRegistTypeFrame>();
    ASSERT_NE(typePage, nullptr);
    uitest::Click(typePage->PanelBox);
    EXPECT_TRUE(typePage->UseBox());
    Shot("mmSelectRegistType-custom");
    Next();

    ASSERT_TRUE(WaitMode(mmSelectBox)) << Daichou::MainModeName(form->MainMode()).toStdString();
    EXPECT_EQ(form->Title(), "台帳の仕分け方法を選んでください。");
    EXPECT_EQ(form->AlbumRegistType(), TAlbumRegistType::artBox);
    auto* boxPage = Page<TSelectBox2Frame>();
    ASSERT_NE(boxPage, nullptr);
    ASSERT_EQ(boxPage->Rows().size(), 2u);
    EXPECT_EQ(boxPage->Rows()[0].Box->DisplayName(), "土工");
    EXPECT_EQ(boxPage->Rows()[1].Box->DisplayName(), "舗装");
    EXPECT_EQ(boxPage->Rows()[0].Child, nullptr);
    // The earthworks box opened: its children (one per third name) stand in its place.
    boxPage->ToggleRow(0);
    EXPECT_TRUE(form->BoxItems().GetItems()[0]->UseBox());
    const size_t children = size_t(form->BoxItems().GetItems()[0]->ChildCount());
    ASSERT_GE(children, 1u);
    ASSERT_EQ(boxPage->Rows().size(), children + 1);
    EXPECT_NE(boxPage->Rows()[0].Child, nullptr);
    Shot("mmSelectBox-opened");
    boxPage->ToggleRow(0);
    EXPECT_FALSE(form->BoxItems().GetItems()[0]->UseBox());
    ASSERT_EQ(boxPage->Rows().size(), 2u);
    Shot({});
    Next();

    ASSERT_TRUE(WaitMode(mmSelectRegistAlbum));
    auto* albumPage = Page<TSelectRegistAlbumFrame>();
    ASSERT_NE(albumPage, nullptr);
    EXPECT_EQ(albumPage->Albums().size(), 2u);
    EXPECT_TRUE(form->BtnNextEnabled());
    Back();
    ASSERT_TRUE(WaitMode(mmSelectBox));
    ASSERT_NE(Page<TSelectBox2Frame>(), nullptr);
    EXPECT_EQ(Page<TSelectBox2Frame>()->Rows().size(), 2u);
    Back();
    ASSERT_TRUE(WaitMode(mmSelectRegistType));
}

TEST_F(DaichouWizard, BackOnTheSortingTypeReturnsToTheKoujiList) {
    TabletAppSimulator tablet{TabletDescription{}};
    AddPad3Kouji(tablet, 1, "第1工事", 9, {"土工"});
    ASSERT_NO_FATAL_FAILURE(OpenAtSortingType(tablet, true, "第1工事"));
    Back();
    ASSERT_TRUE(WaitMode(mmSelectKouji));
    // The chosen kouji stays chosen.
    EXPECT_EQ(Page<TSelectKoujiFrame>()->KoujiItem(), form->KoujiItem());
    EXPECT_TRUE(form->BtnNextEnabled());
    Back();
    ASSERT_TRUE(WaitMode(mmClose));
}

// ---- errors on the way

// A bookshelf of the album data folder whose "BKSPROF.DAT" cannot be read
// (held by another program): the error is shown, the wizard leaves no overlay
// behind, is not minimised, and shows a failure page that Back leaves.
TEST_F(DaichouWizard, AnUnreadableBookShelfIsShownAndLeavesAPageToGoBackFrom) {
    struct Case {
        const char* What;
        const char* Unreadable; // the folder of the unreadable bookshelf
        const char* Own;        // the kouji's own bookshelf
        TMainMode Failure;
    };
    const Case cases[] = {
        // The standard route reads every bookshelf when it makes sure the kouji's exists.
        {"after the kouji's own, at the bookshelf step", "data2", "data1", mmBookShelfError},
        // The sorting type looks for the kouji's bookshelf and reads the other first.
        {"before the kouji's own, at the sorting type", "data1", "data2", mmRegistError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const QString other = AddBookShelf(install.Folder(), c.Unreadable, QStringLiteral("他の工事"), 9);
        AddBookShelf(install.Folder(), c.Own, QStringLiteral("第1工事"), 9);
        rtl::TFileStream holder(other + "/BKSPROF.DAT", FileMode::fmOpenReadWrite | FileMode::fmShareExclusive);
        TabletAppSimulator tablet{TabletDescription{}};
        AddPad3Kouji(tablet, 1, "第1工事", 9, {"土工"});
        dialogs.Messages.clear();

        Open(tablet, true);
        ASSERT_TRUE(WaitMode(mmSelectKouji));
        PickKouji("第1工事");
        Next();
        if (c.Failure == mmBookShelfError) {
            ASSERT_TRUE(WaitMode(mmSelectRegistType));
            Next();
        }
        ASSERT_TRUE(WaitMode(c.Failure)) << Daichou::MainModeName(form->MainMode()).toStdString();
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !dialogs.Messages.isEmpty(); }));
        ASSERT_EQ(dialogs.Messages.size(), 1);
        EXPECT_EQ(dialogs.Messages[0].Type, TMsgDlgType::mtError);
        EXPECT_TRUE(dialogs.Messages[0].Text.contains("BKSPROF.DAT")) << dialogs.Messages[0].Text.toStdString();
        EXPECT_EQ(form->ProgressForm(), nullptr);
        EXPECT_EQ(TScreenForm::GetScreenForm(), nullptr);
        EXPECT_FALSE(form->isMinimized());
        EXPECT_TRUE(form->isVisible());
        if (c.Failure == mmRegistError)
            EXPECT_TRUE(form->ErrorMessage().contains("BKSPROF.DAT")) << form->ErrorMessage().toStdString();
        Shot(QStringLiteral("%1-unreadable-bookshelf").arg(Daichou::MainModeName(c.Failure)));
        Back();
        ASSERT_TRUE(WaitMode(mmSelectKouji));
        form.reset();
        uitest::ProcessEvents();
        QDir(other).removeRecursively();
        QDir(install.Folder() + "/" + c.Own).removeRecursively();
    }
}

// The wizard of a boot command presses Next on the kouji page by itself; a
// Next that fails there is shown as a pressed Next shows it, and the page stays.
TEST_F(DaichouWizard, ANextTheBootCommandPressesThatFailsIsShownAndThePageStays) {
    class TFailingNext final : public TCreateDaichouForm {
    public:
        int Fails = 1;
        void NextClicked(QObject* Sender) override {
            if (Fails > 0) {
                --Fails;
                throw EOstrabelControlError(QStringLiteral("Ostrabelが起動していません。"));
            }
            TCreateDaichouForm::NextClicked(Sender);
        }
    };
    const QString shelf = AddBookShelf(install.Folder(), QStringLiteral("data1"), QStringLiteral("第1工事"), 9);
    TabletAppSimulator tablet{TabletDescription{}};
    AddPad3Kouji(tablet, 1, "第1工事", 9, {"土工"});
    auto failing = std::make_unique<TFailingNext>();
    TFailingNext* wizard = failing.get();
    failing->SetDevicePnpId(tablet.PnpId());
    failing->SetIsTarvisolPad3(true);
    failing->SetCommandBksPath(shelf);
    form = std::move(failing);
    form->show();

    ASSERT_TRUE(WaitMessage());
    EXPECT_EQ(ShownConfirmDialog()->Title(), "Ostrabelが起動していません。");
    EXPECT_EQ(wizard->Fails, 0);
    EXPECT_EQ(form->MainMode(), mmSelectKouji);
    ASSERT_NE(form->KoujiItem(), nullptr);
    EXPECT_EQ(form->KoujiItem()->KoujiName(), "第1工事");
    EXPECT_TRUE(form->BtnBackEnabled());
    EXPECT_TRUE(form->BtnNextEnabled());
    AnswerMessage();
    // Pressed again, Next goes on.
    Next();
    ASSERT_TRUE(WaitMode(mmSelectRegistType));
}

TEST(DaichouWizardWithoutAlbumProgram, ShowsTheMissingProgramPage) {
    IsolatedHome home;
    OstrabelApplications().Initialize();
    TCreateDaichouForm form;
    form.show();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form.MainMode() == mmNoOstrabel; }));
    EXPECT_TRUE(form.BtnBackEnabled());
    EXPECT_FALSE(form.BtnNextEnabled());
    uitest::SaveScreenshot(&form, "daichou/02-mmNoOstrabel");
    uitest::Click(form.PBBack);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form.MainMode() == mmClose; }));
    EXPECT_FALSE(form.Completed());
}

} // namespace
