// The peers of a demonstration run (scripts/demo):
//  - a tablet whose app answers the hand-shakes as the tablet app does (the
//    tablet app simulator, stepping on a thread of its own), holding koujis
//    with photos and their blackboard data, and downloaded templates;
//  - the web service on loopback HTTPS: the update information says that
//    nothing needs an update and offers a template list (the tablet's
//    templates and two more to download, with their pictures), and the
//    start-up statistics are taken.
//
//   demo_peers --tablets FOLDER [--second]
//
// FOLDER receives the tablet as the sub-folder "TarvisolPad" (a link to the
// simulator's device folder), third generation unless --second is given. The
// program prints the settings that point the system at its peers as
// "NAME=VALUE" lines, then "ready", and runs until SIGINT, SIGTERM or SIGHUP;
// then it removes its tablet and stops the web service.

#include "kokuban/UnitKokubanDataItem.h"

#include "JpegSamples.h"
#include "LoopbackHttpServer.h"
#include "standins/TabletAppSimulator.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QPainter>
#include <csignal>
#include <cstdio>
#include <iostream>

namespace {

using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletGeneration;
using testsupport::THttpExchange;
using testsupport::TLoopbackHttpServer;
using testsupport::TServerReply;

const QString TabletName = QStringLiteral("TarvisolPad");
const QString Company = QStringLiteral("デモ建設株式会社");

// Templates the tablet holds (downloaded before) and those the service offers besides.
const QList<int> HeldTemplates = {20, 21};
const QList<int> OfferedTemplates = {20, 21, 22, 23};
constexpr int TemplateRevision = 1;
constexpr int TemplateListRevision = 3;

struct DemoKouji {
    int64_t Id;
    QString Name;
    int64_t ReferenceNumber;
    QStringList Kinds; // one photo folder per kind
};

const QList<DemoKouji> Koujis = {
    {1, QStringLiteral("令和6年度 中央橋補修工事"), 9, {QStringLiteral("足場工"), QStringLiteral("断面修復工")}},
    {2, QStringLiteral("市道1号線舗装工事"), 9, {QStringLiteral("舗装工"), QStringLiteral("区画線工")}},
    {3, QStringLiteral("東小学校体育館改修工事"), 76, {QStringLiteral("内装工事")}},
};

// --- tablet contents --------------------------------------------------------------------------------------

// A site photo: sky, ground and a green blackboard in front, a little
// different for every index.
QByteArray SitePhoto(int index, const QByteArray& app7, const QByteArray& exifDate) {
    const int w = 640, h = 480;
    const auto sample = [index](int x, int y, int c) -> uint8_t {
        const bool board = x > 40 && x < 280 && y > 250 && y < 430;
        if (board) {
            const bool line = (y - 250) % 36 < 3 && x > 60 && x < 260;
            const uint8_t green[3] = {0x2E, 0x6B, 0x4F};
            return line ? 0xF0 : green[c];
        }
        if (y < 200) { // sky
            const uint8_t sky[3] = {uint8_t(110 + y / 4), uint8_t(150 + y / 5), 230};
            return sky[c];
        }
        const int shade = (x * 3 + y * 5 + index * 40) % 60;
        const uint8_t ground[3] = {uint8_t(120 + shade), uint8_t(100 + shade), uint8_t(70 + shade / 2)};
        return ground[c];
    };
    QByteArray segments;
    jpegsamples::TExifSpec exif;
    exif.Orientation = 1;
    exif.DateTime = exifDate + QByteArray(1, '\0');
    segments += jpegsamples::Segment(0xE1, jpegsamples::ExifPayload(exif));
    segments += jpegsamples::Segment(0xE7, app7);
    return jpegsamples::InsertAfterSoi(jpegsamples::Encode(w, h, 3, sample, 85), segments);
}

QByteArray ExifDate(int day, int minute) {
    return QStringLiteral("2024:06:%1 10:%2:00").arg(day, 2, 10, QChar(u'0')).arg(minute, 2, 10, QChar(u'0')).toLatin1();
}

// The photo information the third-generation app writes into its photos.
QByteArray Pad3Info(const DemoKouji& kouji, const QString& kind, const QString& point) {
    return QStringLiteral("<TarvisolConnectPhotoInfo version=\"1\">"
                          "<device versionCode=\"600\" model=\"KYT34\"/>"
                          "<kouji name=\"%1\" company=\"%2\" calsReferenceNumber=\"%3\" "
                          "createdAt=\"2024-06-01 08:00\"/>"
                          "<kokuban templateVersion=\"2\" templateRevision=\"1\" templateId=\"3\"><fields>"
                          "<_ index=\"0\" type=\"koujiName\" fieldname=\"工事名\" fieldtitle=\"工事名\" value=\"%1\"/>"
                          "<_ index=\"1\" type=\"albumName\" fieldname=\"工種\" fieldtitle=\"工種\" value=\"%4\"/>"
                          "<_ index=\"2\" type=\"text\" fieldname=\"測点\" fieldtitle=\"測点\" value=\"%5\"/>"
                          "</fields></kokuban></TarvisolConnectPhotoInfo>")
        .arg(kouji.Name.toHtmlEscaped(), Company.toHtmlEscaped(), QString::number(kouji.ReferenceNumber),
             kind.toHtmlEscaped(), point.toHtmlEscaped())
        .toUtf8();
}

// The photo information of the second-generation app.
QByteArray Pad2Info(const DemoKouji& kouji, const QString& kind, const QString& point) {
    return QStringLiteral("<KoujiInfo kokubanType=\"2\">"
                          "<name title=\"工事名\" value=\"%1\"/><kind title=\"工種\" value=\"%2\"/>"
                          "<locate title=\"測点\" value=\"%3\"/></KoujiInfo>")
        .arg(kouji.Name.toHtmlEscaped(), kind.toHtmlEscaped(), point.toHtmlEscaped())
        .toUtf8();
}

// The blackboard data record a second-generation photo folder carries.
QByteArray Pad2Record(const DemoKouji& kouji, const QString& kind) {
    TKokubanDataItem item;
    item.SetKokubanType(9);
    item.SetKoujiName(kouji.Name);
    item.SetKoujiKind(kind);
    item.SetValue("locate", QStringLiteral("No.1"));
    item.SetValue("observer", Company);
    rtl::TMemoryStream stream;
    item.SaveToStream(stream, EncodeDateTime(2024, 6, 1));
    return stream.Bytes();
}

// A built-in template given another type: its fields, and pictures of its own type.
QByteArray TemplateXml(int type) {
    QFile file(QStringLiteral(":/KOKUBAN_TMPL_%1").arg(type % 14, 2, 10, QChar(u'0')));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString xml = QString::fromUtf8(file.readAll());
    const QString builtIn = QString::number(type % 14);
    xml.replace(QStringLiteral("type=\"%1\" width").arg(builtIn), QStringLiteral("type=\"%1\" width").arg(type));
    xml.replace(QStringLiteral("templates/v4/%1/").arg(builtIn), QStringLiteral("templates/v4/%1/").arg(type));
    return xml.toUtf8();
}

void FillTablet(TabletAppSimulator& tablet) {
    const bool third = tablet.Generation() == TabletGeneration::Third;
    int index = 0;
    for (const DemoKouji& kouji : Koujis) {
        if (third)
            tablet.AddKouji({kouji.Id, kouji.Name, Company, kouji.ReferenceNumber,
                             1717200000000 + kouji.Id * 86400000, 1717200000000 + kouji.Id * 86400000 * 2});
        for (int k = 0; k < kouji.Kinds.size(); ++k) {
            const QString& kind = kouji.Kinds[k];
            const QString folder = QStringLiteral("202406%1").arg(10 + k);
            const QString pad2Folder = third ? QString() : tablet.Pad2PhotoFolder(kouji.Name, folder);
            if (!third)
                tablet.Put(pad2Folder + QStringLiteral("/KokubanData.kd"), Pad2Record(kouji, kind));
            for (int p = 1; p <= 3; ++p, ++index) {
                const QString point = QStringLiteral("No.%1").arg(p);
                const QString name = QStringLiteral("IMG_%1.jpg").arg(index + 1, 4, 10, QChar(u'0'));
                const QByteArray date = ExifDate(10 + k, p * 5);
                if (third)
                    tablet.AddPhoto(kouji.Id, folder, name, SitePhoto(index, Pad3Info(kouji, kind, point), date));
                else
                    tablet.Put(pad2Folder + u'/' + name, SitePhoto(index, Pad2Info(kouji, kind, point), date));
            }
        }
    }
    std::vector<std::pair<int32_t, bool>> visibility;
    for (int id : HeldTemplates) {
        tablet.AddTemplate(id, TabletAppSimulator::RevisionText(TemplateRevision), TemplateXml(id));
        visibility.emplace_back(id, true);
    }
    tablet.SetTmplsInfo(visibility);
    tablet.SetTemplateListRevision(TabletAppSimulator::RevisionText(TemplateListRevision));
}

// --- the web service --------------------------------------------------------------------------------------

QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A template's front picture: its frame and row lines, transparent elsewhere.
QByteArray FrontPicture(bool dark) {
    QImage image(1002, 752, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QPen(dark ? Qt::white : Qt::black, 4));
    painter.drawRect(21, 21, 960, 710);
    for (int y = 135; y < 731; y += 120)
        painter.drawLine(21, y, 981, y);
    painter.drawLine(227, 21, 227, 731);
    return Png(image);
}

class WebService {
public:
    WebService()
        : FServer([this](const THttpExchange& request, int) { return Answer(request); },
                  TLoopbackHttpServer::TScheme::Https) {
        const QByteArray dark = FrontPicture(true), light = FrontPicture(false);
        for (int id : OfferedTemplates) {
            const QByteArray n = QByteArray::number(id);
            FFiles["/t/" + n + ".xml"] = TemplateXml(id);
            FFiles["/t/" + n + ".png"] =
                Png(QImage(QStringLiteral(":/KOKUBAN_G%1S").arg(id % 14 + 1, 2, 10, QChar(u'0'))));
            FFiles["/kokuban_template/templates/v4/" + n + "/black.png"] = dark;
            FFiles["/kokuban_template/templates/v4/" + n + "/white.png"] = light;
        }
        FFiles["/connect/tarvpad/getinfo"] = UpdateInformation();
        FFiles["/connect/analytics/startup"] = R"({"code":200})";
    }

