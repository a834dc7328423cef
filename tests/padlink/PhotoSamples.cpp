/*
 * Builds the byte-level samples for the photo import tests: JPEGs carrying EXIF and APP7 photo
 * information, the XML documents that go into such a segment, and cache-file bytes. The XML
 * builders return UTF-8 that can be handed to Photo as its app7 argument, and SetFileTime can date
 * the file once it is written. CacheBytes collects everything in one buffer through chained calls,
 * so the order of the calls is the order of the fields.
 */
#include "PhotoSamples.h"

#include "JpegSamples.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtEndian>
#include <cstring>
#include <utime.h>

namespace phototest {

QByteArray Photo(const QByteArray& app7, int grey, bool exif, const QByteArray& exifDate) {
    QByteArray segments;
    if (exif) {
        jpegsamples::TExifSpec spec;
        // EXIF text ends in a zero byte that counts towards its length, so the 19 characters of
        // "2024:03:01 09:30:00" go in as 20 bytes.
        spec.DateTime = exifDate + QByteArray(1, '\0');
        segments += jpegsamples::Segment(0xE1, jpegsamples::ExifPayload(spec));
    }
    if (!app7.isEmpty())
        segments += jpegsamples::Segment(0xE7, app7);
    return jpegsamples::InsertAfterSoi(jpegsamples::Flat(16, 16, 1, uint8_t(grey)), segments);
}

QByteArray Pad3InfoXml(const TPad3Info& info) {
    // The values go in through one multi-argument arg call, so a "%1" inside a kouji name stays
    // text instead of being filled in by a later call. Escaping keeps quotes and angle brackets
    // from breaking the attributes.
    return QStringLiteral(
               "<TarvisolConnectPhotoInfo version=\"%1\">"
               "<device versionCode=\"601\" model=\"KYT34\"/>"
               "<kouji name=\"%2\" company=\"試験建設\" calsReferenceNumber=\"0\" createdAt=\"2024-02-01 "
               "08:15\"/>"
               "<kokuban templateVersion=\"2\" templateRevision=\"5\" templateId=\"%3\"><fields>"
               "<_ index=\"0\" type=\"koujiName\" fieldname=\"工事名\" fieldtitle=\"工事名\" value=\"%2\"/>"
               "<_ index=\"1\" type=\"albumName\" fieldname=\"工種\" fieldtitle=\"工種\" value=\"%4\"/>"
               "<_ index=\"2\" type=\"text\" fieldname=\"測点\" fieldtitle=\"測点\" value=\"%5\"/>"
               "</fields><photoTagInfo><tag index=\"1\">大分類</tag></photoTagInfo></kokuban>"
               "</TarvisolConnectPhotoInfo>")
        .arg(info.Version, info.KoujiName.toHtmlEscaped(), QString::number(info.TemplateId),
             info.AlbumName.toHtmlEscaped(), info.Text.toHtmlEscaped())
        .toUtf8();
}

QByteArray Pad2InfoXml(const QString& koujiName, const QString& kind, const QString& text) {
    return QStringLiteral("<KoujiInfo kokubanType=\"2\">"
                          "<name title=\"工事名\" value=\"%1\"/><kind title=\"工種\" value=\"%2\"/>"
                          "<locate title=\"測点\" value=\" %3 \"/></KoujiInfo>")
        .arg(koujiName.toHtmlEscaped(), kind.toHtmlEscaped(), text.toHtmlEscaped())
        .toUtf8();
}

void SetFileTime(const QString& path, const QDateTime& local) {
    const time_t stamp = time_t(local.toSecsSinceEpoch());
    const utimbuf times{stamp, stamp};
    utime(QFile::encodeName(path).constData(), &times);
}

std::map<QString, QByteArray> FilesWithBytes(const QString& folder, const QString& relativeTo) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(relativeTo).relativeFilePath(path)] = testsupport::ReadFileBytes(path);
    }
    return files;
}

namespace {

template <typename T> void AppendLittleEndian(QByteArray& bytes, T v) {
    char b[sizeof(T)];
    qToLittleEndian(v, b);
    bytes.append(b, sizeof(T));
}

} // namespace

CacheBytes& CacheBytes::I32(int32_t v) {
    AppendLittleEndian(FBytes, v);
    return *this;
}

CacheBytes& CacheBytes::I64(int64_t v) {
    AppendLittleEndian(FBytes, v);
    return *this;
}

CacheBytes& CacheBytes::Date(TDateTime v) {
    uint64_t bits;
    // Takes the bit pattern as it is, not the value converted to an integer.
    std::memcpy(&bits, &v, 8);
    AppendLittleEndian(FBytes, bits);
    return *this;
}

CacheBytes& CacheBytes::Bool(bool v) {
    FBytes.append(v ? '\1' : '\0');
    return *this;
}

CacheBytes& CacheBytes::S16(const QString& v) {
    // The prefix counts UTF-16 units, not bytes: "工" (U+5DE5) gives 01 00 00 00 E5 5D.
    I32(int32_t(v.size()));
    for (QChar c : v) {
        FBytes.append(char(c.unicode() & 0xFF));
        FBytes.append(char(c.unicode() >> 8));
    }
    return *this;
}

CacheBytes& CacheBytes::S8(const QString& v) {
    const QByteArray utf8 = v.toUtf8();
    // Here the prefix is the UTF-8 byte count, so "工" gives 03 00 00 00 E5 B7 A5.
    I32(int32_t(utf8.size()));
    FBytes.append(utf8);
    return *this;
}

CacheBytes& CacheBytes::Raw(const QByteArray& v) {
    FBytes.append(v);
    return *this;
}

CacheBytes& CacheBytes::Magic() {
    // The explicit length keeps the two closing zero bytes, which a length found by searching for
    // the terminator would drop.
    FBytes.append("Pad3Data\0\0", 10);
    return *this;
}

} // namespace phototest
