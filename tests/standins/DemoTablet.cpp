/*
 * Builds the contents of a demonstration tablet from a fixed table: generated JPEG photos with
 * photo information embedded in them, blackboard records and template folders. FillTablet drives
 * the rest. It asks the tablet for its generation once and from that chooses the format of the
 * photo information and the way photos are stored. The helpers above it only turn their arguments
 * into bytes or text, so the demo data does not depend on the day of the run.
 */
#include "DemoTablet.h"

#include "TemplatePictures.h"

#include "kokuban/UnitKokubanDataItem.h"
#include "platform/DateUtils.h"
#include "platform/Stream.h"

#include "JpegSamples.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace standins::demo {

namespace {

const QString Company = QStringLiteral("デモ建設株式会社");
// The second-generation app takes new blackboards in from this folder.
const QString Pad2ImportFolder = QStringLiteral("DCIM/TarvCamera/.template/.inport");

struct DemoKouji {
    int64_t Id;
    QString Name;
    int64_t ReferenceNumber;
    QStringList Kinds; // one photo folder per kind
};

// FillTablet numbers the photos in the order of this table, three for each kind. The five kinds
// here give IMG_0001.jpg to IMG_0015.jpg, so a new entry in the middle renames the photos after
// it.
const QList<DemoKouji> Koujis = {
    {1,
     QStringLiteral("令和6年度 中央橋補修工事"),
     9,
     {QStringLiteral("足場工"), QStringLiteral("断面修復工")}},
    {2, QStringLiteral("市道1号線舗装工事"), 9, {QStringLiteral("舗装工"), QStringLiteral("区画線工")}},
    {3, QStringLiteral("東小学校体育館改修工事"), 76, {QStringLiteral("内装工事")}},
};

// A site photo: sky, ground and a green blackboard in front, a little
// different for every index.
QByteArray SitePhoto(int index, const QByteArray& app7, const QByteArray& exifDate) {
    const int w = 640, h = 480;
    // Gives channel c of the pixel at x, y. The board is tested first, since it stands in front of
    // whatever lies behind it.
    const auto sample = [index](int x, int y, int c) -> uint8_t {
        const bool board = x > 40 && x < 280 && y > 250 && y < 430;
        if (board) {
            // A pale line of three rows starts every 36 rows and stays 20 pixels clear of the
            // board's sides: rows 286 to 288 are one, because (286 - 250) % 36 is 0.
            const bool line = (y - 250) % 36 < 3 && x > 60 && x < 260;
            const uint8_t green[3] = {0x2E, 0x6B, 0x4F};
            return line ? 0xF0 : green[c];
        }
        if (y < 200) { // sky
            const uint8_t sky[3] = {uint8_t(110 + y / 4), uint8_t(150 + y / 5), 230};
            return sky[c];
        }
        // The index shifts the pattern within a cycle of 60: by 40 for index 1 and by 20 for index
        // 2. The shade stays between 0 and 59, so the brightest channel reaches 179 and still fits
        // its byte.
        const int shade = (x * 3 + y * 5 + index * 40) % 60;
        const uint8_t ground[3] = {uint8_t(120 + shade), uint8_t(100 + shade), uint8_t(70 + shade / 2)};
        return ground[c];
    };
    QByteArray segments;
    jpegsamples::TExifSpec exif;
    exif.Orientation = 1;
    // An EXIF date is text with a closing zero that counts as part of the value, so the zero is
    // added as a real byte.
    exif.DateTime = exifDate + QByteArray(1, '\0');
    segments += jpegsamples::Segment(0xE1, jpegsamples::ExifPayload(exif));
    segments += jpegsamples::Segment(0xE7, app7);
    // Both segments have to stand ahead of the picture data, with the Exif one first.
    return jpegsamples::InsertAfterSoi(jpegsamples::Encode(w, h, 3, sample, 85), segments);
}

// Day and minute are padded to two digits because the EXIF form has fixed columns: day 10 and
// minute 5 give 2024:06:10 10:05:00.
QByteArray ExifDate(int day, int minute) {
    return QStringLiteral("2024:06:%1 10:%2:00")
        .arg(day, 2, 10, QChar(u'0'))
        .arg(minute, 2, 10, QChar(u'0'))
        .toLatin1();
}

// The photo information the third-generation app writes into its photos.
QByteArray Pad3Info(const DemoKouji& kouji, const QString& kind, const QString& point) {
    // The values go in through one arg call, so a percent sign and digit inside a name are not
    // taken for a placeholder. Escaping keeps quotes and angle brackets in a name from ending the
    // attribute early.
    return QStringLiteral(
               "<TarvisolConnectPhotoInfo version=\"1\">"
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
    // Escaped and filled in like Pad3Info, but without the company and the reference number.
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
    // The record is written to memory with a fixed date, so today's date does not get in here.
    rtl::TMemoryStream stream;
    item.SaveToStream(stream, EncodeDateTime(2024, 6, 1));
    return stream.Bytes();
}

} // namespace

TabletDescription Description(bool second) {
    TabletDescription description;
    description.Serial = QStringLiteral("DEMO0001");
    // Without the flag the generation and the model keep the defaults of TabletDescription.
    if (second) {
        description.Generation = TabletGeneration::Second;
        description.Model = QStringLiteral("M555");
    }
    return description;
}

// Borrows the built-in template numbered type % 14 and gives it the wanted type. Type 20 reads
// :/KOKUBAN_TMPL_06 and changes the 6 to 20 in the two places below; a type under 14 comes out
// unchanged. A missing resource gives an empty result.
QByteArray TemplateXml(int type) {
    QFile file(QStringLiteral(":/KOKUBAN_TMPL_%1").arg(type % 14, 2, 10, QChar(u'0')));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString xml = QString::fromUtf8(file.readAll());
    const QString builtIn = QString::number(type % 14);
    // The word width after the attribute limits the match, so another type attribute with the same
    // number keeps its value.
    xml.replace(QStringLiteral("type=\"%1\" width").arg(builtIn),
                QStringLiteral("type=\"%1\" width").arg(type));
    xml.replace(QStringLiteral("templates/v4/%1/").arg(builtIn),
                QStringLiteral("templates/v4/%1/").arg(type));
    return xml.toUtf8();
}

void FillTablet(TabletAppSimulator& tablet) {
    const bool third = tablet.Generation() == TabletGeneration::Third;
    // Runs on across kinds and koujis, so no file name occurs twice on the tablet.
    int index = 0;
    for (const DemoKouji& kouji : Koujis) {
        // The last two values grow with the id: kouji 2 lies 172800000 and 345600000 above the
        // common base.
        if (third)
            tablet.AddKouji({kouji.Id, kouji.Name, Company, kouji.ReferenceNumber,
                             1717200000000 + kouji.Id * 86400000, 1717200000000 + kouji.Id * 86400000 * 2});
        for (int k = 0; k < kouji.Kinds.size(); ++k) {
            const QString& kind = kouji.Kinds[k];
            // Koujis share these folder names, 20240610 for the first kind and 20240611 for the
            // second, so the kouji must be passed along to keep them apart. The photo dates below
            // use the same day.
            const QString folder = QStringLiteral("202406%1").arg(10 + k);
            const QString pad2Folder = third ? QString() : tablet.Pad2PhotoFolder(kouji.Name, folder);
            if (!third)
                tablet.Put(pad2Folder + QStringLiteral("/KokubanData.kd"), Pad2Record(kouji, kind));
            for (int p = 1; p <= 3; ++p, ++index) {
                const QString point = QStringLiteral("No.%1").arg(p);
                const QString name = QStringLiteral("IMG_%1.jpg").arg(index + 1, 4, 10, QChar(u'0'));
                const QByteArray date = ExifDate(10 + k, p * 5);
                if (third)
                    tablet.AddPhoto(kouji.Id, folder, name,
                                    SitePhoto(index, Pad3Info(kouji, kind, point), date));
                else
                    tablet.Put(pad2Folder + u'/' + name,
                               SitePhoto(index, Pad2Info(kouji, kind, point), date));
            }
        }
    }
    // Each template folder as the system's template transfer leaves it.
    std::vector<std::pair<int32_t, bool>> visibility;
    for (int id : HeldTemplates) {
        const QString folder = tablet.TemplateRoot() + u'/' + QString::number(id) + u'/';
        for (const auto& [name, bytes] : TemplateFolderFiles(TemplateXml(id), TemplateRevision))
            tablet.Put(folder + name, bytes);
        visibility.emplace_back(id, true);
    }
    // Handed over in one call after the loop, when the folders it lists are in place.
    tablet.SetTmplsInfo(visibility);
    tablet.SetTemplateListRevision(TabletAppSimulator::RevisionText(TemplateListRevision));
    if (!third)
        tablet.MakeFolder(Pad2ImportFolder);
}

} // namespace standins::demo
