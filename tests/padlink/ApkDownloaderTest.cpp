#include "padlink/UnitApkDownloader.h"

#include "foundation/UnitAppConfig.h"
#include "padlink/UnitUpdaterInfo.h"

#include "UpdateTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using State = TApkDownloader::TState;
using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;
using testsupport::TServerReply;

QByteArray Bytes(int size, char seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

QString StateName(State state) {
    switch (state) {
    case State::adsStarted:
        return "started";
    case State::adsDLApk:
        return "apk";
    case State::adsDLTmpl:
        return "tmpl";
    case State::adsFinished:
        return "finished";
    case State::adsAborted:
        return "aborted";
    case State::adsFailed:
        return "failed";
    }
    return "?";
}

class ApkDownloaderTest : public updatetest::UpdateWebTest {
protected:
    ApkDownloaderTest() {
        Files.Put("/dl/setup.exe", Installer);
        Files.Put("/dl/app-release.apk", Package);
        updatetest::PutTemplate(Files, 21);
    }

    // Runs the downloader; the hook sees every report before it is recorded.
    QStringList Run(TApkDownloader& downloader,
                    const std::function<void(TApkDownloader&, State, int)>& hook = {}) {
        QStringList reports;
        downloader.SetCallback([&](QObject* sender, State state, int32_t progress) {
            EXPECT_EQ(sender, &downloader);
            if (hook)
                hook(downloader, state, progress);
            reports << QStringLiteral("%1 %2").arg(StateName(state)).arg(progress);
        });
        EXPECT_TRUE(testsupport::RunToEnd(downloader));
        return reports;
    }

    static QStringList Entries(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                      QDir::Name);
    }

    const QByteArray Installer = Bytes(5000, 'I');
    const QByteArray Package = Bytes(10000, 'P');
};

TEST_F(ApkDownloaderTest, DownloadsInstallerPackagesAndTemplatesIntoAnEmptiedFolder) {
    // What an earlier run left, and a link out of the folder that must not be followed.
    const QString work = GetUpdaterFolder();
    testsupport::TempDir outside;
    testsupport::WriteFileBytes(outside.File("keep.txt"), "keep");
    QDir().mkpath(work + "/tmpls_old/9");
    testsupport::WriteFileBytes(work + "/tmpls_old/9/template.xml", "old");
    testsupport::WriteFileBytes(work + "/old.apk", "old");
    ASSERT_TRUE(QFile::link(outside.Path(), work + "/link"));

    TApkInfo app("jp.morvi.tarvisolpad", "4.1.0", 410, Url("/dl/app-release.apk?token=1"));
    app.SetExistsVersionCode(402);
    TApkInfo current("jp.morvi.other", "1.0", 3, Url("/dl/other.apk"));
    current.SetExistsVersionCode(3);
    TTmplInfo tmpl(21, 3, Url("/t/21.xml"), Url("/t/21.png"));

    TApkDownloader downloader;
    downloader.SetConnectUpdaterUrl(Url("/dl/setup.exe"));
    downloader.SetApkInfos({&app, &current});
    downloader.SetTmplInfos(5, {&tmpl});
    EXPECT_EQ(Run(downloader),
              QStringList({"started 0", "apk 100", "apk 100", "tmpl 0", "tmpl 100", "finished 0"}));

    EXPECT_EQ(ReadFileBytes(outside.File("keep.txt")), "keep");
    EXPECT_EQ(downloader.ConnectUpdaterPath(), work + "/PadLinkInstaller.exe");
    EXPECT_EQ(ReadFileBytes(downloader.ConnectUpdaterPath()), Installer);
    EXPECT_TRUE(app.Downloaded());
    EXPECT_EQ(app.DownloadPath(), work + "/app-release.apk");
    EXPECT_EQ(ReadFileBytes(app.DownloadPath()), Package);
    EXPECT_FALSE(current.Downloaded());
    EXPECT_TRUE(current.DownloadPath().isEmpty());

    const QString tmpls = downloader.DLTmplsDirectory();
    EXPECT_EQ(Entries(work),
              QStringList({"PadLinkInstaller.exe", "app-release.apk", QFileInfo(tmpls).fileName()}));
    EXPECT_TRUE(QFileInfo(tmpls).fileName().contains(QRegularExpression("^tmpls_\\d{8}_\\d{6}$")));
    EXPECT_EQ(Entries(tmpls), QStringList({"21", "revision"}));
    EXPECT_EQ(ReadFileBytes(tmpls + "/revision"), "5");
    EXPECT_TRUE(tmpl.Downloaded());
    EXPECT_EQ(tmpl.DownloadDirectory(), tmpls + "/21");
    // Green with its background, white without one: no jet-black or yellow files.
    EXPECT_EQ(Entries(tmpl.DownloadDirectory()), QStringList({"black.png", "black_background.png", "revision",
                                                              "template.xml", "web.png", "white.png"}));
    EXPECT_EQ(ReadFileBytes(tmpl.DownloadDirectory() + "/black_background.png"), "back-black-21");
    EXPECT_EQ(ReadFileBytes(tmpl.DownloadDirectory() + "/revision"), "3");
    EXPECT_EQ(ReadFileBytes(tmpl.DownloadDirectory() + "/template.xml"), updatetest::TemplateXml(21));
}

