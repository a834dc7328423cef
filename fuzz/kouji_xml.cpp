// The bookshelf reader on arbitrary "BKSPROF.DAT" and "KOUJI.XML" bytes: the
// tag search and the date rules must neither crash nor give a date that is not
// a whole day. The input is the bookshelf's "BKSPROF.DAT", a line "----", then
// its "KOUJI.XML" (without that line, all of it is "KOUJI.XML"). "%DIR%" in
// "BKSPROF.DAT" stands for the bookshelf folder, so that a "DataDir" can name
// the folder "moved" in it, which holds the same "KOUJI.XML".
// fuzz-links: album

#include "FuzzFiles.h"
#include "album/UnitOstrabelBookShelf.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString shelfPath = dir.path();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QByteArray separator("\n----\n");
    const qsizetype split = bytes.indexOf(separator);
    QByteArray bksProf = split < 0 ? QByteArray() : bytes.left(split);
    const QByteArray koujiXml = split < 0 ? bytes : bytes.mid(split + separator.size());
    bksProf.replace("%DIR%", QFile::encodeName(shelfPath));

    QFile::remove(shelfPath + "/BKSPROF.DAT");
    if (split >= 0)
        WriteFuzzFile(shelfPath + "/BKSPROF.DAT", bksProf);
    WriteFuzzFile(shelfPath + "/KOUJI.XML", koujiXml);
    QDir().mkpath(shelfPath + "/moved");
    WriteFuzzFile(shelfPath + "/moved/KOUJI.XML", koujiXml);

    TOstrabelBookShelf shelf(shelfPath);
    try {
        shelf.LoadData();
    } catch (const EStreamError&) {
        return 0; // a file that cannot be read (the bookshelf may name any folder)
    }
    for (const TDateTime date : {shelf.StartDT(), shelf.FinishDT()})
        if (date != std::floor(date))
            std::abort();
    (void)shelf.KijunName();
    (void)shelf.KijunType();
    (void)shelf.KijunGroup();
    (void)shelf.BookShelfName();
    return 0;
}
