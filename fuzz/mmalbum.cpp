// The album reader on arbitrary "MMalbum" and "kphotoInf.ini" bytes, and the
// name writer, which must change nothing outside the name field and nothing
// at all of a file too short to hold it.
// fuzz-links: album

#include "FuzzFiles.h"
#include "album/UnitOstrabelBookShelf.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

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
    WriteFuzzFile(album + "/MMalbum", bytes);
    WriteFuzzFile(album + "/kphotoInf.ini", bytes);

    TOstrabelAlbum reader;
    reader.LoadAlbumData(album);
    if (reader.KaisouLines().size() > 5)
        std::abort();

    const bool renamed =
        TOstrabelAlbum::SetAlbumNameToMMAlbum(album, reader.AlbumName() + reader.GetKaisouLine(0));
    const QByteArray written = Read(album + "/MMalbum");
    const qsizetype end = 12 + 256;
    // A file too short for the name field is refused and left alone.
    if (bytes.size() < end) {
        if (renamed || written != bytes)
            std::abort();
        return 0;
    }
    if (!renamed || written.left(12) != bytes.left(12) || written.size() != bytes.size() ||
        written.mid(end) != bytes.mid(end))
        std::abort();
    return 0;
}
