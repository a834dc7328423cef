#pragma once
// Tablet photos for the import tests: a small real JPEG with an EXIF block and
// the photo information in its APP7 segment, the photo information documents
// of both tablet generations, byte builders for the photo cache file, and a
// runner for the import and kouji-list threads.

#include "platform/DateUtils.h"

#include <QByteArray>
#include <QDateTime>
#include <QEventLoop>
#include <QString>
#include <QThread>
#include <QTimer>
#include <cstdint>
#include <map>

namespace phototest {

// A JPEG of the given grey level (different levels give different bytes)
// with EXIF (shot at exifDate, "YYYY:MM:DD HH:MM:SS") and, when app7 is not
// empty, an APP7 segment holding it. Without exif there is no APP1 at all.
QByteArray Photo(const QByteArray& app7, int grey = 128, bool exif = true,
                 const QByteArray& exifDate = "2024:03:01 09:30:00");

// Third-generation photo information with one kouji-name, one album-name and
// one text field, and the tags given (index, text) as photoTagInfo.
struct TPad3Info {
    QString KoujiName = QStringLiteral("第1工事");
    QString AlbumName = QStringLiteral("基礎工");
    QString Text = QStringLiteral("No.1");
    QString Version = QStringLiteral("1");
    int TemplateId = 3;
};
QByteArray Pad3InfoXml(const TPad3Info& info);

// Second-generation photo information of the first version: the fields
// name, kind and one more as elements.
QByteArray Pad2InfoXml(const QString& koujiName, const QString& kind, const QString& text);

// Sets a file's modification time (local time).
void SetFileTime(const QString& path, const QDateTime& local);

// Every file below folder, hidden ones too, with its bytes, by its path
// relative to relativeTo.
std::map<QString, QByteArray> FilesWithBytes(const QString& folder, const QString& relativeTo);

// Little-endian bytes of the photo cache file, written out by hand.
class CacheBytes {
public:
    CacheBytes& I32(int32_t v);
    CacheBytes& I64(int64_t v);
    CacheBytes& Date(TDateTime v);
    CacheBytes& Bool(bool v);
    CacheBytes& S16(const QString& v);
    CacheBytes& S8(const QString& v);
    CacheBytes& Raw(const QByteArray& v);
    CacheBytes& Magic();
    const QByteArray& Bytes() const { return FBytes; }

private:
    QByteArray FBytes;
};

// Starts the thread and handles its reports here until it ends. True when
// it ended within the guard time.
inline bool RunToEnd(QThread& thread) {
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    thread.start();
    loop.exec();
    return thread.wait(QDeadlineTimer(120000));
}

} // namespace phototest