TEST_F(ApkDownloaderTest, ProgressFollowsTheBytes) {
    Files.Put("/dl/big.exe", Bytes(4 << 20, 'B'));
    TApkDownloader downloader;
    downloader.SetConnectUpdaterUrl(Url("/dl/big.exe"));
    const QStringList reports = Run(downloader);
    ASSERT_GE(reports.size(), 5);
    EXPECT_EQ(reports.first(), "started 0");
    EXPECT_EQ(reports.mid(reports.size() - 3), QStringList({"apk 100", "tmpl 0", "finished 0"}));
    int last = 0;
    for (const QString& report : reports.mid(1, reports.size() - 3)) {
        SCOPED_TRACE(report.toStdString());
        ASSERT_TRUE(report.startsWith("apk "));
        const int percent = report.mid(4).toInt();
        EXPECT_GT(percent, last);
        last = percent;
    }
}

// The installer is run on this PC: it is kept only when it came whole, with a
// 2xx answer, over verified https from the web service's host or a configured
// download host.
TEST_F(ApkDownloaderTest, InstallerFromAnywhereElseIsRefusedAndDeleted) {
    testsupport::TLoopbackHttpServer plain(
        [this](const testsupport::THttpExchange& request, int) { return Files.Answer(request); });
    Files.PutReply("/dl/no-length.exe", {.Body = Installer, .SendContentLength = false});
    Files.PutReply("/dl/cut.exe", {.Body = Installer, .CutAfter = 1000});
    Files.PutReply("/dl/error.exe", {.Status = 500, .Body = Installer});
    // Another port of the same host, with a certificate as good as the service's.
    testsupport::TLoopbackHttpServer otherPort(
        [this](const testsupport::THttpExchange& request, int) { return Files.Answer(request); },
        testsupport::TLoopbackHttpServer::TScheme::Https);
    const auto redirect = [](const QString& location) {
        return TServerReply{.Status = 302, .Headers = {{"Location", location.toUtf8()}}};
    };
    Files.PutReply("/dl/moved.exe", redirect("/dl/setup.exe"));
    Files.PutReply("/dl/to-other-host.exe", redirect(LocalhostUrl("/dl/setup.exe")));
    Files.PutReply("/dl/to-other-port.exe", redirect(otherPort.Url("/dl/setup.exe")));
    Files.PutReply("/dl/to-plain.exe", redirect(plain.Url("/dl/setup.exe")));
    const QString port = QString::number(FServer->Port());

    struct Case {
        const char* Name;
        QString Url;
        QString AllowedHosts;
        QString Reason; // empty: accepted
    } cases[] = {
        {"the web service's host", Url("/dl/setup.exe"), "", ""},
        {"another host", LocalhostUrl("/dl/setup.exe"), "",
         "not an https address on the web service's host or a download host"},
        {"another host that is allowed", LocalhostUrl("/dl/setup.exe"), "example.invalid, LOCALHOST", ""},
        {"plain http", plain.Url("/dl/setup.exe"), "127.0.0.1",
         "not an https address on the web service's host or a download host"},
        {"a host named only behind a fragment",
         "https://localhost:" + port + "#@127.0.0.1:" + port + "/dl/setup.exe", "",
         "not an https address on the web service's host or a download host"},
        {"a user part naming the trusted host",
         "https://127.0.0.1:" + port + "@localhost:" + port + "/dl/setup.exe", "",
         "not an https address on the web service's host or a download host"},
        {"a 404 page", Url("/dl/missing.exe"), "", "http status 404"},
        {"a server error with a body", Url("/dl/error.exe"), "", "http status 500"},
        {"no length", Url("/dl/no-length.exe"), "", "no content length"},
        {"broken off", Url("/dl/cut.exe"), "", "1000 of 5000 bytes"},
        {"a redirect on the same host", Url("/dl/moved.exe"), "", ""},
        {"a redirect to another host", Url("/dl/to-other-host.exe"), "",
         "The redirection requires user confirmation"},
        {"a redirect to another host that is allowed", Url("/dl/to-other-host.exe"), "localhost",
         "The redirection requires user confirmation"},
        {"a redirect to another port", Url("/dl/to-other-port.exe"), "",
         "The redirection requires user confirmation"},
        {"a redirect to plain http", Url("/dl/to-plain.exe"), "127.0.0.1",
         "The application is moving from an SSL to an non-SSL connection because of a redirect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScopedEnv hosts("TARVISOL_DOWNLOAD_HOSTS", c.AllowedHosts);
        const int before = int(Log.Entries().size());
        TApkDownloader downloader;
        downloader.SetConnectUpdaterUrl(c.Url);
        const QStringList reports = Run(downloader);
        const QString installer = GetUpdaterFolder() + "/PadLinkInstaller.exe";
        if (c.Reason.isEmpty()) {
            EXPECT_EQ(reports.last(), "finished 0");
            EXPECT_EQ(ReadFileBytes(installer), Installer);
            EXPECT_EQ(downloader.ConnectUpdaterPath(), installer);
            continue;
        }
        EXPECT_EQ(reports.first(), "started 0");
        EXPECT_EQ(reports.last(), "failed 0");
        EXPECT_FALSE(reports.contains("finished 0"));
        EXPECT_FALSE(QFile::exists(installer));
        EXPECT_TRUE(downloader.ConnectUpdaterPath().isEmpty());
        EXPECT_EQ(Log.Entries().mid(before),
                  QStringList({"TApkDownloader\tPadLinkInstaller.exe is not taken. (" + c.Reason + ")",
                               "TApkDownloader\tDownloadUpdater is failed. (EInnerError is raised : download "
                               "updater failed)",
                               "TApkDownloader\tExecute is failed. (EInnerError is raised : download updater "
                               "failed)"}));
    }
    EXPECT_EQ(plain.RequestCount(), 0);
    EXPECT_EQ(otherPort.RequestCount(), 0);
}

TEST_F(ApkDownloaderTest, PackageFromPlainHttpIsRefused) {
    testsupport::TLoopbackHttpServer plain(
        [this](const testsupport::THttpExchange& request, int) { return Files.Answer(request); });
    TApkInfo app("jp.morvi.tarvisolpad", "4.1.0", 410, plain.Url("/dl/app-release.apk"));
    TApkDownloader downloader;
    downloader.SetApkInfos({&app});
    EXPECT_EQ(Run(downloader), QStringList({"started 0", "failed 0"}));
    EXPECT_FALSE(app.Downloaded());
    EXPECT_EQ(app.DownloadPath(), GetUpdaterFolder() + "/app-release.apk");
    EXPECT_FALSE(QFile::exists(app.DownloadPath()));
    EXPECT_EQ(plain.RequestCount(), 0);
    EXPECT_TRUE(Log.Entries().contains("TApkDownloader\tDownloadApks is failed. (EInnerError is raised : )"));
}

// A package broken off half-way fails the run and leaves nothing; the next run
// starts from an empty folder and gets it whole.
TEST_F(ApkDownloaderTest, BrokenOffPackageThenRetried) {
    Files.PutReply("/dl/app-release.apk", {.Body = Package, .CutAfter = 3000});
    TApkInfo app("jp.morvi.tarvisolpad", "4.1.0", 410, Url("/dl/app-release.apk"));
    {
        TApkDownloader downloader;
        downloader.SetApkInfos({&app});
        EXPECT_EQ(Run(downloader).last(), "failed 0");
        EXPECT_FALSE(app.Downloaded());
        EXPECT_FALSE(QFile::exists(app.DownloadPath()));
    }
    Files.Put("/dl/app-release.apk", Package);
    TApkDownloader downloader;
    downloader.SetApkInfos({&app});
    EXPECT_EQ(Run(downloader).last(), "finished 0");
    EXPECT_TRUE(app.Downloaded());
    EXPECT_EQ(ReadFileBytes(app.DownloadPath()), Package);
}

// A run asked to stop delivers no report but its end, which says aborted, so
// the window that waits for it moves on.
TEST_F(ApkDownloaderTest, AskedToStopEndsWithAborted) {
    Files.Put("/dl/big.exe", Bytes(8 << 20, 'B'));
    TApkInfo app("jp.morvi.tarvisolpad", "4.1.0", 410, Url("/dl/app-release.apk"));
    TApkDownloader downloader;
    downloader.SetConnectUpdaterUrl(Url("/dl/big.exe"));
    downloader.SetApkInfos({&app});
    const QStringList reports = Run(downloader, [](TApkDownloader& sender, State state, int) {
        if (state == State::adsDLApk)
            sender.Stop();
    });
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports[0], "started 0");
    EXPECT_TRUE(reports[1].startsWith("apk "));
    EXPECT_EQ(reports[2], "aborted 0");
    EXPECT_FALSE(QFile::exists(GetUpdaterFolder() + "/PadLinkInstaller.exe"));
    EXPECT_FALSE(app.Downloaded());
}