    QString BaseUrl() const { return FServer.Url(QString()); }

private:
    // Nothing newer for the desktop program, the apps or the firmware; the template list.
    QByteArray UpdateInformation() const {
        QByteArray list;
        for (int id : OfferedTemplates) {
            const QByteArray n = QByteArray::number(id);
            if (!list.isEmpty())
                list += ',';
            list += R"({"id":)" + n + R"(,"revision":)" + QByteArray::number(TemplateRevision) +
                    R"(,"template_url":")" + BaseUrl().toUtf8() + "/t/" + n + R"(.xml","thumbnail_url":")" +
                    BaseUrl().toUtf8() + "/t/" + n + R"(.png"})";
        }
        return R"({"code":200,"connect_info":{"has_update":false,"latest_version":"","download_url":"",)"
               R"("registry_param_enabled":false},"apk_info":{"update_list":[]},)"
               R"("kokuban_info":{"template_list_revision":)" +
               QByteArray::number(TemplateListRevision) + R"(,"template_list":[)" + list + "]}}";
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
        std::cerr << "web: " << request.Method.constData() << ' ' << path.constData() << " -> " << reply.Status
                  << std::endl;
        return reply;
    }

    QMutex FLock;
    QMap<QByteArray, QByteArray> FFiles;
    TLoopbackHttpServer FServer;
};

int Usage() {
    std::cerr << "usage: demo_peers --tablets FOLDER [--second]\n";
    return 2;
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

    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString tablets;
    bool second = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--tablets" && i + 1 < args.size())
            tablets = QDir(args[++i]).absolutePath();
        else if (args[i] == u"--second")
            second = true;
        else
            return Usage();
    }
    if (tablets.isEmpty())
        return Usage();

    TabletDescription description;
    description.Serial = QStringLiteral("DEMO0001");
    if (second) {
        description.Generation = TabletGeneration::Second;
        description.Model = QStringLiteral("M555");
    }
    TabletAppSimulator tablet(description);
    FillTablet(tablet);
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
    const auto appRun = tablet.RunInBackground(std::chrono::milliseconds(200));

    std::cout << "TARVISOL_TABLET_DIR=" << tablets.toStdString() << '\n'
              << "TARVISOL_WEB_BASE_URL=" << web.BaseUrl().toStdString() << '\n'
              << "TARVISOL_CA_FILE=" << TLoopbackHttpServer::CaFile().toStdString() << '\n'
              << "ready" << std::endl;

    int signal = 0;
    sigwait(&endSignals, &signal);
    QFile::remove(link);
    std::cout << "stopped" << std::endl;
    return 0;
}
