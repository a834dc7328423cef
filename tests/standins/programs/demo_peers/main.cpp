// The peers of a demonstration run (scripts/demo):
//  - a tablet whose app answers the hand-shakes as the tablet app does (the
//    tablet app simulator, stepping on a thread of its own), holding koujis
//    with photos and their blackboard data, and downloaded templates with
//    their pictures (standins/DemoTablet.h);
//  - the web service on loopback HTTPS: the update information says that
//    nothing needs an update and offers a template list (the tablet's
//    templates and two more to download, with their pictures), and the
//    start-up statistics are taken.
//
//   demo_peers --tablets FOLDER [--second] [--keep]
//
// FOLDER receives the tablet as the sub-folder "TarvisolPad" (a link to the
// simulator's device folder), third generation unless --second is given. The
// program prints the settings that point the system at its peers as
// "NAME=VALUE" lines, then "ready", and runs until SIGINT, SIGTERM or SIGHUP;
// then it removes its tablet, or with --keep leaves the tablet's folder in
// FOLDER in place of the link, and stops the web service.

#include "LoopbackHttpServer.h"
#include "standins/DemoTablet.h"
#include "standins/TemplatePictures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QMutex>
#include <csignal>
#include <cstdio>
#include <iostream>

namespace {

namespace demo = standins::demo;
using standins::TabletAppSimulator;
using testsupport::THttpExchange;
using testsupport::TLoopbackHttpServer;
using testsupport::TServerReply;

const QString TabletName = QStringLiteral("TarvisolPad");

class WebService {
public:
    WebService()
        : FServer([this](const THttpExchange& request, int) { return Answer(request); },
                  TLoopbackHttpServer::TScheme::Https) {
        // Each template with its own pictures, at the addresses its XML names.
        for (int id : demo::OfferedTemplates) {
            const QByteArray n = QByteArray::number(id);
            const QByteArray xml = demo::TemplateXml(id);
            FFiles["/t/" + n + ".xml"] = xml;
            FFiles["/t/" + n + ".png"] = standins::TemplateThumbnailPng(xml);
            FFiles["/kokuban_template/templates/v4/" + n + "/black.png"] =
                standins::TemplateFrontPng(xml, true);
            FFiles["/kokuban_template/templates/v4/" + n + "/white.png"] =
                standins::TemplateFrontPng(xml, false);
        }
        FFiles["/connect/tarvpad/getinfo"] = UpdateInformation();
        FFiles["/connect/analytics/startup"] = R"({"code":200})";
    }

    QString BaseUrl() const { return FServer.Url(QString()); }

private:
    // Nothing newer for the desktop program, the apps or the firmware; the template list.
    QByteArray UpdateInformation() const {
        QByteArray list;
        for (int id : demo::OfferedTemplates) {
            const QByteArray n = QByteArray::number(id);
            if (!list.isEmpty())
                list += ',';
            list += R"({"id":)" + n + R"(,"revision":)" + QByteArray::number(demo::TemplateRevision) +
                    R"(,"template_url":")" + BaseUrl().toUtf8() + "/t/" + n + R"(.xml","thumbnail_url":")" +
                    BaseUrl().toUtf8() + "/t/" + n + R"(.png"})";
        }
        return R"({"code":200,"connect_info":{"has_update":false,"latest_version":"","download_url":"",)"
               R"("registry_param_enabled":false},"apk_info":{"update_list":[]},)"
               R"("kokuban_info":{"template_list_revision":)" +
               QByteArray::number(demo::TemplateListRevision) + R"(,"template_list":[)" + list + "]}}";
    }

    TServerReply Answer(const THttpExchange& request) {
        const qsizetype query = request.Target.indexOf('?');
        const QByteArray path = query < 0 ? request.Target : request.Target.left(query);
        TServerReply reply;
        {
            QMutexLocker lock(&FLock);
            const auto found = FFiles.constFind(path);
            if (found == FFiles.constEnd()) {
                reply.Status = 404;
                reply.Body = "<html><body>Not Found</body></html>";
            } else {
                reply.Body = *found;
            }
        }
        std::cerr << "web: " << request.Method.constData() << ' ' << path.constData() << " -> "
                  << reply.Status << std::endl;
        return reply;
    }

    QMutex FLock;
    QMap<QByteArray, QByteArray> FFiles;
    TLoopbackHttpServer FServer;
};

int Usage() {
    std::cerr << "usage: demo_peers --tablets FOLDER [--second] [--keep]\n";
    return 2;
}

// Puts the tablet's own folder where its link was, so that it outlives the
// simulator; false when it stays where the simulator made it.
bool KeepTablet(const QString& deviceFolder, const QString& link) {
    QFile::remove(link);
    if (std::rename(QFile::encodeName(deviceFolder).constData(), QFile::encodeName(link).constData()) == 0)
        return true;
    std::cerr << "cannot keep the tablet in " << link.toStdString() << '\n';
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // The signals that end the run are taken by sigwait below, so every thread
    // started from here on leaves them blocked.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&endSignals, signal);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    // The template pictures are drawn with text, which needs the GUI side of
    // Qt, but never a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString tablets;
    bool second = false;
    bool keep = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--tablets" && i + 1 < args.size())
            tablets = QDir(args[++i]).absolutePath();
        else if (args[i] == u"--second")
            second = true;
        else if (args[i] == u"--keep")
            keep = true;
        else
            return Usage();
    }
    if (tablets.isEmpty())
        return Usage();

    TabletAppSimulator tablet(demo::Description(second));
    demo::FillTablet(tablet);
    // The system finds the tablet in the tablet folder; the simulator keeps
    // it where it made it.
    QDir().mkpath(tablets);
    const QString link = tablets + u'/' + TabletName;
    QFile::remove(link);
    if (!QFile::link(tablet.Device()->Folder(), link)) {
        std::cerr << "cannot link the tablet into " << tablets.toStdString() << '\n';
        return 1;
    }
    WebService web;
    auto appRun = tablet.RunInBackground(std::chrono::milliseconds(200));

    std::cout << "TARVISOL_TABLET_DIR=" << tablets.toStdString() << '\n'
              << "TARVISOL_WEB_BASE_URL=" << web.BaseUrl().toStdString() << '\n'
              << "TARVISOL_CA_FILE=" << TLoopbackHttpServer::CaFile().toStdString() << '\n'
              << "ready" << std::endl;

    int signal = 0;
    sigwait(&endSignals, &signal);
    appRun.reset(); // the app stops before its folder moves
    if (!keep || !KeepTablet(tablet.Device()->Folder(), link))
        QFile::remove(link);
    std::cout << "stopped" << std::endl;
    return 0;
}
