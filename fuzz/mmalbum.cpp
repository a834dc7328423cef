// The album reader on arbitrary "MMalbum" and "kphotoInf.ini" bytes, and the
// name writer, which must change nothing outside the name field.
// fuzz-links: album

#include "album/UnitOstrabelBookShelf.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

QByteArray Read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString album = dir.path();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Write(album + "/MMalbum", bytes);
    Write(album + "/kphotoInf.ini", bytes);

    TOstrabelAlbum reader;
    reader.LoadAlbumData(album);
    if (reader.KaisouLines().size() > 5)
        std::abort();

    if (!TOstrabelAlbum::SetAlbumNameToMMAlbum(album, reader.AlbumName() + reader.GetKaisouLine(0)))
        std::abort();
    const QByteArray written = Read(album + "/MMalbum");
    const qsizetype end = 12 + 256;
    if (written.left(12) != bytes.left(12).leftJustified(12, '\0') ||
        written.size() != std::max(bytes.size(), end) || written.mid(end) != bytes.mid(end))
        std::abort();
    return 0;
}