// A form that goes away ends its downloader and forgets it: no report reaches
// the freed form, not even one already on its way, and the downloader frees
// itself.
TEST_F(ApkDownloaderTest, AFormThatGoesAwayHearsNothingMore) {
    Files.Put("/dl/big.exe", Bytes(8 << 20, 'B'));
    struct Form {
        QStringList Reports;
    };
    auto form = std::make_unique<Form>();
    auto* downloader = new TApkDownloader;
    QPointer<TApkDownloader> watch(downloader);
    downloader->SetFreeOnTerminate(true);
    downloader->SetConnectUpdaterUrl(Url("/dl/big.exe"));
    downloader->SetCallback([reports = &form->Reports](QObject*, State state, int32_t progress) {
        reports->append(QStringLiteral("%1 %2").arg(StateName(state)).arg(progress));
    });
    downloader->start();
    // The first report waits for this thread, which handles no event meanwhile.
    QThread::msleep(200);
    downloader->Terminate();
    // The report on its way is still queued when the thread has ended.
    ASSERT_TRUE(downloader->wait(QDeadlineTimer(60000)));
    form.reset();
    const QDeadlineTimer deadline(60000);
    while (!watch.isNull() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(watch.isNull());
}

TEST_F(ApkDownloaderTest, NothingToDownloadLeavesOnlyTheListRevision) {
    TApkInfo current("jp.morvi.tarvisolpad", "4.1.0", 410, Url("/dl/app-release.apk"));
    current.SetExistsVersionCode(410);
    TApkDownloader downloader;
    downloader.SetApkInfos({&current});
    downloader.SetTmplInfos(7, {});
    EXPECT_EQ(Run(downloader), QStringList({"started 0", "tmpl 0", "finished 0"}));
    EXPECT_EQ(Entries(downloader.DLTmplsDirectory()), QStringList({"revision"}));
    EXPECT_EQ(ReadFileBytes(downloader.DLTmplsDirectory() + "/revision"), "7");
    EXPECT_EQ(FServer->RequestCount(), 0);
}

TEST_F(ApkDownloaderTest, TemplatesWithoutAddressAreCountedAndAFailingImageEndsTheRun) {
    Files.Put("/t/22.xml", updatetest::TemplateXml(21).replace("tmpl/21/white.png", "tmpl/22/missing.png"));
    TTmplInfo noAddress(20, 1, "", "");
    TTmplInfo first(21, 3, Url("/t/21.xml"), Url("/t/21.png"));
    TTmplInfo failing(22, 4, Url("/t/22.xml"), Url("/t/21.png"));
    TTmplInfo after(23, 1, Url("/t/21.xml"), Url("/t/21.png"));
    TApkDownloader downloader;
    downloader.SetTmplInfos(5, {&noAddress, &first, &failing, &after});
    EXPECT_EQ(Run(downloader), QStringList({"started 0", "tmpl 0", "tmpl 25", "tmpl 50", "failed 0"}));
    EXPECT_FALSE(noAddress.Downloaded());
    EXPECT_TRUE(noAddress.DownloadDirectory().isEmpty());
    EXPECT_TRUE(first.Downloaded());
    EXPECT_FALSE(failing.Downloaded());
    EXPECT_FALSE(after.Downloaded());
    EXPECT_TRUE(Log.Entries().contains("TApkDownloader\tDownloadTmpls is failed. (EInnerError is raised : " +
                                       Url("/tmpl/22/missing.png") + " download is failed.)"));
}

// The address of a template picture reaches the log without the user name
// and password the web service's address may carry.
TEST_F(ApkDownloaderTest, AFailingImageIsLoggedWithoutCredentials) {
    Files.Put("/t/22.xml", updatetest::TemplateXml(21).replace("tmpl/21/white.png", "tmpl/22/missing.png"));
    const QString port = QString::number(FServer->Port());
    struct Case {
        const char* Name;
        QString BaseUrl;
    } cases[] = {
        {"user and password", "https://tarvisol:secret@127.0.0.1:" + port},
        {"an encoded password", "https://tarvisol:se%40cret@127.0.0.1:" + port},
        {"a user name only", "https://secret@127.0.0.1:" + port},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScopedEnv base("TARVISOL_WEB_BASE_URL", c.BaseUrl);
        const int before = int(Log.Entries().size());
        TTmplInfo failing(22, 4, Url("/t/22.xml"), Url("/t/21.png"));
        TApkDownloader downloader;
        downloader.SetTmplInfos(5, {&failing});
        EXPECT_EQ(Run(downloader).last(), "failed 0");
        const QStringList log = Log.Entries().mid(before);
        EXPECT_TRUE(log.contains("TApkDownloader\tDownloadTmpls is failed. (EInnerError is raised : " +
                                 Url("/tmpl/22/missing.png") + " download is failed.)"))
            << log.join("\n").toStdString();
        EXPECT_FALSE(log.join("\n").contains("secret"));
    }
}

} // namespace
