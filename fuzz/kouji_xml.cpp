// The bookshelf reader on arbitrary "KOUJI.XML" bytes: the tag search and the
// date rules must neither crash nor give a date that is not a whole day.
// fuzz-links: album

#include "album/UnitOstrabelBookShelf.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString shelfPath = dir.path();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Write(shelfPath + "/KOUJI.XML", bytes);

    TOstrabelBookShelf shelf(shelfPath);
    shelf.LoadData();
    for (const TDateTime date : {shelf.StartDT(), shelf.FinishDT()})
        if (date < 0 || date != std::floor(date))
            std::abort();
    (void)shelf.KijunName();
    return 0;
}
