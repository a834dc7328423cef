#include "KokubanTestSupport.h"

#include "foundation/UnitWinInetUtils.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/Encoding.h"

#include <QBuffer>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>

namespace kokubantest {

namespace {
const QString LogName = QStringLiteral("kokuban.log");
}

ScopedLog::ScopedLog() {
    StartLogFile(FDir.Path(), LogName);
}

ScopedLog::~ScopedLog() {
    EndLogFile();
}

QStringList ScopedLog::Entries() const {
    // UTF-16LE after its byte-order mark; "time<TAB>category<TAB>text" lines.
    const QString text =
        TEncoding::Unicode()->GetString(testsupport::ReadFileBytes(FDir.File(LogName)).mid(2));
    QStringList entries;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        const QString entry = line.section(u'\t', 1);
        if (!entry.isEmpty() && !line.contains(QStringLiteral("\tSTART\t")) && !line.endsWith(u"\tEND"))
            entries << entry;
    }
    return entries;
}

QStringList ScopedLog::Entries(const QString& category) const {
    QStringList texts;
    for (const QString& entry : Entries()) {
        if (entry.section(u'\t', 0, 0) == category)
            texts << entry.section(u'\t', 1);
    }
    return texts;
}

struct ScopedWeb::State {
    mutable QMutex Lock;
    std::vector<unsigned> Pauses;
};

ScopedWeb::ScopedWeb()
    : FNoProxy("no_proxy", "127.0.0.1,localhost"), FHttpProxy("http_proxy", ""),
      FHttpsProxy("https_proxy", ""), FAllProxy("ALL_PROXY", ""), FState(std::make_shared<State>()) {
    TWinInetUtils::SetSleepForTesting([state = FState](unsigned milliseconds) {
        QMutexLocker lock(&state->Lock);
        state->Pauses.push_back(milliseconds);
    });
}

ScopedWeb::~ScopedWeb() {
    TWinInetUtils::ResetForTesting();
}

std::vector<unsigned> ScopedWeb::Pauses() const {
    QMutexLocker lock(&FState->Lock);
    return FState->Pauses;
}

QByteArray PngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 255 / width, y * 255 / height, 128, 255));
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::transparent);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage DecodePicture(const QByteArray& bytes) {
    return QImage::fromData(bytes);
}

} // namespace kokubantest
